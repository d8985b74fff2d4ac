// The multi-chip boards of mappers 351, 394 and 446: chip selection, the
// outer banks each board lays over its chips' banks, CHR-RAM and PRG-RAM
// moving between chips, and the register lock.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "board_kit.hpp"
#include "cartridge/multiasic.hpp"

using namespace tessaron;
using kit::as;
using kit::chr;
using kit::cpu;
using kit::kHorizontal;
using kit::kVertical;
using kit::pages;
using kit::Prg;
using kit::prg;
using kit::write;

namespace {

BoardPtr make(std::uint16_t mapper, std::uint8_t sub = 0, std::uint64_t prg_kib = 512, std::uint64_t chr_kib = 256,
              std::uint64_t prg_ram = 8192) {
  return kit::make(mapper, sub, prg_kib, chr_kib, prg_ram);
}

}  // namespace

TEST(Techline351, RegistersChooseTheChip) {
  BoardPtr b = make(351);
  auto& t = as<Techline351>(b);
  EXPECT_TRUE(std::holds_alternative<HostMmc3>(t.chip().chip));
  write(*b, {{0x8000, 6}, {0x8001, 5}});
  EXPECT_EQ(prg(*b)[0], 5);

  write(*b, {{0x5000, 3}});
  EXPECT_EQ(t.selected, 3);
  EXPECT_TRUE(std::holds_alternative<HostVrc4>(t.chip().chip));
  write(*b, {{0x8000, 9}});
  EXPECT_EQ(prg(*b)[0], 9);

  write(*b, {{0x5000, 2}});
  EXPECT_TRUE(std::holds_alternative<Mmc1>(t.chip().chip));
  for (unsigned v : {0u, 1u}) {
    write(*b, {{0x5000, static_cast<std::uint8_t>(v)}});
    EXPECT_TRUE(std::holds_alternative<HostMmc3>(t.chip().chip)) << v;
    EXPECT_EQ(prg(*b)[0], 5) << "the MMC3 keeps its registers";
  }
  // $5003 is no register of the board: the chip gets it.
  write(*b, {{0x5003, 0x77}});
  EXPECT_EQ(t.registers, (std::array<std::uint8_t, 3>{1, 0, 0}));
  // A reset clears the registers.
  write(*b, {{0x5000, 3}});
  b->reset(0);
  EXPECT_EQ(t.selected, 0);
}

TEST(Techline351, ChrRamTravelsBetweenChips) {
  BoardPtr b = make(351);
  b->ppu_write(0x0010, 0x5A, 0);
  EXPECT_NE(b->ppu_read(0x0010, 0), 0x5A) << "CHR ROM is read-only";

  write(*b, {{0x5002, 0x01}});
  b->ppu_write(0x0010, 0x5A, 0);
  EXPECT_EQ(b->ppu_read(0x0010, 0), 0x5A);
  write(*b, {{0x5000, 3}});
  EXPECT_EQ(b->ppu_read(0x0010, 0), 0x5A) << "the VRC4 sees the RAM";
  b->ppu_write(0x0011, 0xA5, 0);
  write(*b, {{0x5000, 0}});
  EXPECT_EQ(b->ppu_read(0x0010, 0), 0x5A);
  EXPECT_EQ(b->ppu_read(0x0011, 0), 0xA5);
  // In CHR-RAM mode the CHR ROM follows the PRG in the chips' PRG.
  EXPECT_EQ(as<Techline351>(b).chip().core().prg.size(), (512u + 256u) * 1024);
}

TEST(Techline351, NromModesAndMirroringPort) {
  BoardPtr b = make(351, 0, 512, 512);
  write(*b, {{0x8000, 6}, {0x8001, 3}, {0x5001, 0x18}, {0x5002, 0x10}});
  EXPECT_EQ(prg(*b), (Prg{12, 13, 14, 15})) << "32 KiB bank from $5001 bits 3-7";
  write(*b, {{0x4025, 0x08}});
  EXPECT_EQ(pages(*b), kHorizontal);
  write(*b, {{0x4025, 0x00}});
  EXPECT_EQ(pages(*b), kVertical);
  write(*b, {{0x5002, 0x14}});
  EXPECT_EQ(prg(*b), (Prg{12, 13, 12, 13})) << "16 KiB mode";
  write(*b, {{0x5002, 0x18}});
  EXPECT_EQ(prg(*b), (Prg{12, 12, 12, 12})) << "8 KiB mode";
  // Without bit 4 the chip's bank keeps 5 bits (4 with an inner size).
  write(*b, {{0x5001, 0x40}, {0x5002, 0x00}, {0x8000, 6}, {0x8001, 0x23}});
  EXPECT_EQ(prg(*b)[0], 0x20 | 0x03);
  write(*b, {{0x5002, 0x04}});
  EXPECT_EQ(prg(*b)[0], 0x20 | 0x03);
  write(*b, {{0x8001, 0x1F}});
  EXPECT_EQ(prg(*b)[0], 0x20 | 0x0F);
  // CHR outer bank from $5000 bits 2-7 with a 128 KiB inner size.
  write(*b, {{0x5002, 0x40}, {0x5000, 0x80}, {0x8000, 2}, {0x8001, 0x85}});
  EXPECT_EQ(chr(*b)[4], 0x100 | 0x05);
}

