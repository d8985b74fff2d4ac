// The MMC1: serial port, register decoding, layouts and the board kinds.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "board_kit.hpp"
#include "cartridge/mmc1.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using kit::Chr;
using kit::chr;
using kit::cpu;
using kit::pages;
using kit::Prg;
using kit::prg;

namespace {

// One register loaded through the serial port: five writes two CPU cycles
// apart, low bit first.
void load(Board& b, std::uint16_t addr, std::uint8_t value, Time& t) {
  for (int i = 0; i < 5; ++i) {
    t += 24;
    b.cpu_write(addr, static_cast<std::uint8_t>((value >> i) & 1), t);
  }
}

struct Regs {
  std::uint8_t control, chr0, chr1, prg_bank;
};

void load_all(Board& b, Regs r, Time& t) {
  load(b, 0x8000, r.control, t);
  load(b, 0xA000, r.chr0, t);
  load(b, 0xC000, r.chr1, t);
  load(b, 0xE000, r.prg_bank, t);
}

Mmc1& as_mmc1(BoardPtr& b) { return dynamic_cast<Mmc1&>(*b); }

}  // namespace

TEST(Mmc1, SerialPortAndConsecutiveWrites) {
  BoardPtr b = kit::make(1, 0, 256, 128);
  Mmc1& m = as_mmc1(b);
  EXPECT_EQ(m.control, 0x0C);
  EXPECT_EQ(m.last_write_t, -1);
  Time t = 1000;
  // Bits 0, 1, 1, 0, 1 give $16.
  for (int bit : {0, 1, 1, 0, 1}) b->cpu_write(0x8000, static_cast<std::uint8_t>(bit), t += 24);
  EXPECT_EQ(m.control, 0x16);

  // A write exactly one CPU cycle after the previous write (at any address)
  // is dropped, and still counts as the latest write.
  t = 5000;
  b->cpu_write(0x8000, 1, t);
  EXPECT_EQ(m.count, 1);
  b->cpu_write(0x8000, 1, t + 12);
  EXPECT_EQ(m.count, 1);
  b->cpu_write(0x8000, 1, t + 24);
  EXPECT_EQ(m.count, 1);  // one cycle after the dropped one
  b->cpu_write(0x8000, 1, t + 48);
  EXPECT_EQ(m.count, 2);
  b->cpu_write(0x0123, 0, t + 60);
  b->cpu_write(0x8000, 1, t + 72);
  EXPECT_EQ(m.count, 2);  // one cycle after a RAM write
  b->cpu_write(0x8000, 1, t + 83);
  EXPECT_EQ(m.count, 3);  // 11 ticks later is not one cycle
  // The reset bit is never dropped: it restarts the count and sets PRG
  // mode 3, leaving the other registers.
  m.chr0 = 7;
  m.control = 0x10;
  b->cpu_write(0x8000, 0x80, t + 95);
  EXPECT_EQ(m.count, 0);
  EXPECT_EQ(m.shift, 0);
  EXPECT_EQ(m.control, 0x1C);
  EXPECT_EQ(m.chr0, 7);
  EXPECT_EQ(m.last_write_t, t + 95);
  // Any earlier time, however far (a restored state), is not one cycle ago.
  m.last_write_t = std::numeric_limits<Time>::min();
  b->cpu_write(0x8000, 1, std::numeric_limits<Time>::max());
  EXPECT_EQ(m.count, 1);
}

