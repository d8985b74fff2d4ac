// The VRC2/VRC4 core through the plain boards of mappers 21, 22, 23 and 25:
// address wiring, PRG and CHR layout, mirroring, PRG-RAM, the VRC2 latch,
// the IRQ counter and the core's record.

#include <gtest/gtest.h>

#include <tuple>

#include "board_kit.hpp"
#include "cartridge/connector.hpp"
#include "cartridge/konami.hpp"
#include "short_way_kit.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using kit::as;
using kit::Chr;
using kit::chr;
using kit::clock;
using kit::cpu;
using kit::pages;
using kit::Prg;
using kit::prg;
using kit::write;
using kit::Writes;

namespace {

// Images of 256 KiB of PRG and 512 KiB of CHR unless a test says otherwise.
Cartridge cart(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib = 256, std::uint64_t chr_kib = 512,
               std::uint64_t prg_ram = 8192) {
  return kit::cart(mapper, submapper, prg_kib, chr_kib, prg_ram);
}
BoardPtr make(std::uint16_t mapper, std::uint8_t submapper) { return kit::board(cart(mapper, submapper)); }

// The address of register index r inside the 4 KiB register group `base`,
// using the first (or, with `second`, the second) line of each list.
std::uint16_t at(const VrcWiring& w, std::uint16_t base, unsigned r, bool second = false) {
  const unsigned k = second ? 1 : 0;
  std::uint16_t a = base;
  if (r & 1) a = static_cast<std::uint16_t>(a | (1u << w.lines0[k]));
  if (r & 2) a = static_cast<std::uint16_t>(a | (1u << w.lines1[k]));
  return a;
}

Vrc24& core(BoardPtr& b) { return as<Vrc24Board>(b).v; }

}  // namespace

TEST(Vrc24, PowerOnFlagsOfEveryWiredPair) {
  for (const VrcWiring& w : VRC_WIRING) {
    SCOPED_TRACE(testing::Message() << w.mapper << "/" << int(w.submapper));
    BoardPtr b = kit::board(cart(w.mapper, w.submapper));
    Vrc24& v = core(b);
    const bool vrc2 = w.mapper == 22 || w.submapper == 3;
    EXPECT_EQ(v.vrc2, vrc2);
    EXPECT_EQ(v.counts_m2, !vrc2);
    EXPECT_EQ(b->wants_cpu_clock(), !vrc2);
    EXPECT_EQ(v.halve_chr, w.mapper == 22);
    EXPECT_EQ(v.lines0.size(), w.count);
    EXPECT_EQ(v.lines1.size(), w.count);
    EXPECT_EQ(v.b.prg_ram_enabled, vrc2);  // the cartridge has 8 KiB of PRG-RAM
    EXPECT_EQ(prg(*b), (Prg{0, 0, 30, 31}));
    EXPECT_FALSE(b->wants_ppu_addresses());
    EXPECT_FALSE(b->irq());
  }
}

TEST(Vrc24, EveryWiringDecodesTheFourCharacterRegisters) {
  // Register index 0/1 write the low nibble / high part of the even CHR
  // register of the group, 2/3 of the odd one.
  for (const VrcWiring& w : VRC_WIRING) {
    for (bool second : {false, true}) {
      if (second && w.count < 2) continue;
      SCOPED_TRACE(testing::Message() << w.mapper << "/" << int(w.submapper) << (second ? " second lines" : ""));
      BoardPtr b = kit::board(cart(w.mapper, w.submapper));
      write(*b, {{at(w, 0xD000, 0, second), 0x05}, {at(w, 0xD000, 1, second), 0x03},
                         {at(w, 0xD000, 2, second), 0x0A}, {at(w, 0xD000, 3, second), 0x01}});
      const int even = 0x35, odd = 0x1A;
      const bool half = w.mapper == 22;
      EXPECT_EQ(chr(*b), (Chr{0, 0, 0, 0, half ? even >> 1 : even, half ? odd >> 1 : odd, 0, 0}));
    }
  }
}

