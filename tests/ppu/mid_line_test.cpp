// Rendering switched off and on in the middle of a line, and the data port
// used while the picture is drawn: the OAM row a switch-off damages and when
// the damage lands, the renderer's reads and writes that a $2007 access
// collides with, and the sprite output units stopped and started again.
// Every case writes its registers at exact dots of a Ppu with a test board
// and is run twice, dot by dot and with the shortcuts on; the expected values
// are worked out by hand from the hardware's rules in the comments.

#include <gtest/gtest.h>

#include "ppu_support.hpp"

using namespace tessaron;
using namespace ppu_test;

namespace {

void write(Ppu& p, unsigned reg, std::uint8_t v) { p.write_register(reg, v, true, 0, 0); }

void set_shortcuts(Ppu& p, bool on) { p.fast_path_enabled = p.idle_skip_enabled = p.tile_path_enabled = on; }

// Brings the Ppu forward to `line`, `dot` of the frame it is in: dot by dot,
// or with the shortcuts in one run as a machine that catches up lazily does.
void go(Ppu& p, std::uint32_t line, std::uint32_t dot) {
  if (p.fast_path_enabled) {
    const std::int64_t n = (static_cast<std::int64_t>(line) - p.line) * 341 + dot - p.dot;
    p.run_until(p.time + n * p.dot_ticks);
  } else {
    run_to(p, line, dot);
  }
  ASSERT_EQ(p.line, line);
  ASSERT_EQ(p.dot, dot);
}

// Past the power-on reset period, rendering on (background and sprites,
// left columns shown) from the pre-render line; stands at dot 0 of line 0
// with v = t = 0 (no scroll).
void start_rendering(Ppu& p, std::uint8_t ctrl) {
  run_to(p, p.prerender_line, 2);
  write(p, 0, ctrl);
  write(p, 1, 0x1E);
  run_to(p, 0, 0);
}

// ---------------------------------------------------------------- OAM damage

// Sprites 0-2 at Y = 45 (three in range on line 50), sprites 3-10 at Y = 95
// (eight in range on line 100), the rest at Y = $F0; every other byte holds
// its own address, so that a copied row shows where it came from.
Ppu damage_ppu(bool shortcuts) {
  Ppu p = make_ppu(ConsoleModel::famicom());
  set_shortcuts(p, shortcuts);
  for (unsigned i = 0; i < 256; ++i) p.oam[i] = static_cast<std::uint8_t>(i);
  for (unsigned s = 0; s < 64; ++s) p.oam[s * 4] = s < 3 ? 45 : s < 11 ? 95 : 0xF0;
  start_rendering(p, 0x00);
  return p;
}

// Runs to `line`, `dot` and checks that the OAM is still `before` there and
// carries the damage one dot later: row `row` (8 bytes) holds what row
// `source` held, and secondary OAM byte `row` what byte 0 holds.
void expect_damage_lands(Ppu& p, std::uint32_t line, std::uint32_t dot, std::uint64_t row, unsigned source,
                         const std::array<std::uint8_t, 256>& before) {
  if (dot == 0)
    go(p, line - 1, 340);
  else
    go(p, line, dot - 1);
  EXPECT_EQ(p.oam, before) << "before its dot";
  p.step_dot();
  std::array<std::uint8_t, 256> damaged = before;
  for (unsigned k = 0; k < 8; ++k) damaged[row * 8 + k] = before[source + k];
  EXPECT_EQ(p.oam, damaged);
  EXPECT_FALSE(p.oam_corrupt);
  EXPECT_EQ(p.oam2[row], p.oam2[0]);
}

// Evaluation on line 50 (3 sprites in range, OAM address 0 at dot 64):
// dot 65 starts it, each even dot acts on the byte the odd dot before read.
// Sprite 0 is copied on dots 66-72 (index 1-4, address 1-4), sprite 1 on
// 74-80 (index 5-8), sprite 2 on 82-88 (index 9-12); from dot 90 each pair
// steps past an out-of-range sprite (on dot 90 + 2k: step_from 12 + 4k,
// address 16 + 4k) until dot 210 passes sprite 63 (address 0, done), and
// then each pair moves the address to the next sprite (dot 212 + 2j:
// step_from 4j, address 4j + 4).
// On line 100 sprites 0-2 are skipped on dots 66-70, and sprites 3-10 are
// copied on dots 72-134 (sprite 3 + m: index 4m + 1 .. 4m + 4 on dots
// 72 + 8m .. 78 + 8m, address 13 + 4m .. 16 + 4m); dot 134 fills secondary
// OAM and dot 136 takes the diagonal step from 44 to 49.
// The switch-off marks the secondary OAM position: (dot - 1) / 2 while it
// is cleared (dots 1-64), (index + 3) AND $1C (0 when full) during the
// evaluation (65-256), the fetch index AND 31 afterwards; on a visible line
// during 65-255 an unfinished copy is first counted into the index, and an
// even dot puts the OAM address back to step_from + 1. The sprite fetches
// of dots 257-320 (and the first dot after the switch-off among them) put 0
// on the OAM address.
TEST(PpuOamDamage, ASwitchOffMarksTheSecondaryOamPositionItStopsAt) {
  struct Case {
    std::uint32_t line, dot;
    std::optional<std::uint64_t> row;  // oam_corrupt after the write
    std::uint8_t oam_addr;             // just after the write
    unsigned source;                   // the row the damage copies when it lands
  };
  const std::uint32_t pre = ConsoleTiming::ntsc().scanlines - 1;
  const Case cases[] = {
      {50, 30, 14, 0, 0},     // clearing: (30 - 1) / 2
      {50, 72, 4, 4, 0},      // sprite 0 copied: index 4; back to step_from 3 + 1
      {50, 75, 8, 5, 0},      // odd dot of sprite 1's copy: index 5 + 3 left
      {50, 86, 12, 11, 8},    // sprite 2's copy, one byte left: 11 + 1; step_from 10 + 1
      {50, 102, 12, 37, 32},  // stepping past sprites: step_from 36 + 1, not 40
      {50, 103, 12, 40, 40},  // the odd dot keeps the address
      {50, 220, 12, 17, 16},  // evaluation done: step_from 16 + 1
      {50, 256, 12, 92, 0},   // no fold on dot 256; the sprite fetches clear the address
      {50, 290, 17, 0, 0},    // lane 4, second dot: fetch index 4 * 4 + 1
      {50, 330, 0, 0, 0},     // dot 321 wrapped the fetch index
      {100, 122, 28, 38, 32}, // sprite 9 with 2 bytes left: index 26 + 2
      {100, 126, 28, 40, 40}, // sprite 9 copied
      {100, 129, 0, 41, 40},  // sprite 10's copy counted in fills secondary OAM
      {100, 130, 0, 42, 40},
      {100, 136, 0, 45, 40},  // after the diagonal step: step_from 44 + 1, not 49
      {pre, 30, 14, 0, 0},    // the pre-render line marks the clearing position too
      {245, 100, std::nullopt, 0, 0},  // no damage off the rendering lines
  };
  for (bool shortcuts : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shortcuts ? "shortcuts" : "per dot") + ", line " + std::to_string(c.line) + " dot " +
                   std::to_string(c.dot));
      Ppu p = damage_ppu(shortcuts);
      go(p, c.line, c.dot);
      write(p, 1, 0x00);
      EXPECT_EQ(p.oam_corrupt, c.row);
      EXPECT_EQ(p.oam_addr, c.oam_addr);
      if (!c.row) continue;
      const auto before = p.oam;
      // Switched on again where the damage is kept: in vertical blank, or
      // later on the pre-render line; it lands on the next rendering dot.
      if (c.line == pre) {
        go(p, pre, 100);
        write(p, 1, 0x1E);
        expect_damage_lands(p, pre, 102, *c.row, c.source, before);
      } else {
        go(p, 245, 10);
        write(p, 1, 0x1E);
        expect_damage_lands(p, pre, 0, *c.row, c.source, before);
      }
    }
  }
}

