// The address-latch multicarts beyond their bank layouts: locks, solder
// pads and jumpers read through the ROM, open-bus banks, CHR-RAM protection,
// the second chip of 640 KiB boards and console resets.

#include <gtest/gtest.h>

#include "cartridge/multicart_latch.hpp"
#include "fixture.hpp"

using namespace tessaron;
using namespace tessaron::multicart;
using namespace mcfix;
using kit::cpu;
using kit::prg;
using kit::write;

TEST(AddressLatch242, ModesChipsAndProtection) {
  // 227 with battery and submapper 0 selects NROM mode whatever A7 says.
  BoardPtr rpg = with_battery(227, 0, 1024, 0);
  EXPECT_TRUE(kit::as<AddressLatch242>(rpg).rpg);
  write(*rpg, {{0x8008, 0}});  // A7 = 0, A0 = 0: 16 KiB bank 2 mirrored
  EXPECT_EQ(prg(*rpg), prg16m(2));
  EXPECT_TRUE(chr_takes_writes(*rpg));  // protects is off
  // Without battery: UNROM mode while A7 is 0, the second bank the outer
  // bank's first, or its last with A9.
  BoardPtr plain = make(227, 0, 1024, 0);
  write(*plain, {{0x8028, 0}});
  EXPECT_EQ(prg(*plain), prg16(10, 8));
  EXPECT_TRUE(chr_takes_writes(*plain));
  write(*plain, {{0x8228, 0}});
  EXPECT_EQ(prg(*plain), prg16(10, 15));
  // NROM mode write-protects the CHR-RAM of a protecting board; A0 = 1 is
  // 32 KiB, the outer bank of 227 has A8 as its top bit.
  write(*plain, {{0x81AD, 0}});
  EXPECT_EQ(prg(*plain), prg32(21));
  EXPECT_FALSE(chr_takes_writes(*plain));
  // Submapper 2 keeps only the 512 KiB bit of the outer bank at $C000.
  BoardPtr sub2 = make(227, 2, 1024, 0);
  write(*sub2, {{0x8160, 0}});
  EXPECT_EQ(prg(*sub2), prg16(56, 32));

  // A 640 KiB 242 board: the last 128 KiB chip while A10 is 0, the first
  // 512 KiB while it is 1; it starts in the last chip.
  BoardPtr two = make(242, 0, 640, 0);
  EXPECT_EQ(prg(*two), prg16m(32));
  write(*two, {{0x80A4, 0}});  // outer 1, inner 1, NROM
  EXPECT_EQ(prg(*two), prg16m(33));
  write(*two, {{0x84A4, 0}});
  EXPECT_EQ(prg(*two), prg16m(9));

  // Solder pads: A8 on 242 (A10 with submapper 1 on 227) makes reads ignore
  // the low address bits.
  BoardPtr pads = make(242, 0, 256, 0);
  write(*pads, {{0x8184, 0}});
  EXPECT_EQ(cpu(*pads, 0x801F), cpu(*pads, 0x8000));
  EXPECT_EQ(cpu(*pads, 0x8020), 0xEE);
  BoardPtr pads227 = make(227, 1, 256, 0);
  write(*pads227, {{0x8484, 0}});
  EXPECT_EQ(cpu(*pads227, 0x800F), cpu(*pads227, 0x8000));
  EXPECT_EQ(cpu(*pads227, 0x8010), 0xEE);

  // A console reset restores the power-on state.
  plain->reset(0);
  EXPECT_EQ(prg(*plain), prg16m(0));
  EXPECT_TRUE(chr_takes_writes(*plain));
  EXPECT_EQ(kit::pages(*plain), kVertical);
}

