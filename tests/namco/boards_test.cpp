// The Namco boards on bank-numbered images: the 108 family's register pair
// and CHR arrangements, mapper 210's two wirings, and the 163's banks, ROM
// nametables, chip RAM port, IRQ counter, PRG-RAM protection, wavetable
// sound and battery data.

#include <gtest/gtest.h>

#include <cmath>

#include "board_kit.hpp"
#include "cartridge/namco.hpp"

using namespace tessaron;
using kit::chr;
using kit::clock;
using kit::cpu;
using kit::pages;
using kit::prg;
using kit::write;

namespace {

// With battery set, the RAM size goes to info.prg_nvram and kit::cart gets 0, so the RAM is either
// volatile or battery-backed, not both.
BoardPtr make(std::uint16_t mapper, std::uint8_t sub = 0, std::uint64_t prg_kib = 128, std::uint64_t chr_kib = 256,
              std::uint64_t ram = 8192, bool battery = false) {
  Cartridge c = kit::cart(mapper, sub, prg_kib, chr_kib, battery ? 0 : ram);
  if (battery) {
    c.info.prg_nvram = ram;
    c.info.battery = true;
  }
  return kit::board(std::move(c));
}

using A4 = std::array<int, 4>;
using A8 = std::array<int, 8>;

// R0-R7 through the even/odd pair.
void registers(Board& b, std::array<std::uint8_t, 8> r) {
  // The index goes to $8000 before the value goes to $8001, because the data port fills whichever
  // register was selected last. Afterwards R7 is still selected.
  for (std::uint8_t i = 0; i < 8; ++i) write(b, {{0x8000, i}, {0x8001, r[i]}});
}

}  // namespace

TEST(NamcoFactory, BuildsEachBoard) {
  struct Row {
    std::uint16_t mapper;
    Namco108Kind kind;
    bool one_screen;
  };
  for (const Row& r : {Row{76, Namco108Kind::Mapper76, false}, Row{88, Namco108Kind::Mapper88, false},
                       Row{95, Namco108Kind::Mapper95, false}, Row{154, Namco108Kind::Mapper88, true},
                       Row{206, Namco108Kind::Mapper206, false}}) {
    BoardPtr b = make(r.mapper);
    auto* n = dynamic_cast<Namco108*>(b.get());
    ASSERT_NE(n, nullptr) << r.mapper;
    EXPECT_EQ(n->kind, r.kind);
    EXPECT_EQ(n->one_screen, r.one_screen);
    EXPECT_EQ(cpu(*b, 0x6000), -1);  // no PRG-RAM on these boards
  }
  EXPECT_NE(dynamic_cast<Namco163*>(make(19).get()), nullptr);
  EXPECT_NE(dynamic_cast<Namco210*>(make(210).get()), nullptr);
  EXPECT_TRUE(std::holds_alternative<Cartridge>(namco::make_board(4, kit::cart(4, 0, 256, 256), 12)));
}