// Where rendering is switched on again decides whether the damage marked by
// a switch-off on line 50 at dot 102 (row 12, OAM address 37) lands: a
// switch-on on a visible line while rendering is off drops it; one in
// vertical blank or on the pre-render line keeps it for the next rendering
// dot, 2 dots after the write at the earliest. A switch-on 1 dot after the
// switch-off finds rendering still on and keeps it too: it lands on dot 105,
// after dot 104 acted on the sprite dot 101 read (out of range: address
// 37 -> 40).
TEST(PpuOamDamage, ASwitchOnDropsTheDamageOnlyOnAVisibleLine) {
  struct Case {
    std::uint32_t on_line, on_dot;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> lands;
    unsigned source;
  };
  const std::uint32_t pre = ConsoleTiming::ntsc().scanlines - 1;
  const Case cases[] = {
      {60, 10, std::nullopt, 0},
      {245, 10, std::pair{pre, 0u}, 32},
      {pre, 100, std::pair{pre, 102u}, 32},
      {50, 103, std::pair{50u, 105u}, 40},
  };
  for (bool shortcuts : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shortcuts ? "shortcuts" : "per dot") + ", on at line " + std::to_string(c.on_line) +
                   " dot " + std::to_string(c.on_dot));
      Ppu p = damage_ppu(shortcuts);
      go(p, 50, 102);
      write(p, 1, 0x00);
      ASSERT_EQ(p.oam_corrupt, std::optional<std::uint64_t>{12});
      const auto before = p.oam;
      go(p, c.on_line, c.on_dot);
      write(p, 1, 0x1E);
      if (c.lands) {
        EXPECT_TRUE(p.oam_corrupt);
        expect_damage_lands(p, c.lands->first, c.lands->second, 12, c.source, before);
      } else {
        EXPECT_FALSE(p.oam_corrupt);
        go(p, pre, 330);  // an odd frame skips dot 340
        EXPECT_EQ(p.oam, before);
      }
    }
  }
}