TEST(Vrc24, BothListsOfSubmapperZeroAreOred) {
  // 23/0: A0 or A2 gives bit 0, A1 or A3 bit 1; setting one line of each
  // list makes register 3.
  BoardPtr b = kit::board(cart(23, 0));
  EXPECT_EQ(b->banked()->prg_ram_enabled, false);
  write(*b, {{0x9008, 0x01}});  // A3: register 2, PRG-RAM on
  EXPECT_TRUE(b->banked()->prg_ram_enabled);
  write(*b, {{0x9002, 0x00}});  // A1: register 2 as well
  EXPECT_FALSE(b->banked()->prg_ram_enabled);
  write(*b, {{0x9004, 0x03}});  // A2: register 1, mirroring
  EXPECT_EQ(pages(*b), (std::array<int, 4>{1, 1, 1, 1}));
  write(*b, {{0xB009, 0x06}});  // A0 and A3: register 3
  EXPECT_EQ(chr(*b)[1], 0x60);
  write(*b, {{0xB006, 0x04}});  // A1 and A2: register 3
  EXPECT_EQ(chr(*b)[1], 0x40);
}

TEST(Vrc24, PrgLayoutAndSwap) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
    std::uint64_t prg_kib;
    Writes writes;
    Prg prg;
  };
  const Row rows[] = {
      {"registers", 23, 1, 256, {{0x8000, 3}, {0xA000, 5}}, {3, 5, 30, 31}},
      {"five bits kept", 23, 1, 256, {{0x8000, 0xFF}, {0xA000, 0xE2}}, {31, 2, 30, 31}},
      {"swap", 23, 1, 256, {{0x8000, 3}, {0xA000, 5}, {0x9002, 2}}, {30, 5, 3, 31}},
      {"swap and back", 23, 1, 256, {{0x8000, 3}, {0x9002, 2}, {0x9002, 0}}, {3, 0, 30, 31}},
      {"register index plays no part at $8000", 21, 1, 256, {{0x8006, 7}, {0xA004, 9}}, {7, 9, 30, 31}},
      {"VRC2 has no swap", 22, 0, 256, {{0x8000, 3}, {0x9002, 2}, {0x9001, 2}}, {3, 0, 30, 31}},
      {"VRC2 of mapper 25", 25, 3, 256, {{0x8000, 3}, {0x9002, 2}}, {3, 0, 30, 31}},
      {"banks past the end wrap", 23, 1, 64, {{0x8000, 9}, {0xA000, 31}}, {1, 7, 6, 7}},
      // 8 KiB: the second-last bank is -1 and wraps to offset 0 like the last.
      {"8 KiB", 23, 1, 8, {{0x8000, 3}, {0x9002, 2}}, {0, 0, 0, 0}},
      {"16 KiB", 23, 1, 16, {{0x8000, 1}, {0xA000, 1}}, {1, 1, 0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoardPtr b = kit::board(cart(row.mapper, row.sub, row.prg_kib));
    write(*b, row.writes);
    EXPECT_EQ(prg(*b), row.prg);
  }
}

TEST(Vrc24, ChrRegistersNibblesAndWidths) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
    Writes writes;
    Chr chr;
  };
  const Row rows[] = {
      {"every register", 23, 1,
       {{0xB000, 1}, {0xB002, 2}, {0xC000, 3}, {0xC002, 4}, {0xD000, 5}, {0xD002, 6}, {0xE000, 7}, {0xE002, 8},
        {0xB001, 1}, {0xE003, 0x1F}},
       {0x11, 2, 3, 4, 5, 6, 7, 0x1F8}},
      {"VRC4 keeps 9 bits", 23, 1, {{0xB001, 0x1F}, {0xB000, 0x0F}}, {0x1FF, 0, 0, 0, 0, 0, 0, 0}},
      {"low write keeps the high part", 23, 1, {{0xB001, 0x12}, {0xB000, 0x34}}, {0x124, 0, 0, 0, 0, 0, 0, 0}},
      // A VRC2's high part has 4 bits: every high write clears bit 8.
      {"VRC2 high part is 4 bits", 23, 3, {{0xB001, 0x1F}, {0xB000, 0x0F}}, {0xFF, 0, 0, 0, 0, 0, 0, 0}},
      {"VRC2 of mapper 25", 25, 3, {{0xC002, 0x15}}, {0, 0, 0x50, 0, 0, 0, 0, 0}},
      // Mapper 22 halves: $1F selects bank 15.
      {"mapper 22 halves", 22, 0, {{0xB000, 0x0F}, {0xB002, 0x01}}, {15, 0, 0, 0, 0, 0, 0, 0}},
      {"mapper 22 top", 22, 0, {{0xE001, 0x0F}, {0xE003, 0x0F}}, {0, 0, 0, 0, 0, 0, 0, 127}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoardPtr b = kit::board(cart(row.mapper, row.sub));
    write(*b, row.writes);
    EXPECT_EQ(chr(*b), row.chr);
  }
  // Bank numbers reach past a small CHR and wrap modulo its size.
  BoardPtr small = kit::board(cart(23, 1, 256, 8));
  write(*small, {{0xB000, 0x0B}});
  EXPECT_EQ(chr(*small)[0], 3);
}