TEST(Namco108, BankLayoutsByKind) {
  struct Row {
    std::uint16_t mapper;
    std::uint64_t chr_kib;
    A8 chr;
  };
  // R0 and R1 pick pairs of 1 KiB banks with bit 0 dropped, so 0x0B gives 10 and 11. R5 = 0x7F
  // keeps six bits and gives 63. R7 = 0x15 is 21, which wraps to 5 among the 16 banks of a 128 KiB
  // PRG image.
  const std::array<std::uint8_t, 8> r = {0x0B, 0x06, 20, 21, 22, 0x7F, 3, 0x15};
  // Mappers 88 and 154 set bit 6 for R2 to R5, so 20 becomes 84; on a 64 KiB image, with its 64
  // banks, 84 wraps back to 20. Mapper 76 treats R2 to R5 as 2 KiB banks, 20 giving 40 and 41, and
  // the values of R0 and R1 show up nowhere.
  for (const Row& row : {Row{206, 256, {10, 11, 6, 7, 20, 21, 22, 63}}, Row{95, 256, {10, 11, 6, 7, 20, 21, 22, 63}},
                         Row{88, 256, {10, 11, 6, 7, 84, 85, 86, 127}}, Row{154, 256, {10, 11, 6, 7, 84, 85, 86, 127}},
                         Row{88, 64, {10, 11, 6, 7, 20, 21, 22, 63}},
                         Row{76, 256, {40, 41, 42, 43, 44, 45, 126, 127}}}) {
    SCOPED_TRACE(row.mapper);
    BoardPtr b = make(row.mapper, 0, 128, row.chr_kib);
    EXPECT_EQ(prg(*b), (A4{0, 0, 14, 15}));
    registers(*b, r);
    EXPECT_EQ(chr(*b), row.chr);
    EXPECT_EQ(prg(*b), (A4{3, 5, 14, 15}));
    // Writes above $9FFF change no bank.
    write(*b, {{0xA000, 6}, {0xA001, 9}, {0xE001, 9}});
    EXPECT_EQ(prg(*b), (A4{3, 5, 14, 15}));
  }
  // Submapper 1 ignores R6 and R7.
  BoardPtr u = make(206, 1);
  registers(*u, r);
  EXPECT_EQ(prg(*u), (A4{0, 1, 2, 3}));
  // An odd write before any even one fills R0.
  BoardPtr o = make(206);
  write(*o, {{0x8001, 0x08}});
  EXPECT_EQ(dynamic_cast<Namco108&>(*o).registers[0], 0x08);
  EXPECT_EQ(chr(*o)[0], 8);
  // With 8 KiB of PRG the fixed banks wrap to bank 0.
  BoardPtr small = make(206, 0, 8, 8);
  EXPECT_EQ(prg(*small), (A4{0, 0, 0, 0}));
}

// Mapper 154 takes one page for all four nametables from bit 6 of the written value, at $C000 as
// well as at $8000. Mapper 95 uses bit 5 of two CHR registers: R0 sets the upper two nametables
// and R1 the lower two.
TEST(Namco108, Nametables) {
  BoardPtr m154 = make(154);
  EXPECT_EQ(pages(*m154), (A4{0, 0, 0, 0}));
  write(*m154, {{0xC000, 0x40}});
  EXPECT_EQ(pages(*m154), (A4{1, 1, 1, 1}));
  write(*m154, {{0x8000, 0x00}});
  EXPECT_EQ(pages(*m154), (A4{0, 0, 0, 0}));
  BoardPtr m95 = make(95);
  write(*m95, {{0x8000, 0}, {0x8001, 0x20}});
  EXPECT_EQ(pages(*m95), (A4{1, 1, 0, 0}));
  write(*m95, {{0x8000, 1}, {0x8001, 0x20}, {0x8000, 0}, {0x8001, 0x00}});
  EXPECT_EQ(pages(*m95), (A4{0, 0, 1, 1}));
  BoardPtr m206 = make(206);  // the header's horizontal mirroring
  write(*m206, {{0xC000, 0x40}});
  EXPECT_EQ(pages(*m206), (A4{0, 0, 1, 1}));
}