// ---------------------------------------------------------------- $2007 during rendering

// Memories whose bytes tell their addresses: a pattern byte is the low byte
// of its address plus 1, a nametable byte the low byte of its address plus
// $10. A chain of reads that feeds each byte back as the next low address
// byte therefore counts its rounds. Sprites 8x8 from $1000, the background
// from $0000; no sprite in range, so secondary OAM is all $FF and every lane
// fetches row 0 of tile $FF ($1FF0, $1FF8).
//
// On line 30 (fine Y 6, coarse Y 3) coarse X is 2 at the line start and
// steps at every dot 8k: the tile of dots 8k+1 .. 8k+8 has coarse X 2 + k,
// nametable byte $2060 + 2 + k read at 8k+2 (tile $72 + k), attribute
// $23C0 + (2 + k) / 4 at 8k+4, pattern rows tile * 16 + 6 (+ 8) at 8k+6 and
// 8k+8. Dot 240 wraps coarse X into the right nametable, so dot 256 leaves
// v = $7462 after its fine Y step, dot 257 keeps garbage = $2462 and copies
// the horizontal bits back: v = $7060; dots 328 and 336 step to $7062.
// An access made after dot D lands its effects with the dot counter at D + 2
// (+3 dots), D + 3 (+4) and D + 4 (+5): they act between those dots and the
// next, before the next dot's fetch.
Ppu collision_ppu(bool shortcuts, std::vector<std::uint16_t>* reads) {
  auto board = std::make_unique<TestBoard>();
  for (std::size_t a = 0; a < board->chr.size(); ++a) board->chr[a] = static_cast<std::uint8_t>(a + 1);
  board->reads = reads;
  Ppu p = make_ppu(ConsoleModel::famicom(), std::move(board));
  set_shortcuts(p, shortcuts);
  for (std::size_t i = 0; i < p.ciram.size(); ++i) p.ciram[i] = static_cast<std::uint8_t>(i + 0x10);
  p.oam.fill(0xFF);
  start_rendering(p, 0x08);
  return p;
}

std::string hex(const std::vector<std::uint16_t>& v) {
  std::string s;
  char b[8];
  for (std::uint16_t a : v) {
    std::snprintf(b, sizeof b, " %04X", a);
    s += b;
  }
  return s;
}