TEST(Vrc24, Mirroring) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
    std::uint16_t addr;
    std::uint8_t value;
    std::array<int, 4> pages;
  };
  const Row rows[] = {
      {"VRC4 vertical", 23, 1, 0x9000, 0, {0, 1, 0, 1}},
      {"VRC4 horizontal", 23, 1, 0x9001, 1, {0, 0, 1, 1}},
      {"VRC4 page 0", 23, 1, 0x9000, 2, {0, 0, 0, 0}},
      {"VRC4 page 1", 23, 1, 0x9000, 0xFB, {1, 1, 1, 1}},
      {"VRC4 register 3 does nothing", 23, 1, 0x9003, 0, {0, 0, 1, 1}},
      {"VRC2 bit 0 only", 22, 0, 0x9000, 2, {0, 1, 0, 1}},
      {"VRC2 at any register", 22, 0, 0x9FFF, 0, {0, 1, 0, 1}},
      {"VRC2 register 2 sets mirroring", 25, 3, 0x9001, 0, {0, 1, 0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoardPtr b = kit::board(cart(row.mapper, row.sub));
    EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 0, 1, 1}));
    write(*b, {{row.addr, row.value}});
    EXPECT_EQ(pages(*b), row.pages);
  }
  Cartridge four = cart(23, 1);
  four.info.mirroring = '4';
  BoardPtr b = kit::board(std::move(four));
  write(*b, {{0x9000, 1}});
  EXPECT_EQ(pages(*b), (std::array<int, 4>{-1, -1, -1, -1}));
}

TEST(Vrc24, PrgRamAndTheVrc2Latch) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
    std::uint64_t prg_ram;
    Writes writes;  // before the test bytes are written
    int read6000, read7000;
    bool latch;  // $6000 answers with bits 1-7 open
  };
  const Row rows[] = {
      {"VRC4 RAM off at power-on", 23, 1, 8192, {}, -1, -1, false},
      {"VRC4 RAM on", 23, 1, 8192, {{0x9002, 1}}, 0x5A, 0xA5, false},
      {"VRC4 RAM on then off", 23, 1, 8192, {{0x9002, 1}, {0x9002, 0}}, -1, -1, false},
      {"VRC4 without RAM stays off", 23, 1, 0, {{0x9002, 1}}, -1, -1, false},
      {"VRC2 with RAM is always on", 22, 0, 8192, {}, 0x5A, 0xA5, false},
      {"VRC2 latch", 23, 3, 0, {}, 0x5A & 1, -1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoardPtr b = kit::board(cart(row.mapper, row.sub, 256, 512, row.prg_ram));
    write(*b, row.writes);
    write(*b, {{0x6000, 0x5A}, {0x7000, 0xA5}});
    EXPECT_EQ(cpu(*b, 0x7000), row.read7000);
    auto raw = b->cpu_read(0x6000, 0);
    if (row.latch) {
      ASSERT_TRUE(raw);
      EXPECT_EQ(*raw, 0xFE00 | row.read6000);
    } else {
      EXPECT_EQ(cpu(*b, 0x6000), row.read6000);
    }
  }
  // The latch keeps bit 0 of the last write anywhere in $6000-$6FFF.
  BoardPtr b = kit::board(cart(22, 0, 256, 512, 0));
  write(*b, {{0x6FFF, 0x03}});
  EXPECT_EQ(*b->cpu_read(0x6123, 0), 0xFE01);
  write(*b, {{0x6000, 0x02}});
  EXPECT_EQ(*b->cpu_read(0x6000, 0), 0xFE00);
}