TEST(Hsk007, ModeRegisterChoosesTheChip) {
  BoardPtr b = make(394, 0, 1024, 1024);
  auto& h = as<Hsk007>(b);
  EXPECT_EQ(h.active, 0u);
  // No chip: one 32 KiB bank from outer bits 1-3 and mode bits 0-1.
  write(*b, {{0x500B, 0x0A}, {0x5009, 0x01}});
  EXPECT_FALSE(h.active);
  EXPECT_EQ(prg(*b), (Prg{4 * 13, 4 * 13 + 1, 4 * 13 + 2, 4 * 13 + 3}));  // 8 | 4 | 1
  const Bytes before = b->save_state();
  write(*b, {{0x8000, 6}, {0x8001, 3}, {0xA000, 1}, {0xD000, 2}});
  EXPECT_EQ(b->save_state(), before) << "writes reach no chip";
  EXPECT_EQ(chr(*b)[0], 256) << "CHR block 1 x 256 KiB";
  write(*b, {{0x5009, 0x02}});
  EXPECT_EQ(chr(*b)[0], 512);
}

TEST(Hsk007, JyKeepsFiveBitsTheMmc3Four) {
  BoardPtr b = make(394, 0, 1024, 512);
  write(*b, {{0x500B, 0x00}, {0x5009, 0x08}, {0x8000, 6}, {0x8001, 0x1F}});
  EXPECT_EQ(prg(*b)[0], 15);
  write(*b, {{0x500B, 0x08}});
  EXPECT_EQ(prg(*b)[0], 0x10 | 15);
  write(*b, {{0x500B, 0x10}});
  EXPECT_EQ(prg(*b)[0], 31);
  write(*b, {{0x5009, 0x11}, {0x500B, 0x00}, {0xD000, 2}, {0x8000, 0x1F}});
  EXPECT_TRUE(std::holds_alternative<HostJy>(as<Hsk007>(b).asics[*as<Hsk007>(b).active].chip));
  EXPECT_EQ(prg(*b)[0], 32 | 31);
}

TEST(Mindkids446, FiveThousandChoosesTheChip) {
  struct Row {
    std::uint8_t sub, value;
    int variant;  // -1: none
  };
  const Row rows[] = {{2, 0x09, 0}, {2, 0x05, 1}, {0, 0x05, -1}, {0, 0x01, 1}, {3, 0x01, 3},
                      {1, 0x01, 0}, {1, 0x06, 1}, {3, 0x05, -1}, {2, 0x0D, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.sub) << " " << int(r.value));
    BoardPtr b = make(446, r.sub);
    write(*b, {{0x5000, r.value}});
    auto& m = as<Mindkids446>(b);
    if (r.variant < 0) {
      EXPECT_FALSE(m.asic);
    } else {
      ASSERT_TRUE(m.asic);
      EXPECT_EQ(m.asic->chip.index(), static_cast<std::size_t>(r.variant));
    }
  }
}

TEST(Mindkids446, WithoutAChipAndLocked) {
  BoardPtr b = make(446, 2, 512, 0);
  auto& m = as<Mindkids446>(b);
  EXPECT_EQ(prg(*b), (Prg{0, 1, 62, 63}));
  write(*b, {{0x5001, 0x10}, {0x5002, 0x00}, {0x5004, 0x01}, {0x5006, 0x23}});
  EXPECT_EQ(prg(*b), (Prg{16, 17, 62, 63}));
  EXPECT_EQ(pages(*b), kVertical);
  EXPECT_EQ(b->banked()->chr_offsets[0], 3u * 8192);
  b->ppu_write(0x0005, 0x42, 0);
  EXPECT_EQ(b->ppu_read(0x0005, 0), 0x42);
  write(*b, {{0x5005, 0x04}});
  b->ppu_write(0x0005, 0x43, 0);
  EXPECT_EQ(b->ppu_read(0x0005, 0), 0x42) << "protected";

  write(*b, {{0x5005, 0x00}, {0x5000, 0x89}});
  ASSERT_TRUE(m.asic);
  EXPECT_TRUE(m.locked);
  write(*b, {{0x5003, 0x55}, {0x5001, 0x77}});
  EXPECT_EQ(m.mask, 0);
  EXPECT_EQ(m.outer, 0x10);
  b->reset(0);
  write(*b, {{0x5003, 0x55}});
  EXPECT_EQ(m.mask, 0x55);
}