TEST(AddressLatch59, LocksUntilResetAndReadsTheJumper) {
  BoardPtr b = make(59);
  write(*b, {{0x8100, 0}});
  EXPECT_EQ(raw(*b, 0x8000), 0xFC00);  // bits 0-1 low, the rest open bus
  write(*b, {{0x8000, 0}, {0x8205, 0}});
  EXPECT_EQ(prg(*b), prg32(0));
  EXPECT_EQ(kit::chr(*b), chr8(5));
  write(*b, {{0x8003, 0}, {0x80F0, 0}});
  EXPECT_EQ(kit::chr(*b), chr8(5));  // locked
  b->reset(0);
  EXPECT_EQ(kit::chr(*b), chr8(5));  // the reset only unlocks
  write(*b, {{0x8003, 0}});
  EXPECT_EQ(kit::chr(*b), chr8(3));
}

TEST(AddressLatchReads, PadsJumpersAndOpenBus) {
  // 519: address bit 6 replaces the low four address bits.
  BoardPtr b519 = make(519);
  write(*b519, {{0x8040, 0}});
  EXPECT_EQ(cpu(*b519, 0x800F), 0);
  EXPECT_EQ(cpu(*b519, 0x8010), 0xEE);
  // 380 submapper 0: A8 does the same until a console reset.
  BoardPtr b380 = make(380, 0, 512, 0);
  write(*b380, {{0x8104, 0}});
  EXPECT_EQ(cpu(*b380, 0x800F), 1 * 2);
  b380->reset(0);
  EXPECT_EQ(cpu(*b380, 0x800F), 0xEE);
  EXPECT_EQ(prg(*b380), prg16(0, 7));
  // 212: bit 7 of a $6000-$7FFF read is the inverse of its A4; the
  // PRG-RAM stays off.
  BoardPtr b212 = make(212);
  write(*b212, {{0x6000, 0x55}});
  EXPECT_EQ(raw(*b212, 0x6000), 0x7080);
  EXPECT_EQ(raw(*b212, 0x7FFF), 0x7000);
  // 225: four bits of RAM at $5800-$5FFF.
  BoardPtr b225 = make(225);
  write(*b225, {{0x5800, 0xFF}, {0x5FFE, 0x3C}});
  EXPECT_EQ(raw(*b225, 0x5800), 0xF00F);
  EXPECT_EQ(raw(*b225, 0x5802), 0xF00C);
  EXPECT_EQ(raw(*b225, 0x5801), 0xF000);
  EXPECT_EQ(raw(*b225, 0x5000), -1);
  // 235: a bank past the ROM leaves $8000-$FFFF undriven until a write
  // selects one inside it; a reset returns to bank 0.
  BoardPtr b235 = make(235);
  write(*b235, {{0x8300, 0}});
  EXPECT_EQ(raw(*b235, 0xC000), -1);
  write(*b235, {{0x8001, 0}});
  EXPECT_EQ(prg(*b235), prg32(1));
  write(*b235, {{0x8300, 0}});
  b235->reset(0);
  EXPECT_EQ(prg(*b235), prg32(0));
  EXPECT_EQ(kit::pages(*b235), kHorizontal);
}

TEST(AddressLatchChr, RamProtection) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
    std::uint16_t addr;
    bool writable;
  };
  const Row rows[] = {
      {"63 A10 protects", 63, 0, 0x8400, false},  {"63 open", 63, 0, 0x8200, true},
      {"63 narrow A9 protects", 63, 1, 0x8200, false}, {"221 inner bit 3", 221, 0, 0xC008, false},
      {"221 open", 221, 0, 0xC007, true},         {"380 A7 protects", 380, 0, 0x8080, false},
      {"380 open", 380, 0, 0x8000, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(r.mapper, r.sub, 256, 0);
    EXPECT_TRUE(chr_takes_writes(*b));
    write(*b, {{r.addr, 0}});
    EXPECT_EQ(chr_takes_writes(*b), r.writable);
  }
  // With CHR ROM nothing takes writes.
  for (std::uint16_t m : {63, 221, 380}) {
    SCOPED_TRACE(m);
    BoardPtr b = make(m);
    write(*b, {{0x8000, 0}});
    EXPECT_FALSE(chr_takes_writes(*b));
  }
  // 61 without CHR ROM leaves the CHR-RAM alone.
  BoardPtr b61 = make(61, 0, 256, 0);
  write(*b61, {{0x8F00, 0}});
  EXPECT_TRUE(chr_takes_writes(*b61));
}
