#include <gtest/gtest.h>

#include "../core/rom_builder.hpp"
#include "board/machine.hpp"
#include "cartridge/connector.hpp"
#include "ppu_support.hpp"
#include "state/codec.hpp"

using namespace tessaron;
using namespace ppu_test;

namespace {

// A Ppu past its power-on reset period, at the start of line 0.
Ppu ready_ppu(const ConsoleModel& m, std::unique_ptr<TestBoard> board = nullptr) {
  Ppu p = make_ppu(m, std::move(board));
  run_to(p, p.prerender_line, 2);
  run_to(p, 0, 0);
  return p;
}

void write_now(Ppu& p, unsigned reg, std::uint8_t v) { p.write_register(reg, v, true, 0, 0); }
void steps(Ppu& p, int n) {
  for (int i = 0; i < n; ++i) p.step_dot();
}

TEST(PpuEvents, EqualTimesKeepTheirOrderAndRegistersActOnTheirDot) {
  Ppu p = ready_ppu(ConsoleModel::famicom());
  run_to(p, 100, 10);
  write_now(p, 1, 0x1E);  // RenderOn and MaskBits $0A after 2 dots, MaskBits $14 after 3
  write_now(p, 7, 0x55);  // WriteData after 4, WriteIncrement after 5
  ASSERT_EQ(p.events.size(), 5u);
  const PpuEventKind order[] = {PpuEventKind::RenderOn, PpuEventKind::MaskBits, PpuEventKind::MaskBits,
                                PpuEventKind::WriteData, PpuEventKind::WriteIncrement};
  const int delay[] = {2, 2, 3, 4, 5};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(p.events[i].kind, order[i]);
    EXPECT_EQ(p.events[i].time, p.time + delay[i] * p.dot_ticks);
  }
  steps(p, 1);
  EXPECT_FALSE(p.on);
  EXPECT_EQ(p.mux, 0);
  steps(p, 1);
  EXPECT_TRUE(p.on);
  EXPECT_EQ(p.mux, 0x0A);  // background enables after 2 dots
  steps(p, 1);
  EXPECT_EQ(p.mux, 0x1E);  // sprite enables after 3
}

TEST(PpuEvents, DataReadsWithinFiveDotsShareOneFetch) {
  Ppu p = ready_ppu(ConsoleModel::famicom());
  p.ciram[0x100] = 0xA1;
  p.ciram[0x101] = 0xB2;
  run_to(p, 245, 10);
  write_now(p, 6, 0x21);
  write_now(p, 6, 0x00);
  steps(p, 2);
  EXPECT_NE(p.v, 0x2100);
  steps(p, 1);
  EXPECT_EQ(p.v, 0x2100);  // the address copy lands 3 dots after the write

  p.buffer = 0x77;
  EXPECT_EQ(p.read_register(7), 0x77);
  steps(p, 3);
  EXPECT_EQ(p.read_register(7), 0x77);  // a second read 3 dots later schedules nothing
  steps(p, 1);
  EXPECT_EQ(p.read_register(7), 0x77);  // nor 4 dots later
  steps(p, 1);
  EXPECT_EQ(p.buffer, 0xA1);
  EXPECT_EQ(p.v, 0x2101);  // one increment only
  EXPECT_EQ(p.read_register(7), 0xA1);  // 5 dots later a new read starts
  steps(p, 5);
  EXPECT_EQ(p.buffer, 0xB2);
  EXPECT_EQ(p.v, 0x2102);
}

TEST(PpuEvents, VblankReadOneDotEarlySuppressesFlagAndNmi) {
  Ppu p = ready_ppu(ConsoleModel::famicom());
  p.resetting = false;
  write_now(p, 0, 0x80);
  run_to(p, 241, 0);
  EXPECT_EQ(p.read_register(2) & 0x80, 0);
  steps(p, 3);
  EXPECT_EQ(p.status & 0x80, 0);
  EXPECT_FALSE(p.nmi);
  run_to(p, 241, 0);
  steps(p, 1);
  EXPECT_TRUE(p.status & 0x80);
  EXPECT_TRUE(p.nmi);  // the next frame is not suppressed
}

