// The Kaiser boards that count CPU cycles for an IRQ: banking, the $6000
// ROM bank and each counter's timing.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/kaiser.hpp"

using namespace tessaron;
using namespace kit;

TEST(Ks7032, Mapper142Banks) {
  BoardPtr b = make(142);
  EXPECT_TRUE(b->wants_cpu_clock());
  // With 256 KiB of PRG there are 32 banks of 8 KiB, so 31 at $E000 is the last one. No selection
  // used in this test moves it.
  EXPECT_EQ(prg(*b), (Prg{0, 0, 0, 31}));
  EXPECT_EQ(chr(*b), chr8(0));
  EXPECT_EQ(bank6000(*b), 0);
  // Each $E000 write picks the register that the next $F000-$FFFF write fills. Of 0x35 only the
  // low nibble counts: the whole value would wrap to bank 21, not 5.
  write(*b, {{0xE000, 1}, {0xF000, 0x35}, {0xE000, 2}, {0xF123, 6}, {0xE000, 3}, {0xFFFF, 7}});
  EXPECT_EQ(prg(*b), (Prg{5, 6, 7, 31}));
  // Selection 4 is the bank at $6000. 0x19 is below 32, so getting 9 shows the high nibble
  // dropped, not wrapped away.
  write(*b, {{0xE000, 4}, {0xF000, 0x19}});
  EXPECT_EQ(bank6000(*b), 9);
  // Selections 0 and 5-7 make $F000 writes do nothing; writes below $8000
  // reach nothing.
  for (std::uint8_t s : {0, 5, 6, 7}) write(*b, {{0xE000, s}, {0xF000, 2}});
  write(*b, {{0x6000, 0x55}});
  EXPECT_EQ(prg(*b), (Prg{5, 6, 7, 31}));
  EXPECT_EQ(bank6000(*b), 9);
}