// A $2007 read on line 30 after dot D. Three dots later, on an odd dot, it
// collides with the renderer's read of the next dot: 7 chained reads in that
// read's page starting from its low byte, the result latched as the low
// byte of the renderer's next read. Five dots later the buffer is filled:
// on an odd dot the renderer's next read fills it (its low byte latched
// first when none is), on an even dot 3 chained reads from the byte last
// on the bus in the page of the read after next and one more fill it. v then
// takes the renderer's coarse X and fine Y steps instead of +1.
TEST(PpuDataCollisions, AReadDuringRenderingChainsThroughTheRenderersReads) {
  struct Case {
    std::uint32_t dot;
    std::vector<std::uint16_t> reads;  // every address read from dot D + 1 up to D + after
    std::uint8_t buffer;
    std::uint16_t v;
    std::uint32_t after;
  };
  const Case cases[] = {
      // +3 at odd dot 97 meets the nametable read of dot 98 ($206E): 7
      // rounds from $6E give $DE; dot 98 reads $20DE (tile $EE). +5 at odd
      // 99: the attribute read of dot 100 latches $C3 and fills the buffer
      // ($D3); v $606E -> $706F, so dot 102 reads row 7 of tile $EE.
      {95, {0x07DE, 0x206E, 0x207E, 0x208E, 0x209E, 0x20AE, 0x20BE, 0x20CE, 0x20DE, 0x23C3, 0x0EE7}, 0xD3, 0x706F, 7},
      // Even dots: +3 at 98 does nothing; +5 at 100 starts from the
      // attribute byte $D3 of dot 100 in the page of dot 102's pattern read
      // ($07E6): $07D3 .. $07D5 give $D6, the buffer $D7, and dot 102 reads
      // $07D6.
      {96, {0x206E, 0x23C3, 0x07D3, 0x07D4, 0x07D5, 0x07D6, 0x07D6}, 0xD7, 0x706F, 6},
      // +3 at 101 meets the low pattern read $07E6 (7 rounds: $ED); +5 at
      // 103 latches the high pattern read's low byte $EE, and dot 104 reads
      // $07EE into the buffer, then steps coarse X.
      {99, {0x23C3, 0x07E6, 0x07E7, 0x07E8, 0x07E9, 0x07EA, 0x07EB, 0x07EC, 0x07ED, 0x07EE}, 0xEF, 0x7070, 5},
      // +3 at 257 meets the dummy read of dot 258, whose address is garbage
      // ($2462; 7 rounds from $62 give $D2): dot 258 reads $20D2. +5 at 259
      // latches $60 of dot 260's nametable read and steps v from $7060 to
      // $0081 (fine Y wraps into coarse Y 4); dot 260 reads $2060 into the
      // buffer, dot 262 lane 0's pattern row.
      {255, {0x071E, 0x2462, 0x2472, 0x2482, 0x2492, 0x24A2, 0x24B2, 0x24C2, 0x20D2, 0x2060, 0x1FF0}, 0x70, 0x0081, 7},
      // +3 at 261 meets the sprite pattern read $1FF0, which does not take the
      // latched byte; +5 at 263 keeps it, dot 264's sprite read fills the
      // buffer and the next nametable read, dot 266's, takes $F7.
      {259, {0x2060, 0x1FF0, 0x1FF1, 0x1FF2, 0x1FF3, 0x1FF4, 0x1FF5, 0x1FF6, 0x1FF0, 0x1FF8, 0x20F7}, 0xF9, 0x0081, 7},
      // +3 at 337 meets the nametable read of dot 338; +5 at 339 that of 340.
      {335, {0x071F, 0x2062, 0x2072, 0x2082, 0x2092, 0x20A2, 0x20B2, 0x20C2, 0x20D2, 0x2062}, 0x72, 0x0083, 5},
      // +5 at even 258: from the dummy read's byte $72 through the page of
      // dot 260's read ($2060): $2072 .. $2092 give $A2, the buffer $B2.
      {254, {0x071E, 0x2062, 0x2072, 0x2082, 0x2092, 0x20A2, 0x20A2}, 0xB2, 0x0081, 6},
  };
  for (bool shortcuts : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shortcuts ? "shortcuts" : "per dot") + ", read after dot " + std::to_string(c.dot));
      std::vector<std::uint16_t> reads;
      Ppu p = collision_ppu(shortcuts, &reads);
      go(p, 30, c.dot);
      p.buffer = 0x5A;
      reads.clear();
      EXPECT_EQ(p.read_register(7), 0x5A);
      p.run_until(p.time + c.after * p.dot_ticks);
      EXPECT_EQ(hex(reads), hex(c.reads));
      EXPECT_EQ(p.buffer, c.buffer);
      EXPECT_EQ(p.v, c.v);
      EXPECT_FALSE(p.octal);
      EXPECT_FALSE(p.refill_from_fetch);
    }
  }
}