TEST(PpuReset, WritesAreIgnoredUntilThePrerenderLine) {
  struct Case {
    ConsoleModel model;
  };
  for (const ConsoleModel& m : {ConsoleModel::famicom(), ConsoleModel::nes(), ConsoleModel::pal_nes(),
                                ConsoleModel::dendy()}) {
    SCOPED_TRACE(m.name);
    Ppu p = make_ppu(m);
    EXPECT_TRUE(p.resetting);
    write_now(p, 0, 0x10);
    write_now(p, 5, 0x08);
    EXPECT_EQ(p.ctrl, 0);
    EXPECT_EQ(p.t, 0);
    run_to(p, p.prerender_line, 1);
    EXPECT_FALSE(p.resetting);
    write_now(p, 0, 0x10);
    EXPECT_EQ(p.ctrl, 0x10);

    // The reset button reaches the PPU only on the NES-001 and the PAL NES.
    run_to(p, 20, 0);
    if (m.ppu_reset_with_console) p.soft_reset();
    write_now(p, 0, 0x04);
    write_now(p, 6, 0x3F);
    EXPECT_EQ(p.ctrl, m.ppu_reset_with_console ? 0 : 0x04);
    EXPECT_EQ(p.w, m.ppu_reset_with_console ? 0 : 1);
    run_to(p, p.prerender_line, 1);
    write_now(p, 0, 0x04);
    EXPECT_EQ(p.ctrl, 0x04);
  }
}

TEST(PpuTiming, FrameLengthsWithRenderingOn) {
  for (const ConsoleModel& m : {ConsoleModel::famicom(), ConsoleModel::pal_nes(), ConsoleModel::dendy()}) {
    SCOPED_TRACE(m.name);
    Ppu p = ready_ppu(m);
    write_now(p, 1, 0x18);
    std::vector<std::int64_t> lengths;
    Time start = 0;
    for (std::uint64_t f = p.frame; lengths.size() < 5;) {
      p.run_until(p.time + 1000 * p.dot_ticks);  // the shortcuts in play
      while (p.frame == f) p.step_dot();
      const Time now = p.time - static_cast<Time>(p.dot) * p.dot_ticks;
      if (start) lengths.push_back((now - start) / p.dot_ticks);
      start = now;
      f = p.frame;
    }
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const std::uint64_t frame = p.frame - lengths.size() + i;
      if (m.timing.odd_frame_skip)
        EXPECT_EQ(lengths[i], (frame & 1) ? 89341 : 89342) << "frame " << frame;
      else
        EXPECT_EQ(lengths[i], 106392);
    }
  }
}

TEST(PpuTiming, RenderingOffFramesAreFullLength) {
  Ppu p = ready_ppu(ConsoleModel::famicom());
  const Time start = p.time;
  p.run_until(start + 2 * 89342 * 4);
  EXPECT_EQ(p.line, 0u);
  EXPECT_EQ(p.dot, 0u);
}