TEST(Ks7032, Mapper56Banks) {
  BoardPtr b = make(56, 0, 256, 128, 0);
  // The three switchable banks power on with their fifth bit set and a zero nibble, which gives
  // 16.
  EXPECT_EQ(prg(*b), (Prg{16, 16, 16, 31}));
  // 8 KiB of PRG-RAM even though the header declares none.
  write(*b, {{0x6000, 0x12}, {0x7FFF, 0x34}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x12);
  EXPECT_EQ(cpu(*b, 0x7FFF), 0x34);
  // Select 2, then $F001: the low nibble into bank 1, bit 4 into its
  // fifth bit.
  write(*b, {{0xE000, 2}, {0xF001, 0x05}});
  // One write does two jobs. Selection 2 sends nibble 5 to bank 1, and address $F001 picks the
  // same bank's fifth bit, which 0x05 clears: 16 becomes 5.
  EXPECT_EQ(prg(*b), (Prg{16, 5, 16, 31}));
  write(*b, {{0xE000, 0}, {0xF003, 0x10}});
  EXPECT_EQ(prg(*b), (Prg{16, 5, 16, 31}));
  // Selection 0 discards the nibble, yet the address still picks a fifth bit, so this write alone
  // takes bank 0 from 16 to 0.
  write(*b, {{0xE000, 0}, {0xF000, 0x00}});
  EXPECT_EQ(prg(*b), (Prg{0, 5, 16, 31}));
  write(*b, {{0xF800, 1}});
  EXPECT_EQ(pages(*b), kVertical);
  write(*b, {{0xF800, 0}, {0xFC03, 0x93}});
  EXPECT_EQ(pages(*b), kHorizontal);
  // 0x93 is 147, and 128 KiB of CHR holds 128 banks of 1 KiB, so it lands on 19, or 0x13.
  EXPECT_EQ(chr(*b), (Chr{0, 1, 2, 0x13, 4, 5, 6, 7}));
}

TEST(Ks7032, CounterReloadsOnOverflow) {
  struct Row {
    const char* name;
    std::uint16_t reload;
    std::vector<int> edges;
  };
  const Row rows[] = {
      {"reload 0xFFF0: every 16 cycles", 0xFFF0, {16}},
      {"reload 0xFFFF: on the first cycle", 0xFFFF, {1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(142);
    // The reload value goes in one nibble per register, lowest first. The last write sets its high
    // nibble to show that it is ignored. $C000 with bit 1 then starts the count.
    write(*b, {{0x8000, static_cast<std::uint8_t>(r.reload & 0xF)},
               {0x9FFF, static_cast<std::uint8_t>(r.reload >> 4 & 0xF)},
               {0xA000, static_cast<std::uint8_t>(r.reload >> 8 & 0xF)},
               {0xB000, static_cast<std::uint8_t>(0xF0 | r.reload >> 12)},
               {0xC000, 2}});
    EXPECT_EQ(as<Ks7032>(b).reload, r.reload);
    // Only the first change is compared. The line stays up until acknowledged, so the overflows
    // after it make no further edge.
    EXPECT_EQ(edges(*b, 20).front(), r.edges.front());
    // Acknowledged, it comes again one period later.
    write(*b, {{0xD000, 0}});
    EXPECT_FALSE(b->irq());
    const int period = 0x10000 - r.reload;
    const auto again = edges(*b, period);
    ASSERT_FALSE(again.empty());
    // Acknowledging does not restart the counter. With a period of 16, the 20 cycles already run
    // are 4 into the next period, so the line rises after 12; with a period of 1 it rises on the
    // next cycle.
    EXPECT_EQ(again.front(), period - 20 % period);
    // $C000 without bit 1 stops the counter and acknowledges.
    write(*b, {{0xC000, 0}});
    EXPECT_FALSE(b->irq());
    // One cycle more than the longest period, 65536, so a counter that still ran would have to
    // show an edge.
    EXPECT_TRUE(edges(*b, 0x10001).empty());
  }
  // Reload 0: a period of 65536 cycles.
  BoardPtr b = make(142);
  write(*b, {{0xC000, 2}});
  EXPECT_EQ(edges(*b, 0x10000), (std::vector<int>{0x10000}));
}

// A span of cycles leaves the board as the cycles one by one do, and the
// clocks it promises leave the line alone while the next one moves it.
TEST(Ks7032, SpansRunAsCyclesOneByOne) {
  // The fields are set directly, so that every mix of flags, reload and counter is tried,
  // including ones that are awkward to reach by register writes.
  for (const bool counting : {false, true}) {
    for (const bool raised : {false, true}) {
      for (const std::uint32_t reload : {0x0000u, 0xFFF0u, 0xFFFFu}) {
        for (const std::uint32_t counter : {0x0000u, 0x1234u, 0xFFFEu, 0xFFFFu}) {
          // A board in the state of this row.
          const auto at_row = [&] {
            BoardPtr b = make(142);
            Ks7032& k = as<Ks7032>(b);
            k.counting = counting;
            k.irq_line = raised;
            k.reload = reload;
            k.counter = counter;
            return b;
          };
          // The lengths sit around the 16-cycle period of reload 0xFFF0 and around a full
          // 65536-cycle lap. 0x30001 runs past three laps, so a span must handle several overflows
          // at once.
          for (const std::uint32_t n : {0u, 1u, 2u, 15u, 16u, 17u, 0xFFFFu, 0x10000u, 0x30001u}) {
            BoardPtr one = at_row();
            BoardPtr span = at_row();
            const std::string what = std::to_string(counting) + " " + std::to_string(raised) + " " +
                                     std::to_string(reload) + " " + std::to_string(counter) + " " +
                                     std::to_string(n);
            span->run_cycles(n, nullptr);
            for (std::uint32_t k = 0; k < n; ++k) one->cpu_clock(0);
            // Comparing whole records checks the counter and flags as well as the line.
            ASSERT_EQ(span->save_state(), one->save_state()) << what;
          }
          BoardPtr b = at_row();
          const std::uint64_t quiet = b->clocks_before_irq_change();
          // A line that is already raised, or a counter that is stopped, never changes by
          // clocking, so the promise can be huge and the probe is capped.
          const std::uint64_t probe = std::min<std::uint64_t>(quiet, 0x20000);
          for (std::uint64_t c = 0; c < probe; ++c) {
            b->cpu_clock(0);
            ASSERT_EQ(b->irq(), raised) << counter << " after " << c + 1;
          }
          // The longest wait is 65536 clocks, so a smaller promise than the cap must be exact.
          // Counting from 0xFFFE with the line low, it must be 1: the first clock reaches 0xFFFF
          // and the second overflows.
          if (quiet < 0x20000) {
            b->cpu_clock(0);
            EXPECT_NE(b->irq(), raised) << counter;
          }
        }
      }
    }
  }
}

// Every board of the family with its counter started: spans of many
// lengths leave it as its clocks one by one do, and the clocks each board
// promises leave its line alone while the next one moves it.
TEST(KaiserIrqBoards, SpansRunAsCyclesOneByOne) {
  struct Row {
    std::uint16_t mapper;
    Writes start;
  };
  // Most counters are set to act after about 4096 clocks, near the span lengths below. For 142 and
  // 56 the nibbles make reload 0xF000, so the period is 0x10000 - 0xF000 = 4096. Mapper 526 counts
  // without being started.
  const Row rows[] = {
      {142, {{0x8000, 0}, {0x9000, 0}, {0xA000, 0}, {0xB000, 0xF}, {0xC000, 2}}},
      {56, {{0x8000, 0}, {0x9000, 0}, {0xA000, 0}, {0xB000, 0xF}, {0xC000, 2}}},
      {40, {{0xA000, 0}}},
      {42, {{0xE002, 2}}},
      {43, {{0x4122, 1}}},
      {50, {{0x4120, 1}}},
      {106, {{0x800E, 0x00}, {0x800F, 0xF0}}},
      {303, {{0x4020, 0x00}, {0x4021, 0x10}, {0x4022, 3}}},
      {526, {}},
  };
  // Copies a board through its saved state, so that the copy can be clocked one by one while the
  // original stays where it is.
  const auto clone = [](std::uint16_t mapper, const Board& from) {
    BoardPtr b = make(mapper);
    EXPECT_TRUE(b->load_state(from.save_state()).ok());
    return b;
  };
  for (const Row& r : rows) {
    BoardPtr a = make(r.mapper);
    EXPECT_TRUE(a->clocks_in_spans()) << r.mapper;
    write(*a, r.start);
    int edges_seen = 0;
    // Board a is not rebuilt between lengths, so each span starts where the last one ended, at
    // many phases of the counter. 70000 is longer than a full lap of a 16-bit counter.
    for (const std::uint32_t n : {0u, 1u, 2u, 7u, 100u, 0xFFFu, 0x1000u, 0x1001u, 5000u, 0x6000u, 70000u}) {
      const std::string what = "mapper " + std::to_string(r.mapper) + ", " + std::to_string(n) + " cycles";
      BoardPtr one = clone(r.mapper, *a);
      a->run_cycles(n, nullptr);
      for (std::uint32_t k = 0; k < n; ++k) one->cpu_clock(0);
      ASSERT_EQ(a->save_state(), one->save_state()) << what;
      BoardPtr probe = clone(r.mapper, *a);
      const bool line = probe->irq();
      // The promise is read from a, and the clocks that test it go to the copy, so the next span
      // is not disturbed.
      const std::uint64_t quiet = a->clocks_before_irq_change();
      const std::uint64_t cap = 0x20000;
      for (std::uint64_t c = 0; c < std::min(quiet, cap); ++c) {
        probe->cpu_clock(0);
        ASSERT_EQ(probe->irq(), line) << what << ": clock " << c + 1 << " of " << quiet;
      }
      if (quiet < cap) {
        probe->cpu_clock(0);
        EXPECT_NE(probe->irq(), line) << what << ": the clock after " << quiet;
        ++edges_seen;
      }
    }
    // Without this, a board whose promises all reached the cap would pass with no edge ever
    // checked.
    EXPECT_GT(edges_seen, 0) << r.mapper;
  }
}

// The windows the short way reads from hold what cpu_read gives, for the
// ROM at $6000 (on PRG lengths of a power of two and not), the core's
// banks and mapper 56's PRG-RAM.
TEST(KaiserIrqBoards, DirectReadWindowsReadAsTheBoard) {
  const auto check = [](Board& b, const std::string& what) -> bool {
    // Five windows of 8 KiB cover $6000-$FFFF. One with null bytes offers no direct reading and is
    // skipped.
    std::array<CpuReadWindow, 5> w{};
    b.direct_read_windows(w);
    for (unsigned k = 0; k < 5; ++k) {
      if (!w[k].bytes) continue;
      // A step of 511 gives 17 probes per window, the last at 0x1FF0, and varies the low address
      // bits as well as the high ones.
      for (std::uint32_t a = 0; a < 0x2000; a += 0x1FF) {
        const auto addr = static_cast<std::uint16_t>(0x6000 + 0x2000 * k + a);
        // cpu_read returns 16 bits, and the high byte marks bits left to open bus (see the 0xFE01
        // status read of mapper 303). A match therefore needs a fully driven byte as well as the
        // right value.
        if (std::optional<std::uint16_t>(w[k].bytes[a & w[k].mask]) != b.cpu_read(addr, 0)) {
          ADD_FAILURE() << what << " at " << addr;
          return false;
        }
      }
    }
    // The caller expects true, so a board that offers no window at $6000 fails even if its other
    // windows agree.
    return w[0].bytes != nullptr;
  };
  struct Row {
    std::uint16_t mapper;
    Writes banks;  // what moves the $6000 bank
  };
  // Mapper 303 has its PRG-RAM at $6000, the others ROM.
  const Row rows[] = {{142, {{0xE000, 4}, {0xF000, 9}}}, {40, {}}, {42, {{0xE000, 9}}}, {43, {}}, {50, {}}, {303, {}}};
  for (const std::uint64_t kib : {256u, 24u}) {
    for (const Row& r : rows) {
      const std::string what = "mapper " + std::to_string(r.mapper) + " on " + std::to_string(kib) + " KiB";
      // In the hashed image a byte depends on its full offset, so a wrong position inside the
      // right bank can show up too.
      BoardPtr b = make_hashed(r.mapper, kib);
      EXPECT_TRUE(check(*b, what)) << what;
      write(*b, r.banks);
      EXPECT_TRUE(check(*b, what + " after the bank write")) << what;
    }
  }
  BoardPtr b = make(56, 0, 256, 128, 0);
  write(*b, {{0x6000, 0x12}, {0x7FFF, 0x34}});
  EXPECT_TRUE(check(*b, "mapper 56"));
}

TEST(Ntdec2722, Banks) {
  BoardPtr b = make(40);
  EXPECT_EQ(prg(*b), (Prg{4, 5, 0, 7}));
  EXPECT_EQ(bank6000(*b), 6);
  EXPECT_EQ(cpu(*b, 0x6000 + 0x1FFF), 0xEE);  // the same bank's filler
  // Wrapped over 32 banks, 0xFB would be 27. Bank 3 shows that the upper bits are dropped first.
  // Only the bank at $C000 moves.
  write(*b, {{0xE000, 0xFB}});
  EXPECT_EQ(prg(*b), (Prg{4, 5, 3, 7}));
  // Without the multicart outer register $C000 writes do nothing.
  write(*b, {{0xC01F, 0}});
  EXPECT_EQ(prg(*b), (Prg{4, 5, 3, 7}));
  EXPECT_EQ(chr(*b), chr8(0));
  EXPECT_EQ(pages(*b), kHorizontal);
}

TEST(Ntdec2722, MulticartOuterBankFromAddressLines) {
  struct Row {
    const char* name;
    std::uint16_t addr;
    Prg banks;
    int chr_bank;
    Pages mirroring;
  };
  // The address carries the setting: A0 is mirroring, A1-A2 the CHR bank, A3 leaves inner mode, A4
  // picks 32 KiB, and A5-A6 added to 4 give the 16 KiB bank. For 0x5A, A5-A6 are 2, so 4 + 2 = 6;
  // halved for 32 KiB that is bank 3, or 8 KiB banks 12-15, with CHR bank 1.
  const Row rows[] = {
      {"inner mode", 0xC000 | 0x06, {4, 5, 3, 7}, 3, kVertical},
      {"NROM-128, 16 KiB bank 4", 0xC000 | 0x08, {8, 9, 8, 9}, 0, kVertical},
      {"NROM-128, 16 KiB bank 7", 0xC000 | 0x69, {14, 15, 14, 15}, 0, kHorizontal},
      {"NROM-256, 32 KiB bank 2", 0xC000 | 0x18, {8, 9, 10, 11}, 0, kVertical},
      {"NROM-256, 32 KiB bank 3", 0xDF80 | 0x5A, {12, 13, 14, 15}, 1, kVertical},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(40, 1);
    // Bank 3 is written first, so inner mode shows it still in use at $C000 while the NROM modes
    // override it.
    write(*b, {{0xE000, 3}, {r.addr, 0xFF}});
    EXPECT_EQ(prg(*b), r.banks);
    EXPECT_EQ(chr(*b), chr8(r.chr_bank));
    EXPECT_EQ(pages(*b), r.mirroring);
    // The value written does not matter.
    BoardPtr c = make(40, 1);
    write(*c, {{0xE000, 3}, {r.addr, 0x00}});
    EXPECT_EQ(prg(*c), r.banks);
  }
}

TEST(Ntdec2722, LineFollowsBit12) {
  BoardPtr b = make(40);
  EXPECT_TRUE(edges(*b, 5000).empty());  // not counting at power-on
  write(*b, {{0xA000, 0}});
  // The line is bit 12 of the counter: up at 4096, down at 8192, up again at 12288. The run ends
  // with it high, so the $8000 write below has something to clear.
  EXPECT_EQ(edges(*b, 3 * 4096), (std::vector<int>{4096, 8192, 12288}));
  write(*b, {{0x8000, 0}});
  EXPECT_FALSE(b->irq());
  EXPECT_TRUE(edges(*b, 5000).empty());
}

TEST(Kaiser42, Banks) {
  BoardPtr b = make(42);
  EXPECT_EQ(prg(*b), (Prg{28, 29, 30, 31}));
  EXPECT_EQ(bank6000(*b), 0);
  // 0xF5 would wrap to bank 21, so bank 5 means that only the low nibble is used. Bit 3 of $E001
  // selects horizontal mirroring.
  write(*b, {{0xE000, 0xF5}, {0x8000, 0x13}, {0xE001, 0x08}});
  EXPECT_EQ(bank6000(*b), 5);
  EXPECT_EQ(chr(*b), chr8(3));
  EXPECT_EQ(pages(*b), kHorizontal);
  write(*b, {{0xE001, 0x00}, {0xE004, 0x07}});  // $E004 decodes as $E000
  EXPECT_EQ(pages(*b), kVertical);
  EXPECT_EQ(bank6000(*b), 7);
  // With CHR-RAM the CHR register does nothing.
  BoardPtr r = make(42, 0, 256, 0);
  write(*r, {{0x8000, 3}});
  EXPECT_EQ(r->banked()->chr_offsets[0], 0u);
  // A 48 KiB PRG ends on the last 32 KiB, which starts at 16 KiB.
  BoardPtr odd = make(42, 0, 48);
  EXPECT_EQ(prg(*odd), (Prg{2, 3, 4, 5}));
}

TEST(Kaiser42, LineHighInTheTopQuarter) {
  BoardPtr b = make(42);
  write(*b, {{0xE002, 2}});
  // The counter is 15 bits wide, and the line is high while its top two bits are set, from 0x6000
  // to 0x7FFF. The wrap at 0x8000 drops it, and the second lap repeats this at 0xE000 and 0x10000.
  EXPECT_EQ(edges(*b, 0x10000), (std::vector<int>{0x6000, 0x8000, 0xE000, 0x10000}));
  write(*b, {{0xE002, 0}});
  EXPECT_EQ(as<Kaiser42>(b).counter, 0);
  // Since the counter was cleared, 0x7000 cycles would pass 0x6000 and raise the line if it still
  // ran.
  EXPECT_TRUE(edges(*b, 0x7000).empty());
}

TEST(Kaiser42, GreenBeretHasOnlyTheBankRegister) {
  BoardPtr b = make(42, 2);
  // 0x0B shifted right by one is 5.
  write(*b, {{0x8001, 0x0B}});
  EXPECT_EQ(bank6000(*b), 5);
  // These are the registers of the plain board, plus $8003. Taken like $8001, the 9 would give
  // bank 4.
  write(*b, {{0xE000, 3}, {0x8000, 2}, {0xE001, 8}, {0xE002, 2}, {0x8003, 9}});
  EXPECT_EQ(bank6000(*b), 5);
  EXPECT_EQ(chr(*b), chr8(0));
  EXPECT_EQ(pages(*b), kHorizontal);
  EXPECT_TRUE(edges(*b, 0x8000).empty());
}

TEST(TonyI43, Banks) {
  BoardPtr b = make_hashed(43);
  EXPECT_EQ(cpu(*b, 0x5000), hashed(0x10000));
  // The piece at $5000 is 2 KiB and appears twice: offset 0xFFF folds to 0x7FF, hence 0x107FF.
  EXPECT_EQ(cpu(*b, 0x5FFF), hashed(0x107FF));
  EXPECT_EQ(cpu(*b, 0x6000), hashed(0x4000));
  EXPECT_EQ(cpu(*b, 0x7FFF), hashed(0x5FFF));
  EXPECT_EQ(cpu(*b, 0x4FFF), -1);
  BoardPtr n = make(43);
  EXPECT_EQ(prg(*n), (Prg{1, 0, 4, 9}));
  // The low three bits of the value index this table to give the bank at $C000. The writes set the
  // upper five bits to show that they are ignored.
  const int table[8] = {4, 3, 4, 4, 4, 7, 5, 6};
  for (std::uint8_t v = 0; v < 8; ++v) {
    // Address bits 9-11 and 15 are not decoded.
    write(*n, {{static_cast<std::uint16_t>(v & 1 ? 0xCE22 : 0x4022), static_cast<std::uint8_t>(0xF8 | v)}});
    EXPECT_EQ(prg(*n)[2], table[v]) << int(v);
  }
}

TEST(TonyI43, OneShotAfter4096Cycles) {
  for (std::uint16_t addr : {0x4122, 0x4F22, 0x8122, 0xC122}) {
    SCOPED_TRACE(addr);
    BoardPtr b = make(43);
    write(*b, {{addr, 1}});
    // One edge in 20000 cycles: the line does not fall again at 8192, as it does on the boards
    // where it follows bit 12.
    EXPECT_EQ(edges(*b, 20000), (std::vector<int>{4096}));
    write(*b, {{addr, 0}});
    EXPECT_FALSE(b->irq());
    EXPECT_TRUE(edges(*b, 5000).empty());
  }
}

TEST(N32Mapper50, Banks) {
  BoardPtr b = make(50);
  EXPECT_EQ(prg(*b), (Prg{8, 9, 0, 11}));
  EXPECT_EQ(bank6000(*b), 15);
  struct Row {
    std::uint8_t v;
    int bank;
  };
  // The value's bits are shuffled: bit 0 goes to bit 2, bit 1 to bit 0, bit 2 to bit 1, and bit 3
  // stays. 0xF9 loses its high nibble, and its bits 0 and 3 give 4 + 8 = 12.
  for (Row r : {Row{0x01, 4}, Row{0x08, 8}, Row{0x02, 1}, Row{0x06, 3}, Row{0x0F, 15}, Row{0xF9, 12}}) {
    write(*b, {{0x4020, r.v}});
    EXPECT_EQ(prg(*b)[2], r.bank) << int(r.v);
  }
  // Only below $6000, and only with A5 set and A8 clear.
  write(*b, {{0x4020, 0}, {0xC020, 1}, {0x4120, 0}, {0x4000, 1}});
  // A value of 1 that got through from $C020 or $4000 would show as bank 4.
  EXPECT_EQ(prg(*b)[2], 0);
}

TEST(N32Mapper50, LineFollowsBit12) {
  BoardPtr b = make(50);
  write(*b, {{0x4120, 1}});
  EXPECT_EQ(edges(*b, 8192), (std::vector<int>{4096, 8192}));
  // The previous run ended with the line low, so this one ends with it high, ready for the
  // acknowledge.
  EXPECT_EQ(edges(*b, 4096), (std::vector<int>{4096}));
  write(*b, {{0x4120, 0}});
  EXPECT_FALSE(b->irq());
  EXPECT_TRUE(edges(*b, 5000).empty());
}

TEST(Smb3Bootleg106, Registers) {
  BoardPtr b = make(106);
  write(*b, {{0x8000, 0x13}, {0x8001, 0x13}, {0x8004, 0xFF}, {0x8007, 0x21}, {0x8008, 0xF3}, {0x8009, 0xF3},
             {0x800A, 0x04}, {0x800B, 0x00}, {0x800C, 1}});
  // Register 0 drops bit 0, so 0x13 gives 0x12. 0xFF wraps to 0x7F in 128 banks.
  EXPECT_EQ(chr(*b), (Chr{0x12, 0x13, 0, 0, 0x7F, 0, 0, 0x21}));
  // 0xF3 keeps its low five bits, 0x13 or 19. The last bank has bit 4 forced on, so writing 0
  // gives 16.
  EXPECT_EQ(prg(*b), (Prg{19, 19, 4, 16}));
  EXPECT_EQ(pages(*b), kHorizontal);
  write(*b, {{0x800C, 0}});
  EXPECT_EQ(pages(*b), kVertical);
  write(*b, {{0x6000, 0x42}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x42);
}

TEST(Smb3Bootleg106, CounterSaturates) {
  BoardPtr b = make(106);
  write(*b, {{0x800E, 0xFD}, {0x800F, 0xFF}});
  // From 0xFFFD the second cycle reaches 0xFFFF, and arriving there raises the line; no overflow
  // is needed.
  EXPECT_EQ(edges(*b, 1000), (std::vector<int>{2}));
  EXPECT_TRUE(b->irq());  // the counter stays at its top
  write(*b, {{0x800D, 0}});
  EXPECT_FALSE(b->irq());
  // Disabled, it still counts and saturates, but raises nothing.
  EXPECT_TRUE(edges(*b, 0x10001).empty());
  EXPECT_EQ(as<Smb3Bootleg106>(b).counter, 0xFFFF);
  // The low byte is still 0xFF after saturating, so this enables the IRQ with the counter already
  // at its top. The next clock must raise the line without the counter moving.
  write(*b, {{0x800F, 0xFF}});
  b->cpu_clock(0);
  EXPECT_TRUE(b->irq());
}

TEST(Kaiser303, Banks) {
  BoardPtr b = make(303);
  EXPECT_EQ(prg(*b), (Prg{0, 1, 4, 5}));
  // A6 → bit 2, A3-A2 → bits 1-0.
  write(*b, {{0x4A4C, 0}, {0x5100, 0}});
  // 0x4A4C has A6, A3 and A2 set, which makes 16 KiB bank 7, or 8 KiB banks 14 and 15. In 0x4AB4
  // below only A2 of these is set, giving bank 1; its A7, A5 and A4 do not count.
  EXPECT_EQ(prg(*b), (Prg{14, 15, 4, 5}));
  write(*b, {{0x4AB4, 0}, {0x51FF, 0}});
  EXPECT_EQ(prg(*b), (Prg{2, 3, 4, 5}));
  write(*b, {{0x4025, 8}});
  EXPECT_EQ(pages(*b), kHorizontal);
  write(*b, {{0x4025, 0}, {0x6000, 0x99}});
  EXPECT_EQ(pages(*b), kVertical);
  EXPECT_EQ(cpu(*b, 0x6000), 0x99);
}

TEST(Kaiser303, TimerOneShotAndRepeat) {
  BoardPtr b = make(303);
  write(*b, {{0x4020, 3}, {0x4021, 0}, {0x4022, 2}});
  // Reload 3 takes reload + 1 = 4 cycles to expire.
  EXPECT_EQ(edges(*b, 4), (std::vector<int>{4}));
  // The status read acknowledges; bits 1-7 come from open bus.
  EXPECT_EQ(b->cpu_read(0x4030, 0), std::optional<std::uint16_t>(0xFE01));
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(b->cpu_read(0x4030, 0), std::optional<std::uint16_t>(0xFE00));
  EXPECT_TRUE(edges(*b, 100).empty());  // one shot
  // Repeating: every reload + 1 cycles; enabling does not acknowledge,
  // disabling does.
  write(*b, {{0x4022, 3}});
  EXPECT_EQ(edges(*b, 4), (std::vector<int>{4}));
  write(*b, {{0x4022, 3}});
  EXPECT_TRUE(b->irq());
  b->cpu_read(0x4030, 0);
  // The timer expires again on cycle 8, but the line is still up from cycle 4, so only one edge
  // appears.
  EXPECT_EQ(edges(*b, 8), (std::vector<int>{4}));
  write(*b, {{0x4022, 0}});
  EXPECT_FALSE(b->irq());
}

TEST(Board526, Registers) {
  BoardPtr b = make(526);
  EXPECT_EQ(prg(*b), (Prg{0, 0, 0, 31}));
  write(*b, {{0x8000, 9}, {0x8007, 0x44}, {0x8008, 3}, {0x800B, 0x21}, {0xFFF9, 7}, {0x800C, 1}, {0x6000, 5}});
  EXPECT_EQ(chr(*b), (Chr{9, 0, 0, 0, 0, 0, 0, 0x44}));
  // $FFF9 acts as register 9, since the low four address bits choose it. 0x21 is 33, which wraps
  // to bank 1 of 32, so even the bank at $E000 can be switched.
  EXPECT_EQ(prg(*b), (Prg{3, 7, 0, 1}));
  EXPECT_EQ(cpu(*b, 0x6000), 5);
}

TEST(Board526, FreeRunningCounter) {
  BoardPtr b = make(526);
  EXPECT_EQ(edges(*b, 8192 * 2), (std::vector<int>{4096, 8192, 12288, 16384}));
  clock(*b, 4096);
  EXPECT_TRUE(b->irq());
  for (std::uint16_t r : {0x800D, 0x800F}) {
    write(*b, {{r, 0}});
    EXPECT_FALSE(b->irq());
    // Exactly 4096 cycles to the next edge shows that both registers restart the counter as well
    // as dropping the line. Each pass ends with the line high, which the next pass and the last
    // check rely on.
    EXPECT_EQ(edges(*b, 4096), (std::vector<int>{4096}));
  }
  // Registers 12 and 14 do nothing.
  write(*b, {{0x800C, 0}, {0x800E, 0}});
  EXPECT_TRUE(b->irq());
}