TEST(Mmc1, RegistersGiveTheLayout) {
  struct Row {
    std::uint8_t mapper;
    std::uint64_t prg_kib, chr_kib;
    Regs regs;
    Prg prg;
    Chr chr;
    std::array<int, 4> pages;
  };
  const Row rows[] = {
      // Mirroring from control bits 0-1.
      {1, 256, 128, {0x0C, 0, 0, 0}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0}},
      {1, 256, 128, {0x0D, 0, 0, 0}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1}},
      {1, 256, 128, {0x0E, 0, 0, 0}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 1}},
      {1, 256, 128, {0x0F, 0, 0, 0}, {0, 1, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 1, 1}},
      // PRG modes 0/1 (32 KiB), 2 (first fixed), 3 (last fixed).
      {1, 256, 128, {0x00, 0, 0, 0x05}, {8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0}},
      {1, 256, 128, {0x04, 0, 0, 0x05}, {8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0}},
      {1, 256, 128, {0x08, 0, 0, 0x05}, {0, 1, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0}},
      {1, 256, 128, {0x0F, 0, 0, 0x05}, {10, 11, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 1, 1}},
      // CHR: 8 KiB bank chr0 >> 1, or two 4 KiB banks.
      {1, 256, 128, {0x0F, 0x05, 0x09, 0}, {0, 1, 30, 31}, {16, 17, 18, 19, 20, 21, 22, 23}, {0, 0, 1, 1}},
      {1, 256, 128, {0x1F, 0x05, 0x09, 0}, {0, 1, 30, 31}, {20, 21, 22, 23, 36, 37, 38, 39}, {0, 0, 1, 1}},
      // 512 KiB: chr0 bit 4 picks the 256 KiB half, the fixed bank too.
      {1, 512, 0, {0x0F, 0x10, 0, 0x02}, {36, 37, 62, 63}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1}},
      {1, 512, 0, {0x0B, 0x10, 0, 0x02}, {32, 33, 36, 37}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1}},
      {1, 512, 0, {0x0F, 0x00, 0, 0x02}, {4, 5, 30, 31}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1}},
      // MMC1A: prg_bank bit 4 moves the fixed half to outer | bit 3 (| 7).
      {155, 256, 128, {0x0F, 0, 0, 0x1A}, {20, 21, 30, 31}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 1, 1}},
      {155, 256, 128, {0x0F, 0, 0, 0x12}, {4, 5, 14, 15}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 1, 1}},
      {155, 256, 128, {0x0B, 0, 0, 0x1A}, {16, 17, 20, 21}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 1, 1}},
  };
  for (const Row& row : rows) {
    BoardPtr b = kit::make(row.mapper, 0, row.prg_kib, row.chr_kib);
    Time t = 0;
    load_all(*b, row.regs, t);
    SCOPED_TRACE(::testing::Message() << int(row.mapper) << " control " << int(row.regs.control) << " prg "
                                      << int(row.regs.prg_bank));
    EXPECT_EQ(prg(*b), row.prg);
    if (row.chr_kib) {
      EXPECT_EQ(chr(*b), row.chr);
    }
    EXPECT_EQ(pages(*b), row.pages);
  }
  // Submapper 5: one fixed 32 KiB bank whatever the registers say.
  BoardPtr b = kit::make(1, 5, 256, 128);
  Time t = 0;
  load_all(*b, {0x0F, 0, 0, 0x07}, t);
  EXPECT_EQ(prg(*b), (Prg{0, 1, 2, 3}));
}

TEST(Mmc1, PrgRamWiring) {
  struct Row {
    std::uint16_t mapper;
    std::uint64_t prg_ram, prg_nvram, chr_kib;
    std::uint8_t chr0, prg_bank;
    std::int64_t ram_offset;  // -1: PRG-RAM disabled
  };
  const Row rows[] = {
      {1, 8192, 0, 0, 0x00, 0x00, 0},        // SNROM
      {1, 8192, 0, 0, 0x10, 0x00, -1},       // SNROM: chr0 bit 4 disables
      {1, 8192, 0, 0, 0x00, 0x10, -1},       // prg_bank bit 4 disables
      {1, 8192, 0, 8, 0x10, 0x00, 0},        // CHR ROM: not SNROM
      {155, 8192, 0, 8, 0x00, 0x10, 0},      // MMC1A keeps RAM
      {155, 8192, 0, 0, 0x10, 0x10, -1},     // SNROM wiring still applies
      {1, 32768, 0, 0, 0x0C, 0x00, 3 * 8192},  // SXROM: chr0 bits 2-3
      {1, 16384, 0, 0, 0x08, 0x00, 8192},    // SOROM: chr0 bit 3
      {1, 8192, 8192, 16, 0x10, 0x00, 8192},  // 8 + 8 KiB with CHR ROM: chr0 bit 4
      {1, 0, 0, 0, 0x00, 0x00, -1},          // no RAM
  };
  for (const Row& row : rows) {
    Cartridge c = kit::cart(row.mapper, 0, 256, row.chr_kib, row.prg_ram);
    c.info.prg_nvram = row.prg_nvram;
    BoardPtr b = kit::board(std::move(c));
    Time t = 0;
    load(*b, 0xA000, row.chr0, t);
    load(*b, 0xE000, row.prg_bank, t);
    const Banked& core = *b->banked();
    SCOPED_TRACE(::testing::Message() << row.mapper << " ram " << row.prg_ram << " chr0 " << int(row.chr0));
    EXPECT_EQ(core.prg_ram_enabled, row.ram_offset >= 0);
    if (row.ram_offset >= 0) {
      EXPECT_EQ(core.prg_ram_offset, static_cast<std::uint64_t>(row.ram_offset));
      b->cpu_write(0x6123, 0x77, t += 100);
      EXPECT_EQ(cpu(*b, 0x6123), 0x77);
      EXPECT_EQ(core.prg_ram[static_cast<std::size_t>(row.ram_offset) + 0x123], 0x77);
    } else {
      EXPECT_EQ(cpu(*b, 0x6123), -1);
    }
  }
}