TEST(PpuPal, OamAddressAndRefreshLineDataWritesLandFourDotsLate) {
  Ppu p = ready_ppu(ConsoleModel::pal_nes());
  run_to(p, 100, 20);
  p.oam_addr = 0;
  write_now(p, 3, 0x40);
  steps(p, 3);
  EXPECT_EQ(p.oam_addr, 0);
  steps(p, 1);
  EXPECT_EQ(p.oam_addr, 0x40);
  write_now(p, 4, 0x99);  // off a refresh line: at once
  EXPECT_EQ(p.oam[0x40], 0x99);
  EXPECT_EQ(p.oam_addr, 0x41);

  run_to(p, 270, 100);
  const auto before = p.oam;
  write_now(p, 4, 0xE3);
  steps(p, 3);
  EXPECT_EQ(p.oam, before);
  steps(p, 1);
  EXPECT_EQ(std::count(p.oam.begin(), p.oam.end(), 0xE3), 1);

  // An address write that lands one tick into a refresh-line dot is lost.
  const std::size_t queued = p.events.size();
  p.write_register(3, 0x20, true, 0, 1);
  EXPECT_EQ(p.events.size(), queued);
  p.write_register(3, 0x20, true, 0, 0);
  EXPECT_EQ(p.events.size(), queued + 1);

  Ppu n = ready_ppu(ConsoleModel::famicom());
  run_to(n, 250, 100);
  write_now(n, 3, 0x10);
  EXPECT_EQ(n.oam_addr, 0x10);
  write_now(n, 4, 0xAA);
  EXPECT_EQ(n.oam[0x10], 0xAA);
}

TEST(PpuPal, RefreshLinesAdvanceTheOamAddressOnEvenDots) {
  Ppu p = ready_ppu(ConsoleModel::pal_nes());
  run_to(p, 264, 340);
  p.oam_addr = 0;
  run_to(p, 265, 340);
  EXPECT_EQ(p.oam_addr, 170);
}

TEST(PpuBoard, SpriteFetchesRaiseA12OnThePatternNotices) {
  std::vector<std::pair<std::uint16_t, Time>> log;
  auto board = std::make_unique<TestBoard>(true);
  board->log = &log;
  Ppu p = ready_ppu(ConsoleModel::famicom(), std::move(board));
  write_now(p, 0, 0x08);  // 8x8 sprites at $1000, background at $0000
  write_now(p, 1, 0x18);
  run_to(p, 10, 0);
  log.clear();
  const Time t0 = p.time;
  run_to(p, 11, 0);
  std::vector<std::int64_t> rises;
  bool high = false;
  for (auto [a, t] : log) {
    const bool h = a & 0x1000;
    if (h && !high) rises.push_back((t - t0) / p.dot_ticks);
    high = h;
  }
  const std::vector<std::int64_t> expected = {261, 269, 277, 285, 293, 301, 309, 317};
  EXPECT_EQ(rises, expected);
}

TEST(PpuPicture, PalPicturesHaveABlackBorder) {
  for (const ConsoleModel& m : {ConsoleModel::famicom(), ConsoleModel::pal_nes(), ConsoleModel::dendy()}) {
    SCOPED_TRACE(m.name);
    Ppu p = ready_ppu(m);
    p.palette[0] = 0x21;
    p.run_until(p.time + 341 * 262 * p.dot_ticks);
    const bool border = m.timing.black_border;
    EXPECT_EQ(p.picture[5], border ? 0x0F : 0x21);
    for (unsigned c : {0u, 1u, 254u, 255u}) EXPECT_EQ(p.picture[100 * 256 + c], border ? 0x0F : 0x21);
    EXPECT_EQ(p.picture[100 * 256 + 2], 0x21);
    EXPECT_EQ(p.picture[100 * 256 + 253], 0x21);
  }
}

TEST(PpuPicture, RenderingOffShowsThePaletteEntryVPointsAt) {
  Ppu p = ready_ppu(ConsoleModel::famicom());
  p.palette[0] = 0x0F;
  p.palette[5] = 0x16;
  write_now(p, 6, 0x3F);
  write_now(p, 6, 0x05);
  write_now(p, 1, 0x20);  // red emphasis, rendering off
  p.run_until(p.time + 341 * 262 * 4);
  EXPECT_EQ(p.picture[50 * 256 + 77], 0x16 | 0x40);
  write_now(p, 6, 0x20);
  write_now(p, 6, 0x00);
  write_now(p, 1, 0x01);  // greyscale
  p.run_until(p.time + 341 * 262 * 4);
  EXPECT_EQ(p.picture[50 * 256 + 77], 0x0F & 0x30);
}

