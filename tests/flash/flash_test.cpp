#include "cartridge/flash.hpp"

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "short_way_kit.hpp"
#include "cartridge/connector.hpp"

using namespace tessaron;
using kit::cpu;
using kit::ppu;

namespace {

Flash chip() {
  Flash f;
  f.unlock_mask = 0x7FFF;
  f.sector_size = 4096;
  f.manufacturer_id = 0xBF;
  f.device_id = 0xB7;
  return f;
}

struct W {
  std::uint64_t offset;
  std::uint8_t value;
};

void run(Flash& f, Bytes& m, std::initializer_list<W> writes) {
  for (const W& w : writes) f.write(m, w.offset, w.value);
}

const std::initializer_list<W> kUnlock = {{0x5555, 0xAA}, {0x2AAA, 0x55}};

BoardPtr unrom512(std::uint8_t sub, bool battery, std::uint8_t flags6 = 0, std::uint64_t prg_kib = 512,
                  std::uint64_t chr_kib = 0) {
  kit::Image s;
  s.mapper = 30;
  s.submapper = sub;
  s.prg_kib = prg_kib;
  s.chr_kib = chr_kib;
  s.flags6 = static_cast<std::uint8_t>(flags6 | (battery ? 2 : 0));
  s.nes2 = sub != 0;
  return kit::board(s);
}

}  // namespace

TEST(Flash, CommandSequences) {
  Bytes m(65536, 0x3C);
  Flash f = chip();
  run(f, m, kUnlock);
  run(f, m, {{0x5555, 0xA0}, {0x0100, 0x12}});
  EXPECT_EQ(m[0x100], 0x10);  // programming only clears bits
  EXPECT_TRUE(f.dirty);
  EXPECT_EQ(f.step, 0);

  f.dirty = false;
  run(f, m, kUnlock);
  run(f, m, {{0x5555, 0x80}});
  run(f, m, kUnlock);
  run(f, m, {{0x1234, 0x30}});
  for (std::size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i], i >= 0x1000 && i < 0x2000 ? 0xFF : i == 0x100 ? 0x10 : 0x3C) << i;
  EXPECT_TRUE(f.dirty);

  // Chip erase needs 5555; elsewhere it does nothing.
  Bytes before = m;
  run(f, m, kUnlock);
  run(f, m, {{0x5555, 0x80}});
  run(f, m, kUnlock);
  run(f, m, {{0x1234, 0x10}});
  EXPECT_EQ(m, before);
  run(f, m, kUnlock);
  run(f, m, {{0x5555, 0x80}});
  run(f, m, kUnlock);
  run(f, m, {{0xD555, 0x10}});  // 5555 under the 0x7FFF mask
  EXPECT_EQ(m, Bytes(65536, 0xFF));

  // The unlock addresses compare under the mask: 0xD555 is 5555 too.
  run(f, m, {{0xD555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}});
  EXPECT_TRUE(f.id_mode);
  run(f, m, {{0x0042, 0xF0}});
  EXPECT_FALSE(f.id_mode);
}

TEST(Flash, WrongStepsReturnToIdle) {
  Bytes m(32768, 0xFF);
  Flash f = chip();
  run(f, m, {{0x5555, 0xAA}, {0x2AAB, 0x55}});  // wrong address
  EXPECT_EQ(f.step, 0);
  run(f, m, {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x77}});  // wrong command
  EXPECT_EQ(f.step, 0);
  run(f, m, {{0x5555, 0xAA}, {0x5555, 0xAA}});  // a second AA is not 55
  EXPECT_EQ(f.step, 0);
  run(f, m, {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {0x0000, 0x00}});
  EXPECT_EQ(m[0], 0x00);
  // Writes past the end of the memory change nothing.
  run(f, m, {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {99999, 0x00}});
  run(f, m, {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {99999, 0x30}});
  EXPECT_EQ(m.size(), 32768u);
}