TEST(Mmc1, EventBoardLockAndTimer) {
  BoardPtr b = kit::make(105, 0, 256, 0);
  Mmc1& m = as_mmc1(b);
  ASSERT_EQ(m.kind.type, Mmc1Kind::Event);
  EXPECT_TRUE(b->wants_cpu_clock());
  EXPECT_FALSE(b->wants_ppu_addresses());
  EXPECT_EQ(m.kind.event.target, 671088640u);
  EXPECT_FALSE(m.snrom);
  EXPECT_EQ(prg(*b), (Prg{0, 1, 2, 3}));  // locked: 32 KiB bank 0
  // The timer runs from power-on (chr0 bit 4 clear).
  for (int i = 0; i < 5; ++i) b->cpu_clock(0);
  EXPECT_EQ(m.kind.event.counter, 5u);
  Time t = 0;
  // Setting chr0 bit 4 unlocks the PRG, holds and clears the timer.
  load(*b, 0xA000, 0x10, t);
  EXPECT_TRUE(m.kind.event.unlocked);
  EXPECT_TRUE(m.kind.event.timer_held);
  EXPECT_EQ(m.kind.event.counter, 0u);
  b->cpu_clock(0);
  EXPECT_EQ(m.kind.event.counter, 0u);
  // Unlocked, chr0 bit 3 clear: 32 KiB bank (chr0 >> 1) & 3.
  load(*b, 0xA000, 0x14, t);
  EXPECT_EQ(prg(*b), (Prg{8, 9, 10, 11}));
  // chr0 bit 3 set: the second 128 KiB with the MMC1 PRG modes.
  load(*b, 0xA000, 0x08, t);
  load(*b, 0xE000, 0x03, t);
  load(*b, 0x8000, 0x0C, t);
  EXPECT_EQ(prg(*b), (Prg{22, 23, 30, 31}));
  load(*b, 0x8000, 0x08, t);
  EXPECT_EQ(prg(*b), (Prg{16, 17, 22, 23}));
  load(*b, 0x8000, 0x00, t);
  EXPECT_EQ(prg(*b), (Prg{20, 21, 22, 23}));
  // CHR stays on 8 KiB bank 0.
  load(*b, 0x8000, 0x10, t);
  load(*b, 0xC000, 0x07, t);
  for (std::uint64_t o : b->banked()->chr_offsets) EXPECT_LT(o, 8192u);
  EXPECT_EQ(b->banked()->chr_offsets[7], 7u * 1024);
  // The IRQ rises when the running counter reaches the target and stays
  // until a step finds chr0 bit 4 set.
  m.kind.event.counter = 671088639;
  b->cpu_clock(0);
  EXPECT_TRUE(b->irq());
  load(*b, 0xE000, 0x00, t);
  EXPECT_TRUE(b->irq());
  load(*b, 0xA000, 0x10, t);
  EXPECT_FALSE(b->irq());
  // A console reset locks the board again until chr0 bit 4 goes 0 then 1.
  b->reset(t);
  EXPECT_FALSE(m.kind.event.unlocked);
  EXPECT_EQ(prg(*b), (Prg{0, 1, 2, 3}));
  load(*b, 0xA000, 0x00, t);
  load(*b, 0xA000, 0x10, t);
  EXPECT_TRUE(m.kind.event.unlocked);
}