TEST(PpuSprites, SpriteZeroHitAndOverflow) {
  Ppu p = ready_ppu(ConsoleModel::famicom());
  // A solid tile 1 for both background and sprites.
  auto& chr = board_of(p).chr;
  for (int i = 0; i < 8; ++i) chr[16 + i] = 0xFF;
  for (int i = 0; i < 0x3C0; ++i) p.ciram[i] = 1;
  // Sprite 0 at (100, 50) over the background; nine sprites on line 120.
  p.oam.fill(0xFF);
  p.oam[0] = 49, p.oam[1] = 1, p.oam[2] = 0, p.oam[3] = 100;
  for (int s = 1; s <= 9; ++s) p.oam[s * 4] = 119, p.oam[s * 4 + 1] = 1, p.oam[s * 4 + 3] = static_cast<std::uint8_t>(s * 10);
  write_now(p, 1, 0x1E);
  run_to(p, 50, 0);
  EXPECT_EQ(p.status & 0x40, 0);
  run_to(p, 50, 120);
  EXPECT_TRUE(p.status & 0x40);
  run_to(p, 118, 340);
  EXPECT_EQ(p.status & 0x20, 0);
  run_to(p, 119, 340);
  EXPECT_TRUE(p.status & 0x20);  // found while line 119 evaluates the sprites of line 120
  run_to(p, p.prerender_line, 2);
  EXPECT_EQ(p.status & 0x60, 0);
}

TEST(PpuState, RecordRoundTripsWithPendingEvents) {
  Ppu p = ready_ppu(ConsoleModel::famicom());
  run_to(p, 30, 100);
  write_now(p, 1, 0x1E);
  write_now(p, 7, 0x12);
  p.octal = 0x34;
  p.oam_corrupt = 5;
  const Bytes bytes = state::encode_state(p);
  EXPECT_EQ(bytes.size(), 3041 + 2 * 61440 + (12 + 12 + 14 + 13 + 12) + 9 + 3);
  Ppu q = Ppu::placeholder(ConsoleTiming::ntsc());
  ASSERT_TRUE(state::decode_state(bytes, q).ok());
  ASSERT_TRUE(q.validate().ok());
  EXPECT_EQ(state::encode_state(q), bytes);

  // Values the encoding cannot rule out are refused before use.
  struct Damage {
    const char* what;
    void (*apply)(Ppu&);
  };
  const Damage damages[] = {
      {"picture length", [](Ppu& d) { d.picture.pop_back(); }},
      {"pixel index", [](Ppu& d) { d.last_pixel = 61440; }},
      {"secondary index", [](Ppu& d) { d.oam2_index = 33; }},
      {"line", [](Ppu& d) { d.line = 262; }},
      {"dot", [](Ppu& d) { d.dot = 341; }},
      {"corrupt row", [](Ppu& d) { d.oam_corrupt = 32; }},
      {"dot length", [](Ppu& d) { d.dot_ticks = 5; }},
      {"event order", [](Ppu& d) { std::swap(d.events.front(), d.events.back()); }},
  };
  for (const Damage& dmg : damages) {
    Ppu d = Ppu::placeholder(ConsoleTiming::ntsc());
    ASSERT_TRUE(state::decode_state(bytes, d).ok());
    dmg.apply(d);
    EXPECT_FALSE(d.validate().ok()) << dmg.what;
  }

  Ppu plain = ready_ppu(ConsoleModel::famicom());
  EXPECT_EQ(state::encode_state(plain).size(), 125921u);
  Bytes bad = bytes;
  bad.resize(bad.size() - 1);
  Ppu r = Ppu::placeholder(ConsoleTiming::ntsc());
  EXPECT_FALSE(state::decode_state(bad, r).ok());
}

}  // namespace

