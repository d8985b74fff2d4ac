// The UNROM 512 state record: size, round trip, a restored board continuing
// like the original, cut records refused, the flash chip's fields, and the
// flash written after a load.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/flash.hpp"

using namespace tessaron;

namespace {

Cartridge cart(std::uint64_t prg, CartridgeInfo info = {}) {
  Cartridge c = kit::filled(prg, 0, info);
  c.info.mapper = 30;
  return c;
}

}  // namespace

TEST(FlashState, RoundTripAndContinuation) {
  CartridgeInfo ram;
  ram.prg_ram = 8192;
  const Cartridge c = cart(131072, ram);
  {
    auto b = kit::board(c.clone());
    LoadContextScope scope(kit::context_of(*b));
    for (std::uint16_t a : {0x5000, 0x6502, 0x7FFD, 0x7FFE, 0x8000, 0x9FFF, 0xC000, 0xFFFF})
      b->cpu_write(a, static_cast<std::uint8_t>(a >> 3), 0);
    b->ppu_write(0x0123, 0x45, 0);
    EXPECT_EQ(b->save_state().size(), kit::core_size(*b, true, false) + 27);
  }
  kit::check_record({"unrom 512", [&c] { return kit::board(c.clone()); }, 27});
}

TEST(FlashState, RecordLayoutAndDamage) {
  // A fresh flash record: IDs, mask 0x7FFF, sector 4096, idle.
  const Bytes s = kit::board(cart(32768))->save_state();
  EXPECT_EQ(Bytes(s.end() - 21, s.end()),
            (Bytes{0xBF, 0xB7, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // A flash sector size that is not a power of two.
  const Cartridge u = cart(65536);
  auto flash = kit::board(u.clone());
  auto damaged = kit::board(u.clone());
  dynamic_cast<UnRom512&>(*damaged).flash.sector_size = 3000;
  EXPECT_EQ(flash->load_state(damaged->save_state()).error(), "a state with a flash sector of 3000 bytes");
}

TEST(FlashState, AcrossALoad) {
  CartridgeInfo battery;
  battery.battery = true;
  const Cartridge c = cart(65536, battery);
  LoadContextScope scope(LoadContext{c.clone()});
  auto b = kit::board(c.clone());
  auto& u = dynamic_cast<UnRom512&>(*b);
  ASSERT_TRUE(u.flashable);
  // Unwritten flash is the marker.
  EXPECT_EQ(b->save_state()[8], 0);

  b->cpu_write(0xC000, 1, 0);
  b->cpu_write(0x9555, 0xAA, 0);
  b->cpu_write(0xC000, 0, 0);
  b->cpu_write(0xAAAA, 0x55, 0);
  const Bytes mid = b->save_state();  // saved after AA 55: step 2

  auto other = kit::board(c.clone());
  ASSERT_TRUE(other->load_state(mid).ok());
  auto& o = dynamic_cast<UnRom512&>(*other);
  EXPECT_EQ(o.flash.step, 2);
  other->cpu_write(0xC000, 1, 0);
  other->cpu_write(0x9555, 0xA0, 0);
  other->cpu_write(0xC000, 2, 0);
  other->cpu_write(0x8000, 0x00, 0);
  EXPECT_EQ(o.banked()->prg[32768], 0);
  EXPECT_TRUE(o.flash.dirty);
  const Bytes after = other->save_state();
  EXPECT_EQ(after[8], 1);  // the whole PRG now
  EXPECT_EQ(after.size(), kit::core_size(o, false, false) + 27);
}