// A VRC2 without PRG-RAM answers $6000-$6FFF with its latch, so its reads
// are not the core's; it offers the core's ROM windows, none at $6000.
TEST(Vrc24, Vrc2WithoutPrgRamOffersItsRomWindows) {
  for (const auto& [mapper, sub] : {std::pair<std::uint16_t, std::uint8_t>{22, 0}, {23, 3}, {25, 3}}) {
    SCOPED_TRACE(std::to_string(mapper) + "/" + std::to_string(sub));
    Cartridge c = cart(mapper, sub, 256, 512, 0);
    for (std::size_t i = 0; i < c.prg.size(); ++i) c.prg[i] = static_cast<std::uint8_t>(kit::hashed(i));
    BoardPtr b = kit::board(std::move(c));
    write(*b, {{0x6000, 0x01}, {0x8000, 5}, {0xA000, 9}});
    EXPECT_FALSE(b->plain_cpu_reads());
    EXPECT_EQ(short_way_kit::offered_windows(*b), 0x1Eu);
  }
}

TEST(Vrc24, IrqLatchControlAndAcknowledgeRegisters) {
  BoardPtr b = kit::board(cart(23, 1));
  VrcIrq& irq = core(b).vrc_irq;
  write(*b, {{0xF000, 0xAE}, {0xF001, 0x5F}});
  EXPECT_EQ(irq.latch, 0xFE);
  write(*b, {{0xF002, 0x07}});
  EXPECT_TRUE(irq.enabled && irq.enabled_after_ack && irq.cycle_mode);
  EXPECT_EQ(irq.counter, 0xFE);
  clock(*b, 2);
  EXPECT_TRUE(b->irq());
  // $F003 sets both index bits on a VRC4 wired to A0/A1: the acknowledge.
  write(*b, {{0xF003, 0}});
  EXPECT_FALSE(b->irq());
  EXPECT_TRUE(irq.enabled);
  // A VRC2 ignores $F000-$FFFF.
  BoardPtr v2 = kit::board(cart(23, 3));
  write(*v2, {{0xF000, 0x0F}, {0xF001, 0x0F}, {0xF002, 0x02}});
  EXPECT_EQ(core(v2).vrc_irq.latch, 0);
  EXPECT_FALSE(core(v2).vrc_irq.enabled);
}

TEST(VrcIrq, ScanlineModeStepsEvery341ThirdsOfACycle) {
  VrcIrq irq;
  irq.latch = 0xFE;
  irq.write_control(0x02);
  EXPECT_EQ(irq.counter, 0xFE);
  // Steps after 114, 114 and 113 cycles: 341/3 on average.
  int cycles = 0;
  std::vector<int> steps;
  std::uint8_t last = irq.counter;
  while (steps.size() < 3) {
    irq.clock();
    ++cycles;
    if (irq.counter != last) {
      steps.push_back(cycles);
      last = irq.counter;
    }
    if (cycles == 227) {
      EXPECT_FALSE(irq.irq);
    }
    if (cycles == 228) {
      EXPECT_TRUE(irq.irq);
    }
  }
  EXPECT_EQ(steps, (std::vector<int>{114, 228, 341}));
  EXPECT_EQ(irq.counter, 0xFF);  // $FE, then $FF->latch $FE with the IRQ, then $FF
  EXPECT_EQ(irq.prescaler, 341);
}