namespace {

TEST(PpuRegisters, OamDataDuringRenderingOnlyMovesToTheNextSprite) {
  Ppu p = ready_ppu(ConsoleModel::famicom());
  write_now(p, 1, 0x18);
  run_to(p, 10, 20);
  p.oam_addr = 0x11;
  const auto before = p.oam;
  write_now(p, 4, 0x55);
  EXPECT_EQ(p.oam, before);
  EXPECT_EQ(p.oam_addr, 0x14);
  // Outside rendering the attribute byte keeps only its used bits.
  run_to(p, 245, 0);
  p.oam_addr = 2;
  write_now(p, 4, 0xFF);
  EXPECT_EQ(p.oam[2], 0xE3);
  p.oam_addr = 2;
  EXPECT_EQ(p.read_register(4), 0xE3);
  EXPECT_EQ(p.oam_addr, 2);  // reads do not advance
}

TEST(PpuRegisters, OpenBusBitsDecay) {
  Ppu p = ready_ppu(ConsoleModel::famicom());
  write_now(p, 0, 0x00);
  write_now(p, 3, 0x5A);  // every bit driven
  EXPECT_EQ(p.read_register(0), 0x5A);
  p.run_until(p.time + p.latch_decay_ticks / 2);
  EXPECT_EQ(p.read_register(2) & 0x1F, 0x1A);  // the $2002 read refreshes bits 5-7 only
  p.run_until(p.time + p.latch_decay_ticks / 2 + 8);
  EXPECT_EQ(p.read_register(5), p.read_register(2) & 0xE0);
  EXPECT_EQ(p.read_register(5) & 0x1F, 0);
}

TEST(PpuPicture, GreyscaleRecoloursThePixelsStillInTheOutputStage) {
  // The pixel of this dot takes the written greyscale; the one before takes
  // the greyscale bit of the bus value before the write.
  for (std::uint8_t previous_bus : {0x00, 0x01}) {
    Ppu p = ready_ppu(ConsoleModel::famicom());
    p.palette[0] = 0x16;
    run_to(p, 60, 100);
    const std::uint64_t last = p.last_pixel, prev = p.prev_pixel;
    p.write_register(1, 0x01, true, previous_bus, 0);
    EXPECT_EQ(p.picture[last], 0x16 & 0x30);
    EXPECT_EQ(p.picture[prev], previous_bus ? 0x16 & 0x30 : 0x16);
    EXPECT_EQ(p.picture[prev - 1], 0x16);
    steps(p, 1);
    EXPECT_EQ(p.picture[p.last_pixel], 0x10);
  }
}

TEST(PpuSprites, YOf255IsNeverInRange) {
  Ppu p = ready_ppu(ConsoleModel::famicom());
  p.oam.fill(0xFF);
  write_now(p, 1, 0x18);
  for (int l = 0; l < 240; ++l) {
    run_to(p, static_cast<std::uint32_t>(l), 257);
    ASSERT_EQ(p.oam2_index, 0u) << "line " << l;
  }
}

}  // namespace