TEST(Namco210, RamEnableOrMirroring) {
  struct Row {
    std::uint8_t sub;
    bool battery;
    bool mirroring_control;
  };
  // Submapper 0 is settled by the battery: with one the board has the RAM enable, without one the
  // mirroring control. Submapper 2 keeps the mirroring control even with a battery.
  for (const Row& r : {Row{0, true, false}, Row{0, false, true}, Row{1, false, false}, Row{2, true, true}}) {
    SCOPED_TRACE(int(r.sub) * 10 + r.battery);
    BoardPtr b = make(210, r.sub, 256, 256, 8192, r.battery);
    EXPECT_EQ(dynamic_cast<Namco210&>(*b).mirroring_control, r.mirroring_control);
    EXPECT_EQ(prg(*b), (A4{0, 0, 0, 31}));
    EXPECT_EQ(cpu(*b, 0x6000), -1);
    // The 0x45 at $E000 carries two things: its low bits pick PRG bank 5, and its top two bits,
    // 01, pick pages 0, 1, 0, 1 where the board controls mirroring. The other wiring stays on the
    // header's horizontal pages.
    write(*b, {{0x8000, 1}, {0x8800, 2}, {0x9000, 3}, {0x9800, 4}, {0xA000, 5}, {0xA800, 6}, {0xB000, 7},
               {0xB800, 8}, {0xE000, 0x45}, {0xE800, 6}, {0xF000, 7}, {0xF800, 9}});
    EXPECT_EQ(chr(*b), (A8{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(prg(*b), (A4{5, 6, 7, 31}));
    EXPECT_EQ(pages(*b), (r.mirroring_control ? A4{0, 1, 0, 1} : A4{0, 0, 1, 1}));
    write(*b, {{0xC000, 1}, {0x6000, 0x77}});
    EXPECT_EQ(cpu(*b, 0x6000), r.mirroring_control ? -1 : 0x77);
    if (r.mirroring_control) {
      for (auto [v, p] : {std::pair<std::uint8_t, A4>{0x00, {0, 0, 0, 0}}, {0x80, {1, 1, 1, 1}}, {0xC0, {0, 0, 1, 1}}}) {
        write(*b, {{0xE000, v}});
        EXPECT_EQ(pages(*b), p);
      }
    }
  }
}

TEST(Namco163, BanksAndNametables) {
  BoardPtr b = make(19, 0, 256, 256);
  EXPECT_TRUE(b->wants_cpu_clock());
  EXPECT_EQ(prg(*b), (A4{0, 0, 0, 31}));
  EXPECT_EQ(pages(*b), (A4{0, 1, 0, 1}));
  write(*b, {{0x8000, 9}, {0x8800, 8}, {0x9000, 7}, {0x9800, 6}, {0xA000, 5}, {0xA800, 4}, {0xB000, 3},
             {0xBFFF, 0x42}, {0xE000, 0x05}, {0xE800, 0x46}, {0xF7FF, 0x47}});
  EXPECT_EQ(chr(*b), (A8{9, 8, 7, 6, 5, 4, 3, 0x42}));
  EXPECT_EQ(prg(*b), (A4{5, 6, 7, 31}));
  // The two values from 0xE0 up pick console pages by bit 0: 0xE0 is page 0 and 0xFF page 1. The
  // lower two map a CHR ROM bank as the nametable, shown as -1, and the byte read there is the
  // bank's own number.
  write(*b, {{0xC000, 0x10}, {0xC800, 0xE0}, {0xD000, 0xFF}, {0xD800, 0xDF}});
  EXPECT_EQ(pages(*b), (A4{-1, 0, 1, -1}));
  EXPECT_EQ(*b->ppu_read(0x2000, 0), 0x10);
  EXPECT_EQ(*b->ppu_read(0x2C00, 0), 0xDF);
  b->ppu_write(0x2000, 0x99, 0);  // ROM nametables take no writes
  EXPECT_EQ(*b->ppu_read(0x2000, 0), 0x10);
}

TEST(Namco163, ChipRamPortAndIrq) {
  BoardPtr b = make(19);
  // Bit 7 of $F800 turns auto-increment on and the low seven bits are the address: 0xAA lands at
  // $7E, 0xBB at $7F and 0xCC at $00. The last write returns to $7E so that the reads start there.
  write(*b, {{0xF800, 0xFE}, {0x4800, 0xAA}, {0x4FFF, 0xBB}, {0x4800, 0xCC}, {0xF800, 0xFE}});
  EXPECT_EQ(cpu(*b, 0x4800), 0xAA);
  EXPECT_EQ(cpu(*b, 0x4800), 0xBB);
  EXPECT_EQ(cpu(*b, 0x4800), 0xCC);  // wrapped from $7F to $00
  write(*b, {{0xF800, 0x7E}});      // no auto-increment
  EXPECT_EQ(cpu(*b, 0x4800), 0xAA);
  EXPECT_EQ(cpu(*b, 0x4800), 0xAA);

  // $5000 is the low byte; $5800 holds the high seven bits, with the enable in bit 7. This makes
  // 0x7FFE, so one clock reaches 0x7FFF, where the counter raises the IRQ and stops.
  write(*b, {{0x5000, 0xFE}, {0x5800, 0xFF}});
  EXPECT_EQ(cpu(*b, 0x5000), 0xFE);
  EXPECT_EQ(cpu(*b, 0x5800), 0xFF);
  clock(*b, 1);
  EXPECT_TRUE(b->irq());
  clock(*b, 10);
  EXPECT_EQ(dynamic_cast<Namco163&>(*b).counter, 0x7FFF);
  write(*b, {{0x5000, 0xFF}});  // acknowledge; at $7FFF it stays quiet
  EXPECT_FALSE(b->irq());
  clock(*b, 10);
  EXPECT_FALSE(b->irq());
  write(*b, {{0x5800, 0x7F}, {0x5000, 0x00}});
  clock(*b, 100);
  EXPECT_EQ(cpu(*b, 0x5800), 0x7F);  // disabled: no counting
  EXPECT_EQ(cpu(*b, 0x5000), 0x00);
}

TEST(Namco163, PrgRamProtection) {
  struct Row {
    std::uint8_t protect;
    std::array<bool, 4> writable;
  };
  // The high nibble must be 4 for a write to land. Then each low bit locks one 2 KiB quarter: 0x45
  // has bits 0 and 2 set, which locks the quarters at $6000 and $7000. A refused write leaves the
  // 0 that was there.
  for (const Row& r : {Row{0x40, {true, true, true, true}}, Row{0x4F, {false, false, false, false}},
                       Row{0x45, {false, true, false, true}}, Row{0x30, {false, false, false, false}},
                       Row{0xC0, {false, false, false, false}}}) {
    BoardPtr b = make(19);
    write(*b, {{0xF800, r.protect}});
    for (unsigned k = 0; k < 4; ++k) {
      const auto a = static_cast<std::uint16_t>(0x6000 + k * 0x800 + 3);
      b->cpu_write(a, 0x5A, 0);
      EXPECT_EQ(cpu(*b, a), r.writable[k] ? 0x5A : 0) << int(r.protect) << " " << k;
    }
  }
}

TEST(Namco163, WavetableSound) {
  BoardPtr b = make(19);
  auto& n = dynamic_cast<Namco163&>(*b);
  EXPECT_TRUE(b->has_expansion_audio());
  const double g = n.gain;
  EXPECT_DOUBLE_EQ(g, std::pow(10.0, 18.0 / 20.0) * 0.14937681761528873 / 225.0);
  // Samples 1, 2, 3, 4 at wave start 0; channel 7 steps one sample per
  // update through a 4-sample wave (L = 63) at volume 15; one channel.
  write(*b, {{0xF800, 0x80}, {0x4800, 0x21}, {0x4800, 0x43}, {0xF800, 0xF8}, {0x4800, 0x00}, {0x4800, 0x00},
             {0x4800, 0x00}, {0x4800, 0x00}, {0x4800, 0xFD}, {0x4800, 0x00}, {0x4800, 0x00}, {0x4800, 0x0F}});
  // Low nibbles play first, so 0x21, 0x43 are samples 1, 2, 3, 4. Channel 7's eight bytes start at
  // $78: 0xFD there gives a length of 256 - 4 * 63 = 4 samples and a frequency of 0x10000, one
  // sample per update. The phase steps before the output, so 2 comes first, and as samples are
  // centred on 8 it gives (2 - 8) * 15 = -90 times the gain.
  const int expected[] = {2, 3, 4, 1, 2};
  for (int s : expected) {
    clock(*b, 14);
    EXPECT_EQ(n.channel, 7u);
    clock(*b, 1);
    EXPECT_DOUBLE_EQ(b->audio_sample(), g * (s - 8) * 15);
  }
  // Eight channels: 7, 6, ..., 0, then 7 again, one every 15 cycles.
  write(*b, {{0xF800, 0x7F}, {0x4800, 0x7F}});
  for (int c = 7; c >= 0; --c) {
    EXPECT_EQ(n.channel, static_cast<std::uint64_t>(c));
    clock(*b, 15);
  }
  EXPECT_EQ(n.channel, 7u);
  // $E000 bit 6 silences at once; nothing advances while off.
  write(*b, {{0xF800, 0x7F}, {0x4800, 0x0F}});
  clock(*b, 15);
  ASSERT_NE(b->audio_sample(), 0.0);
  const auto ram = n.chip_ram;
  write(*b, {{0xE000, 0x40}});
  EXPECT_EQ(b->audio_sample(), 0.0);
  clock(*b, 300);
  EXPECT_EQ(b->audio_sample(), 0.0);
  EXPECT_EQ(n.chip_ram, ram);
  write(*b, {{0xE000, 0x00}});
  clock(*b, 15);
  EXPECT_NE(b->audio_sample(), 0.0);
  for (std::uint8_t sub : {0, 1, 2, 3, 4, 5, 6}) {
    BoardPtr s = make(19, sub);
    EXPECT_EQ(s->has_expansion_audio(), sub == 0 || sub == 3 || sub == 4 || sub == 5) << int(sub);
  }
  EXPECT_DOUBLE_EQ(namco::namco163_gain(1), 0.14937681761528873 / 225.0);
}

TEST(Namco163, BatteryHoldsPrgRamAndChipRam) {
  BoardPtr b = make(19, 0, 128, 128, 8192, true);
  // $F800 is both the PRG-RAM protection and the chip RAM address, so 0x40 has to stand while
  // $6000 is written, and 0x85 then points the port at chip byte 5.
  write(*b, {{0xF800, 0x40}, {0x6000, 0x12}, {0xF800, 0x85}, {0x4800, 0x34}});
  auto data = b->battery_data();
  ASSERT_TRUE(data);
  ASSERT_EQ(data->size(), 8192u + 128u);
  EXPECT_EQ((*data)[0], 0x12);
  EXPECT_EQ((*data)[8192 + 5], 0x34);
  Bytes host(8192 + 128, 0);
  host[1] = 0x56;
  host[8192 + 127] = 0x78;
  EXPECT_FALSE(b->load_battery(ByteView(host.data(), 8192)));
  EXPECT_EQ(cpu(*b, 0x6000), 0x12);
  EXPECT_TRUE(b->load_battery(host));
  EXPECT_EQ(cpu(*b, 0x6001), 0x56);
  EXPECT_EQ(dynamic_cast<Namco163&>(*b).chip_ram[127], 0x78);
  BoardPtr plain = make(19);
  EXPECT_FALSE(plain->battery_data());
  EXPECT_FALSE(plain->load_battery(host));
}

TEST(NamcoBoards, EmptyImagesDoNotStop) {
  // With zero-length PRG and CHR there is no bank count to wrap by, and an integer remainder by
  // zero is undefined. Nothing is expected of the reads; the test passes if the traffic runs to
  // its end.
  for (std::uint16_t m : namco::kMappers) {
    Cartridge c = kit::cart(m, 0, 0, 0);
    c.chr.clear();
    BoardPtr b = kit::board(std::move(c));
    kit::Traffic(1, {.as_the_console = false}).run(*b, 500);
  }
}