TEST(VrcIrq, CycleModeAndTheEnableBits) {
  struct Row {
    const char* name;
    std::uint8_t control;
    int cycles;
    bool irq;
    std::uint8_t counter;
    std::int32_t prescaler;
  };
  const Row rows[] = {
      {"cycle mode", 0x06, 2, true, 0xFE, 341},
      {"cycle mode one step", 0x06, 1, false, 0xFF, 341},
      {"disabled holds the prescaler", 0x04, 500, false, 0x00, 341},
      {"scanline mode partial", 0x02, 50, false, 0xFE, 341 - 150},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VrcIrq irq;
    irq.latch = 0xFE;
    irq.write_control(row.control);
    for (int i = 0; i < row.cycles; ++i) irq.clock();
    EXPECT_EQ(irq.irq, row.irq);
    EXPECT_EQ(irq.counter, row.counter);
    EXPECT_EQ(irq.prescaler, row.prescaler);
  }
  // A control write restarts the prescaler even with bit 1 clear, and clears
  // the line.
  VrcIrq irq;
  irq.write_control(0x02);
  for (int i = 0; i < 10; ++i) irq.clock();
  irq.irq = true;
  irq.write_control(0x00);
  EXPECT_EQ(irq.prescaler, 341);
  EXPECT_FALSE(irq.irq);
  EXPECT_FALSE(irq.enabled);
  // An acknowledge copies the enable-after-acknowledge bit.
  for (std::uint8_t c : {0x02, 0x03}) {
    VrcIrq a;
    a.write_control(c);
    a.irq = true;
    a.acknowledge();
    EXPECT_FALSE(a.irq);
    EXPECT_EQ(a.enabled, (c & 1) != 0);
  }
  // Any stored prescaler, however small, steps without overflow.
  VrcIrq low;
  low.write_control(0x02);
  low.prescaler = INT32_MIN;
  low.clock();
  EXPECT_EQ(low.counter, 1);
  EXPECT_EQ(low.prescaler, INT32_MIN + 338);
}

TEST(Vrc24, UnwiredSubmappersAreRefused) {
  struct Row {
    std::uint16_t mapper;
    std::uint8_t sub;
  };
  const Row rows[] = {{21, 3}, {21, 15}, {22, 1}, {22, 15}, {23, 4}, {23, 15}, {25, 4}, {25, 9}};
  for (const Row& row : rows) {
    auto r = connector::make_board(cart(row.mapper, row.sub), 12);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "VRC_WIRING has no wiring for (" + std::to_string(row.mapper) + ", " +
                             std::to_string(row.sub) + ")");
    // The factory itself hands such a record back.
    Cartridge c = cart(row.mapper, row.sub);
    FactoryResult back = konami::make_board(row.mapper, c.clone(), 12);
    ASSERT_TRUE(std::holds_alternative<Cartridge>(back));
    EXPECT_EQ(std::get<Cartridge>(back), c);
  }
}

// A run of cycles at once leaves the counter as the cycles one by one do,
// over every mode, the counter's wrap and prescalers a state may hold; and
// as many cycles as cycles_before_change promises leave the line alone.
TEST(VrcIrq, RunsCyclesAtOnceAsOneByOne) {
  const auto key = [](const VrcIrq& i) {
    return std::tuple(i.irq, i.latch, i.counter, i.prescaler, i.enabled, i.enabled_after_ack, i.cycle_mode);
  };
  for (const bool cycle_mode : {false, true}) {
    for (const bool raised : {false, true}) {
      for (const std::uint8_t latch : {0x00, 0x80, 0xFE, 0xFF}) {
        for (const std::uint8_t counter : {0x00, 0xFD, 0xFF}) {
          for (const std::int32_t prescaler : {341, 200, 4, 3, 1, 0, -700}) {
            for (const std::uint64_t n : {0u, 1u, 2u, 3u, 113u, 114u, 340u, 1000u, 70000u}) {
              VrcIrq a;
              a.enabled = true;
              a.cycle_mode = cycle_mode;
              a.irq = raised;
              a.latch = latch;
              a.counter = counter;
              a.prescaler = prescaler;
              VrcIrq b = a;
              const std::uint64_t quiet = a.cycles_before_change();
              a.run(n);
              for (std::uint64_t k = 0; k < n; ++k) {
                b.clock();
                if (k < quiet) {
                  ASSERT_EQ(b.irq, raised) << "cycle " << k << " of " << quiet;
                }
              }
              ASSERT_EQ(key(a), key(b)) << cycle_mode << raised << +latch << " " << +counter << " " << prescaler
                                        << " " << n;
            }
          }
        }
      }
    }
  }
  VrcIrq stopped;
  stopped.counter = 0xFF;
  stopped.run(1000);
  EXPECT_EQ(stopped.counter, 0xFF);
  EXPECT_FALSE(stopped.irq);
}