TEST(Flash, UnRom512BankRegisterAndConflicts) {
  // Submapper 0 without battery has bus conflicts: 0xFF & 0x21 selects PRG
  // bank 1 and CHR bank 1.
  kit::Image s;
  s.mapper = 30;
  s.prg_kib = 64;
  s.chr_kib = 0;
  s.nes2 = false;
  Cartridge c = kit::parsed(s);
  c.prg[0] = 0x21;
  auto r = connector::make_board(std::move(c), 12);
  ASSERT_TRUE(r.ok());
  Board& b = **r;
  auto& u = dynamic_cast<UnRom512&>(b);
  EXPECT_TRUE(u.bus_conflicts);
  EXPECT_FALSE(u.flashable);
  EXPECT_EQ(u.banked()->chr.size(), 32768u);
  EXPECT_EQ(cpu(b, 0xC000), 6);  // last 16 KiB
  b.cpu_write(0x8000, 0xFF, 0);
  EXPECT_EQ(u.latch, 0x21);
  EXPECT_EQ(cpu(b, 0x8000), 2);
  EXPECT_EQ(u.banked()->chr_offsets[0], 8192u);
}

TEST(Flash, UnRom512FlashesWithBattery) {
  auto b = unrom512(0, true);
  auto& u = dynamic_cast<UnRom512&>(*b);
  EXPECT_TRUE(u.flashable);
  EXPECT_FALSE(u.bus_conflicts);
  b->cpu_write(0x8000, 0x03, 0);  // below $C000 goes to the flash only
  EXPECT_EQ(cpu(*b, 0x8000), 0);
  b->cpu_write(0xC000, 0x03, 0);
  EXPECT_EQ(cpu(*b, 0x8000), 6);

  // Unlock through the banked window: $9555 with bank 1, $AAAA with bank 0.
  auto step = [&](std::uint8_t bank, std::uint16_t addr, std::uint8_t v) {
    b->cpu_write(0xC000, bank, 0);
    b->cpu_write(addr, v, 0);
  };
  step(1, 0x9555, 0xAA);
  step(0, 0xAAAA, 0x55);
  step(1, 0x9555, 0x90);
  EXPECT_TRUE(u.flash.id_mode);
  b->cpu_write(0xC000, 0, 0);
  EXPECT_EQ(cpu(*b, 0x8000), 0xBF);
  EXPECT_EQ(cpu(*b, 0x8001), 0xB7);
  EXPECT_EQ(cpu(*b, 0x8002), 0);
  b->cpu_write(0x8000, 0xF0, 0);
  EXPECT_EQ(cpu(*b, 0x8000), 0);

  step(1, 0x9555, 0xAA);
  step(0, 0xAAAA, 0x55);
  step(1, 0x9555, 0xA0);
  step(5, 0x8010, 0xF0);  // program bank 5 byte 0x10: 10 & 0xF0 = 0
  EXPECT_EQ(u.banked()->prg[5 * 16384 + 0x10], 0x00);
  EXPECT_TRUE(u.flash.dirty);

  ASSERT_TRUE(b->battery_data().has_value());
  EXPECT_EQ(b->battery_data()->size(), 524288u);
  EXPECT_FALSE(b->load_battery(Bytes(524287, 0)));
  EXPECT_TRUE(b->load_battery(Bytes(524288, 0x5A)));
  EXPECT_EQ(u.banked()->prg[0], 0x5A);

  // A write to $8000-$BFFF never changes the banks.
  auto nb = unrom512(0, false);
  EXPECT_FALSE(nb->battery_data().has_value());
  EXPECT_FALSE(nb->load_battery(Bytes(524288, 0)));
}