// The event timer from the states around its target (met, passed, held,
// raised, and the counter's wrap at 32 bits): a span leaves the board as
// its clocks one by one do, and the clocks it promises leave the line alone
// while the next one raises it.
TEST(Mmc1, EventTimerSpansRunAsCyclesOneByOne) {
  struct Row {
    const char* name;
    std::uint32_t counter, target;
  };
  const Row rows[] = {
      {"from power-on", 0, 0x8000},
      {"one clock short", 0x7FFF, 0x8000},
      {"two clocks short", 0x7FFE, 0x8000},
      {"at the target: a whole wrap away", 0x8000, 0x8000},
      {"past the target", 0x8001, 0x8000},
      {"the target past the wrap", 0xFFFFFFF0, 5},
      {"the wrap meets target 0", 0xFFFFFFFF, 0},
      {"target 0 from 0", 0, 0},
      {"near the power-on target", 0x27FFFFF0, 0x28000000},
  };
  int edges_seen = 0;
  for (const Row& r : rows)
    for (const bool held : {false, true})
      for (const bool raised : {false, true}) {
        const auto at_row = [&] {
          BoardPtr b = kit::make(105, 0, 256, 0);
          Mmc1& m = as_mmc1(b);
          m.kind.event.counter = r.counter;
          m.kind.event.target = r.target;
          m.kind.event.timer_held = held;
          m.irq_line = raised;
          return b;
        };
        const std::string what =
            std::string(r.name) + (held ? ", held" : "") + (raised ? ", raised" : "");
        edges_seen += short_way_kit::expect_spans_keep_the_promise(
            at_row, what, {0, 1, 2, 15, 16, 17, 0x8000, 0x8001, 70000}, 0x10000);
      }
  EXPECT_GT(edges_seen, 0);
}

TEST(Mmc1, KindsOfOtherBoards) {
  // The reset-driven multicart: every console reset moves to the next
  // 128 KiB game, and banks stay inside it.
  {
    Mmc1Kind k;
    k.type = Mmc1Kind::ResetMulticart;
    Mmc1 m(kit::cart(374, 0, 384, 384), 12, k);
    Time t = 0;
    load_all(m, {0x1F, 0x11, 0x03, 0x0F}, t);
    EXPECT_EQ(prg(m), (Prg{14, 15, 14, 15}));
    EXPECT_EQ(chr(m)[0], 68);  // 4 KiB bank 17 modulo 32
    for (std::uint64_t game : {1, 2, 0}) {
      m.reset(t);
      EXPECT_EQ(m.kind.game, game);
      EXPECT_EQ(prg(m), (Prg{int(16 * game + 14), int(16 * game + 15), int(16 * game + 14), int(16 * game + 15)}));
      EXPECT_EQ(chr(m)[0], int(128 * game + 68));
      EXPECT_EQ(chr(m)[4], int(128 * game + 12));
    }
  }
  // The remapping clone reads the PRG register as ((v >> 1) & 7) | (v & $10).
  {
    Mmc1Kind k;
    k.type = Mmc1Kind::Huang116Remap;
    Mmc1 m(kit::cart(116, 2, 256, 128), 12, k);
    Time t = 0;
    load_all(m, {0x0C, 0, 0, 0x0B}, t);
    EXPECT_EQ(prg(m), (Prg{10, 11, 30, 31}));
  }
  // The multi-chip personality places every bank through the host.
  {
    Mmc1Kind k;
    k.type = Mmc1Kind::Host;
    HostMindkids446 h;
    h.mask = 0xF0;
    h.outer = 0x0020;
    h.flags = 0x20;  // CHR masked to 7 bits
    h.chr_outer = 0x10;
    k.host.outer = h;
    Mmc1 m(kit::cart(446, 0, 512, 256), 12, k);
    Time t = 0;
    load_all(m, {0x0C, 0x02, 0, 0x03}, t);
    // 16 KiB bank 3 = 8 KiB banks 6, 7: low nibble from the chip, high from the outer bank.
    EXPECT_EQ(prg(m), (Prg{0x26, 0x27, 0x2E, 0x2F}));
    EXPECT_EQ(chr(m), (Chr{0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F}));  // 8 KiB bank 1
  }
}