// ---- record ----

TEST(Vrc24State, RecordFieldsAndDamage) {
  BoardPtr b = make(23, 1);
  LoadContextScope scope(kit::context_of(*b));
  write(*b, {{0x8000, 5}, {0xB001, 0x1F}, {0xF000, 0x0F}, {0xF001, 0x0F}});
  const Bytes saved = b->save_state();
  const std::size_t at = kit::banked_size(*b);
  // VrcIrq: irq, latch, counter, prescaler (i32), three flags.
  EXPECT_EQ(Bytes(saved.begin() + at, saved.begin() + at + 10), (Bytes{0, 0xFF, 0, 0x55, 1, 0, 0, 0, 0, 0}));
  // vrc2, counts_m2, halve_chr, then lines0 = [0] and lines1 = [1].
  EXPECT_EQ(Bytes(saved.begin() + at + 10, saved.begin() + at + 35),
            (Bytes{0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(saved[at + 37], 5);  // prg_registers[0]

  struct Damage {
    const char* name;
    std::size_t offset;  // from the end of the Banked
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty: loads
  };
  const Damage rows[] = {
      {"irq flag 2", 0, {2}, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"latch 255 loads", 1, {255}, ""},
      {"counter 255 loads", 2, {255}, ""},
      {"negative prescaler loads", 3, {0xF6, 0xFF, 0xFF, 0xFF}, ""},
      {"cycle mode flag 3", 9, {3}, "invalid u8 while decoding bool, expected 0 or 1, found 3"},
      {"vrc2 flag 2", 10, {2}, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"wiring line above A15", 21, {16}, "a state with a VRC wiring line above A15"},
      {"huge wiring list", 13, {0, 0, 0, 0, 0, 1, 0, 0}, "io error: unexpected end of file"},
      {"swap flag 2", 39, {2}, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"latch bit 255 loads", 56, {255}, ""},
  };
  BoardPtr target = make(23, 1);
  const Bytes before = target->save_state();
  for (const Damage& d : rows) {
    SCOPED_TRACE(d.name);
    Bytes bad = saved;
    std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(at + d.offset));
    kit::expect_load_outcome(*target, bad, d.error);
  }
  // A negative prescaler is kept as stored.
  Bytes neg = saved;
  neg[at + 3] = 0xF6, neg[at + 4] = 0xFF, neg[at + 5] = 0xFF, neg[at + 6] = 0xFF;
  ASSERT_TRUE(target->load_state(neg));
  EXPECT_EQ(as<Vrc24Board>(target).v.vrc_irq.prescaler, -10);
  // A PRG window outside the PRG is refused.
  Bytes outside = saved;
  // cpu_cycle_ticks, the prg marker, chr_writable, the chr marker, prg_ram,
  // two flags, offset, mask, battery: then prg_offsets.
  const std::size_t prg_offsets = 8 + 1 + 1 + 1 + 8 + b->banked()->prg_ram.size() + 1 + 1 + 8 + 8 + 1;
  outside[prg_offsets + 6] = 0x10;  // offset 2^52
  ASSERT_TRUE(target->load_state(before));
  Status s = target->load_state(outside);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "a state with a PRG window outside PRG memory");
  EXPECT_EQ(target->save_state(), before);
}