// The bytes of the pattern tables and nametables that differ from their
// fill, as (PPU address, byte).
std::vector<std::pair<std::uint16_t, std::uint8_t>> changed_bytes(Ppu& p) {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> out;
  const auto& chr = board_of(p).chr;
  for (std::size_t a = 0; a < chr.size(); ++a)
    if (chr[a] != static_cast<std::uint8_t>(a + 1)) out.emplace_back(static_cast<std::uint16_t>(a), chr[a]);
  for (std::size_t i = 0; i < p.ciram.size(); ++i)
    if (p.ciram[i] != static_cast<std::uint8_t>(i + 0x10))
      out.emplace_back(static_cast<std::uint16_t>(0x2000 + i), p.ciram[i]);
  return out;
}

// A $2007 write of $5A on line 30 after dot D lands 4 dots later with the
// dot counter at D + 3. On an odd dot up to 338 it writes the value in the
// page of the renderer's read 3 dots on (of the nametable address on dots
// 255-318 when dot + 1 has bit 2 clear), at 339 in the page of the pattern
// row of the tile just read. On an even dot up to 339 it writes the low
// byte of the renderer's read 2 dots on (the nametable address on dots
// 256-319 with bit 2 clear) to that address itself, at 340 that of the
// tile's pattern row. The step of v one dot later is the renderer's.
TEST(PpuDataCollisions, AWriteDuringRenderingLandsOnTheRenderersAddress) {
  struct Case {
    std::uint32_t dot;
    std::uint16_t target;
    std::uint8_t byte;
    std::uint16_t v;  // 5 dots after the write
  };
  const Case cases[] = {
      {94, 0x235A, 0x5A, 0x706F},   // 97: page of the attribute read of 100 ($23C3)
      {95, 0x23C3, 0xC3, 0x706F},   // 98: the attribute read of 100 itself
      {96, 0x075A, 0x5A, 0x706F},   // 99: page of the pattern read of 102 ($07E6)
      {97, 0x07E6, 0xE6, 0x706F},   // 100: the pattern read of 102
      {254, 0x205A, 0x5A, 0x0081},  // 257: the nametable address $2060
      {256, 0x1F5A, 0x5A, 0x0081},  // 259: page of lane 0's pattern read of 262 ($1FF0)
      {255, 0x2060, 0x60, 0x0081},  // 258: the nametable address
      {260, 0x205A, 0x5A, 0x0081},  // 263: the nametable address, not lane 1's garbage (still $2462)
      {261, 0x2060, 0x60, 0x0081},  // 264: the same for the even dot
      {257, 0x1FF0, 0xF0, 0x0081},  // 260: lane 0's pattern read of 262
      {336, 0x075A, 0x5A, 0x0083},  // 339: tile $72 (read at 338), row $0727
      {337, 0x0727, 0x27, 0x0083},  // 340: the same row itself
  };
  for (bool shortcuts : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shortcuts ? "shortcuts" : "per dot") + ", write after dot " + std::to_string(c.dot));
      Ppu p = collision_ppu(shortcuts, nullptr);
      go(p, 30, c.dot);
      write(p, 7, 0x5A);
      p.run_until(p.time + 5 * p.dot_ticks);
      const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected = {{c.target, c.byte}};
      EXPECT_EQ(changed_bytes(p), expected);
      EXPECT_EQ(p.v, c.v);
    }
  }
}

// The second $2006 write ($0345) after dot D copies t into v 3 dots later
// with the dot counter at D + 2. On an odd dot the low byte of the
// renderer's next read ($23C3, the attribute read of dot 100) is latched
// first, so that read keeps its low byte although v moved: $23C3 instead of
// $23F1. On an even dot v simply moves.
TEST(PpuDataCollisions, AnAddressCopyDuringRenderingKeepsTheNextReadsLowByte) {
  struct Case {
    std::uint32_t dot;
    std::vector<std::uint16_t> reads;  // from dot D + 1 to dot 102
  };
  const Case cases[] = {
      {97, {0x206E, 0x23C3, 0x07E0}},
      {96, {0x206E, 0x23F1, 0x07E0}},
  };
  for (bool shortcuts : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shortcuts ? "shortcuts" : "per dot") + ", copy after dot " + std::to_string(c.dot));
      std::vector<std::uint16_t> reads;
      Ppu p = collision_ppu(shortcuts, &reads);
      go(p, 30, c.dot);
      reads.clear();
      write(p, 6, 0x03);
      write(p, 6, 0x45);
      go(p, 30, 102);
      EXPECT_EQ(hex(reads), hex(c.reads));
      EXPECT_EQ(p.v, 0x0345);
      EXPECT_FALSE(p.octal);
    }
  }
}