TEST(Mindkids446, PrgRamSurvivesANewChip) {
  BoardPtr b = make(446, 1);
  write(*b, {{0x5000, 0x01}, {0xA001, 0x80}, {0x6000, 0x42}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x42);
  b->ppu_write(0x0000, 0x99, 0);
  write(*b, {{0x5000, 0x05}});
  ASSERT_TRUE(std::holds_alternative<Mmc1>(as<Mindkids446>(b).asic->chip));
  EXPECT_EQ(cpu(*b, 0x6000), 0x42);
  EXPECT_EQ(b->ppu_read(0x0000, 0), 0x99) << "CHR-RAM moves to the new chip";
}

TEST(Mindkids446, MaskSplitsTheBankBetweenOuterAndChip) {
  BoardPtr b = make(446, 2);
  write(*b, {{0x5001, 0x05}, {0x5003, 0xF0}, {0x5000, 0x09}, {0x8000, 6}, {0x8001, 0x3A}});
  EXPECT_EQ(prg(*b)[0], 0x35);
  // Submapper 1 takes the mask as it is.
  BoardPtr c = make(446, 1);
  write(*c, {{0x5001, 0x05}, {0x5003, 0xF0}, {0x5000, 0x01}, {0x8000, 6}, {0x8001, 0x3A}});
  EXPECT_EQ(prg(*c)[0], 0x0A);
}

// The MMC1 is built as for a PRG cut to 256 KiB: on a larger cartridge its
// CHR register 0 bit 4 does not pick a 256 KiB half, while the outer
// register still reaches all of the PRG.
TEST(Mindkids446, Mmc1KeepsToTheFirst256KiB) {
  // Five serial writes load one MMC1 register.
  const auto serial = [](std::uint16_t addr, std::uint8_t value) {
    kit::Writes w;
    for (int i = 0; i < 5; ++i) w.push_back({addr, static_cast<std::uint8_t>((value >> i) & 1)});
    return w;
  };
  struct Row {
    const char* name;
    kit::Writes outer;  // $5001-$5003 before the chip is built
    std::uint8_t chr0;
    Prg prg;
  };
  const Row rows[] = {
      {"chip bank, chr0 bit 4 clear", {}, 0x00, {10, 11, 30, 31}},
      {"chip bank, chr0 bit 4 set", {}, 0x10, {10, 11, 30, 31}},
      {"outer bits 5-7", {{0x5001, 0x20}, {0x5003, 0xE0}}, 0x10, {42, 43, 62, 63}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(446, 0, 512);
    write(*b, r.outer);
    write(*b, {{0x5000, 0x01}});
    ASSERT_TRUE(std::holds_alternative<Mmc1>(as<Mindkids446>(b).asic->chip));
    write(*b, serial(0xE000, 5));
    write(*b, serial(0xA000, r.chr0));
    EXPECT_EQ(prg(*b), r.prg);
  }
}

TEST(Mindkids446, BatteryGoesThroughTheChip) {
  Cartridge cart = kit::cart(446, 1, 128, 0, 0);
  cart.info.prg_nvram = 8192;
  cart.info.battery = true;
  BoardPtr b = kit::board(std::move(cart));
  const Bytes saved(8192, 0x3C);
  EXPECT_FALSE(b->load_battery(Bytes(100, 0)));
  EXPECT_TRUE(b->load_battery(saved));
  write(*b, {{0x5000, 0x01}, {0xA001, 0x80}});
  EXPECT_EQ(cpu(*b, 0x6001), 0x3C);
  write(*b, {{0x6001, 0x11}});
  auto data = b->battery_data();
  ASSERT_TRUE(data);
  EXPECT_EQ((*data)[1], 0x11);
  // Bytes loaded while a chip decodes reach that chip at once.
  EXPECT_TRUE(b->load_battery(Bytes(8192, 0x5D)));
  EXPECT_EQ(cpu(*b, 0x6001), 0x5D);
}

// The chip's interrupt is the board's: an MMC3 counter reloaded to 0 with
// IRQs on raises the line on the next rise of A12, whichever board holds it.
TEST(MultiChipBoards, TheChipsIrqReachesTheCpu) {
  struct Row {
    std::uint16_t mapper;
    std::uint8_t sub;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> choose;  // the writes that build an MMC3
  };
  const Row rows[] = {{351, 0, {}}, {394, 0, {}}, {446, 1, {{0x5000, 0x01}}}, {446, 2, {{0x5000, 0x09}}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.mapper << " " << int(r.sub));
    BoardPtr b = make(r.mapper, r.sub);
    for (const auto& [addr, value] : r.choose) write(*b, {{addr, value}});
    write(*b, {{0xC000, 0x00}, {0xC001, 0x00}, {0xE001, 0x00}});
    b->ppu_address(0x0000, 0);
    EXPECT_FALSE(b->irq());
    b->ppu_address(0x1000, 1000 * 12);
    EXPECT_TRUE(b->irq());
    write(*b, {{0xE000, 0x00}});
    EXPECT_FALSE(b->irq());
  }
}