namespace {

// The pre-render line fetches the $FF entries the last visible line left in
// secondary OAM; Y = $FF is out of range there too, so tile $FF, solid
// here over a clear background, shows neither at (255, 0) nor, on the
// short frames, at (0, 0).
TEST(PpuSprites, ThePrerenderLineDrawsNothingFromEmptySecondaryOam) {
  Ppu p = ready_ppu(ConsoleModel::famicom());
  auto& chr = board_of(p).chr;
  for (unsigned i = 0; i < 16; ++i) chr[0x0FF0 + i] = 0xFF;
  p.palette[0] = 0x0F;
  for (unsigned i = 1; i < 32; ++i) p.palette[i] = 0x16;
  p.oam.fill(0xFF);
  write_now(p, 1, 0x1E);
  for (int f = 0; f < 4; ++f) {
    p.run_until(p.time + 341 * 200 * p.dot_ticks);
    run_to(p, 1, 0);
    SCOPED_TRACE("frame " + std::to_string(p.frame));
    EXPECT_EQ(p.picture[0], 0x0F);
    EXPECT_EQ(p.picture[255], 0x0F);
  }
}


// Sprite 0 at Y = 0 (tile 0 from $1000, a solid row 5, X = 0) over a solid
// background. Each frame the program switches rendering off late on line 0,
// when secondary OAM holds that sprite, and on again in the middle of the
// pre-render line, whose sprite fetches take the sprite's row 5 from there
// (the line counts as 261 AND 255 = 5). Line 0 then shows that row and
// sets the sprite-0 flag, which the program reads after the switch-off and
// keeps at $0300.
Bytes late_switch_program() {
  using namespace op;
  Asm a(0x8000);
  a.op(SEI).op(CLD).op(LDX_IMM, 0xFF).op(TXS);
  for (const char* w : {"warm1", "warm2"}) a.label(w).op16(BIT_ABS, 0x2002).branch(BPL, w);
  const auto address = [&](std::uint16_t at) {
    a.op(LDA_IMM, static_cast<std::uint8_t>(at >> 8)).op16(STA_ABS, 0x2006);
    a.op(LDA_IMM, static_cast<std::uint8_t>(at)).op16(STA_ABS, 0x2006);
  };
  address(0x3F00);
  for (std::uint8_t c : {0x0F, 0x20}) a.op(LDA_IMM, c).op16(STA_ABS, 0x2007);
  address(0x3F11);
  a.op(LDA_IMM, 0x16).op16(STA_ABS, 0x2007);
  address(0x0000);
  // OAM: sprite 0 as above, the rest at Y = $FF.
  a.op(LDA_IMM, 0).op16(STA_ABS, 0x2003);
  for (int i = 0; i < 4; ++i) a.op16(STA_ABS, 0x2004);
  a.op(LDA_IMM, 0xFF).op(LDX_IMM, 252).label("oam").op16(STA_ABS, 0x2004).op(DEX).branch(BNE, "oam");
  a.op(LDA_IMM, 0x08).op16(STA_ABS, 0x2000);
  const auto delay = [&](std::uint8_t n, const std::string& name) {
    a.op(LDX_IMM, n).label(name).op(DEX).branch(BNE, name);
  };
  a.label("frame").op16(BIT_ABS, 0x2002).branch(BPL, "frame");
  delay(255, "d1");
  delay(206, "d2");
  a.op(LDA_IMM, 0x1E).op16(STA_ABS, 0x2001);
  delay(32, "d3");
  a.op(LDA_IMM, 0x00).op16(STA_ABS, 0x2001);
  a.op16(LDA_ABS, 0x2002).op16(STA_ABS, 0x0300);
  a.jmp("frame");
  Bytes chr(8192, 0);
  for (unsigned i = 0; i < 8; ++i) chr[i] = 0xFF;
  chr[0x1005] = 0xFF;
  return nrom_image(a.finish(), chr, false);
}

TEST(PpuSprites, ThePrerenderLineFetchesASpriteAtYZeroForLineZero) {
  const ConsoleModel model = ConsoleModel::nes();
  auto loaded = load_cartridge(late_switch_program(), model.timing.cpu_divider, std::nullopt, false);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  Machine m(model, std::move(loaded->board));
  // The switches land where they are meant to.
  std::uint8_t mask = 0;
  int switches = 0;
  while (m.ppu.frame < 10) {
    m.step_instruction();
    if (m.ppu.mask == mask) continue;
    mask = m.ppu.mask;
    ++switches;
    SCOPED_TRACE("frame " + std::to_string(m.ppu.frame) + " mask " + std::to_string(mask));
    if (mask) {
      EXPECT_EQ(m.ppu.line, 261u);
      EXPECT_TRUE(m.ppu.dot > 66 && m.ppu.dot < 250) << m.ppu.dot;
    } else {
      EXPECT_EQ(m.ppu.line, 0u);
      EXPECT_GT(m.ppu.dot, 256u);
    }
  }
  EXPECT_GE(switches, 12);
  EXPECT_EQ(m.ram[0x300] & 0x40, 0x40);
}

}  // namespace