// The windows the short way reads from hold what cpu_read gives as the
// flash takes its commands: in the identification mode every window but
// the one over the flash's first offsets, where the IDs answer; the
// programmed and erased bytes, and a battery load, in place.
TEST(Flash, UnRom512DirectReadWindowsReadAsTheBoard) {
  auto b = unrom512(0, true);
  auto step = [&](std::uint8_t bank, std::uint16_t addr, std::uint8_t v) {
    b->cpu_write(0xC000, bank, 0);
    b->cpu_write(addr, v, 0);
  };
  const auto command = [&](std::uint8_t code) {
    step(1, 0x9555, 0xAA);
    step(0, 0xAAAA, 0x55);
    step(1, 0x9555, code);
  };
  EXPECT_EQ(short_way_kit::offered_windows(*b), 0x1Fu);
  command(0x90);
  b->cpu_write(0xC000, 0, 0);
  EXPECT_EQ(short_way_kit::offered_windows(*b), 0x1Du) << "the IDs at $8000";
  b->cpu_write(0xC000, 1, 0);
  EXPECT_EQ(short_way_kit::offered_windows(*b), 0x1Fu) << "the IDs in no window";
  b->cpu_write(0x8000, 0xF0, 0);
  b->cpu_write(0xC000, 0, 0);
  EXPECT_EQ(short_way_kit::offered_windows(*b), 0x1Fu) << "the IDs left";
  command(0xA0);
  step(0, 0x8010, 0x0F);
  EXPECT_EQ(short_way_kit::offered_windows(*b), 0x1Fu) << "a byte programmed";
  command(0x80);
  step(1, 0x9555, 0xAA);
  step(0, 0xAAAA, 0x55);
  step(0, 0x8000, 0x30);
  EXPECT_EQ(cpu(*b, 0x8010), 0xFF);
  EXPECT_EQ(short_way_kit::offered_windows(*b), 0x1Fu) << "a sector erased";
  ASSERT_TRUE(b->load_battery(Bytes(524288, 0x5A)));
  EXPECT_EQ(short_way_kit::offered_windows(*b), 0x1Fu) << "a battery load";
}

TEST(Flash, UnRom512Nametables) {
  // Four-screen and vertical bits: cartridge nametables in the last 8 KiB of CHR-RAM.
  auto b = unrom512(0, false, 0x09);
  auto& u = dynamic_cast<UnRom512&>(*b);
  EXPECT_TRUE(u.cart_vram);
  EXPECT_FALSE(u.banked()->four_screen);
  EXPECT_FALSE(b->nametable(0x2000).has_value());
  b->ppu_write(0x2000, 0x11, 0);
  b->ppu_write(0x2400, 0x22, 0);
  EXPECT_EQ(ppu(*b, 0x2000), 0x11);
  EXPECT_EQ(ppu(*b, 0x2400), 0x22);
  EXPECT_EQ(u.banked()->chr[24576], 0x11);
  EXPECT_EQ(u.banked()->chr[24576 + 0x400], 0x22);

  // Four-screen bit alone: one-screen switched by bit 7.
  auto one = unrom512(0, true, 0x08);
  EXPECT_TRUE(dynamic_cast<UnRom512&>(*one).one_screen);
  EXPECT_EQ(one->nametable(0x2C00), 0);
  one->cpu_write(0xC000, 0x80, 0);
  EXPECT_EQ(one->nametable(0x2000), 1);

  // Submapper 3: bit 7 picks horizontal or vertical.
  auto s3 = unrom512(3, false, 0x09);
  auto& m3 = dynamic_cast<UnRom512&>(*s3);
  EXPECT_FALSE(m3.cart_vram);
  EXPECT_EQ(m3.banked()->mirroring, Mirroring::Horizontal);
  s3->cpu_write(0xFFFF, 0x80, 0);  // no conflicts on submapper 3
  EXPECT_EQ(m3.banked()->mirroring, Mirroring::Vertical);

  // Cartridge nametables with less than 8 KiB of CHR stay inside it.
  Cartridge tiny = kit::filled(32768, 1024);
  tiny.header = Bytes(16, 0);
  tiny.header[6] = 0x09;
  tiny.info.mapper = 30;
  auto t = connector::make_board(std::move(tiny), 12);
  ASSERT_TRUE(t.ok());
  for (std::uint32_t a = 0x2000; a < 0x3F00; ++a) {
    (*t)->ppu_write(static_cast<std::uint16_t>(a), 0x44, 0);
    (void)(*t)->ppu_read(static_cast<std::uint16_t>(a), 0);
  }
  EXPECT_EQ((*t)->ppu_read(0x2000, 0), 0x44);
  EXPECT_FALSE((*t)->ppu_read(0x2400, 0).has_value());
}