// ---------------------------------------------------------------- sprite lanes

// Sprite 0 at X = 100, Y = 30 (shown on line 31 from the fetch on line 30),
// tile 1 from $1000 with the colours 1 2 3 1 2 3 0 0 in palette entries
// $21-$23, in front of a background drawn in the backdrop $0F alone (the
// background shifters fill with 1s while rendering is switched off, so
// that its pixels need not be transparent afterwards).
Ppu lane_ppu(bool shortcuts) {
  auto board = std::make_unique<TestBoard>();
  for (unsigned r = 0; r < 8; ++r) {
    board->chr[0x1010 + r] = 0xB4;
    board->chr[0x1018 + r] = 0x6C;
  }
  Ppu p = make_ppu(ConsoleModel::famicom(), std::move(board));
  set_shortcuts(p, shortcuts);
  std::fill(p.palette.begin(), p.palette.begin() + 16, 0x0F);
  for (unsigned c = 1; c < 4; ++c) p.palette[0x10 + c] = static_cast<std::uint8_t>(0x20 + c);
  p.oam.fill(0xFF);
  p.oam[0] = 30, p.oam[1] = 1, p.oam[2] = 0, p.oam[3] = 100;
  start_rendering(p, 0x08);
  return p;
}

// Rendering switched off and back on around the sprite. The switch-off
// (after dot D, landing with the dot counter at D + 1) advances a lane that
// has started by the columns since its start, at most 8; the first dot
// after it still shows column D's sprite pixel, then the backdrop follows.
// The switch-on (after dot E) rebuilds the sprite line at dot E + 2 from
// column E + 2: a lane whose start is still ahead keeps its column, one
// already started goes on there with its remaining pixels; columns E and
// E + 1 are the backdrop. A lane not fetched again while rendering was off
// goes on likewise on the next line. (Every switch-off comes after dot 72,
// when the evaluation for line 32 has copied the sprite.)
TEST(PpuSpriteLanes, RenderingSwitchedOffAndOnResumesTheSpritesRemainingPixels) {
  struct Run {
    unsigned column, first, count;  // pixels first .. first + count - 1 of the sprite from `column` on
  };
  struct Case {
    std::uint32_t off_dot, on_line, on_dot;
    std::vector<Run> line31, line32;
  };
  const std::vector<Run> whole = {{100, 0, 8}};
  const Case cases[] = {
      {103, 31, 150, {{100, 0, 4}, {152, 4, 4}}, whole},  // 4 pixels shown, 4 after the switch-on
      {100, 31, 110, {{100, 0, 1}, {112, 1, 7}}, whole},  // the first fade dot shows pixel 0
      {99, 31, 104, {{106, 0, 8}}, whole},                // not started: whole, from 106
      {75, 31, 80, whole, whole},                         // back before its start: unchanged
      {75, 31, 120, {{122, 0, 8}}, whole},                // back after its start: whole, late
      {120, 31, 150, whole, whole},                       // all shown before the switch-off
      {103, 32, 50, {{100, 0, 4}}, {{52, 4, 4}}},         // not fetched again on line 31
  };
  const std::uint8_t colours[8] = {1, 2, 3, 1, 2, 3, 0, 0};
  const auto expected_row = [&](const std::vector<Run>& runs) {
    std::vector<std::uint16_t> row(256, 0x0F);
    for (const Run& r : runs)
      for (unsigned k = 0; k < r.count; ++k)
        if (const std::uint8_t c = colours[r.first + k]) row[r.column + k] = static_cast<std::uint16_t>(0x20 + c);
    return row;
  };
  for (bool shortcuts : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shortcuts ? "shortcuts" : "per dot") + ", off after dot " + std::to_string(c.off_dot) +
                   ", on at line " + std::to_string(c.on_line) + " dot " + std::to_string(c.on_dot));
      Ppu p = lane_ppu(shortcuts);
      go(p, 31, c.off_dot);
      write(p, 1, 0x00);
      go(p, c.on_line, c.on_dot);
      write(p, 1, 0x1E);
      go(p, 33, 0);
      const auto row = [&](unsigned line) {
        return std::vector<std::uint16_t>(p.picture.begin() + line * 256, p.picture.begin() + (line + 1) * 256);
      };
      EXPECT_EQ(row(31), expected_row(c.line31));
      EXPECT_EQ(row(32), expected_row(c.line32));
    }
  }
}

}  // namespace
