// The state records of the discrete-logic boards: sizes with both ROMs as
// markers, round trips, a restored board continuing like the original, cut
// records refused, and the bytes of their own fields.

#include <gtest/gtest.h>

#include "board_kit.hpp"

using namespace tessaron;

namespace {

// `prg` bytes of PRG, CHR ROM of `chr` bytes (none: CHR-RAM), `prg_ram`
// bytes of PRG-RAM.
Cartridge cart(std::uint16_t mapper, std::uint8_t sub, std::uint64_t chr, std::uint64_t prg = 131072,
               std::uint64_t prg_ram = 8192) {
  CartridgeInfo ram;
  ram.prg_ram = prg_ram;
  Cartridge c = kit::filled(prg, chr, ram);
  c.info.mapper = mapper;
  c.info.submapper = sub;
  return c;
}

}  // namespace

TEST(DiscreteState, EveryBoardType) {
  struct Case {
    std::uint16_t mapper;
    std::uint8_t sub;
    std::uint64_t chr;
    std::uint64_t extra;  // record bytes after the core
  };
  const Case cases[] = {{0, 0, 8192, 0},     {2, 2, 0, 1},      {517, 0, 0, 1},    {3, 2, 32768, 1},
                        {7, 0, 0, 10},       {470, 0, 0, 18},   {13, 0, 0, 0},     {34, 0, 8192, 0},
                        {34, 1, 16384, 0},   {66, 0, 32768, 0}, {87, 0, 32768, 0}, {94, 0, 0, 1},
                        {170, 0, 8192, 1},   {180, 2, 0, 1},    {185, 5, 8192, 3}, {185, 0, 8192, 2}};
  for (const Case& k : cases) {
    const std::string name = std::to_string(k.mapper) + "." + std::to_string(k.sub);
    SCOPED_TRACE(name);
    const Cartridge c = cart(k.mapper, k.sub, k.chr);
    {
      // After some writes both ROMs are still their markers (CHR-RAM, and
      // CPROM's CHR that it writes, in full).
      auto b = kit::board(c.clone());
      LoadContextScope scope(kit::context_of(*b));
      for (std::uint16_t a : {0x5000, 0x6502, 0x7FFD, 0x7FFE, 0x8000, 0x9FFF, 0xC000, 0xFFFF})
        b->cpu_write(a, static_cast<std::uint8_t>(a >> 3), 0);
      b->ppu_write(0x0123, 0x45, 0);
      const bool chr_marker = !c.chr.empty() && k.mapper != 13;
      EXPECT_EQ(b->save_state().size(), kit::core_size(*b, true, chr_marker) + k.extra);
    }
    kit::check_record({name, [&c] { return kit::board(c.clone()); }, k.extra});
  }
}

TEST(DiscreteState, RecordLayouts) {
  // The fields after the core on fresh boards of 32 KiB of PRG.
  auto last = [](std::uint16_t mapper, std::uint8_t sub, std::uint64_t chr, std::size_t n) {
    const Bytes s = kit::board(cart(mapper, sub, chr, 32768, 0))->save_state();
    return Bytes(s.end() - static_cast<std::ptrdiff_t>(n), s.end());
  };
  EXPECT_EQ(last(2, 2, 0, 1), Bytes{1});
  EXPECT_EQ(last(2, 0, 0, 1), Bytes{0});
  EXPECT_EQ(last(7, 0, 0, 10), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(last(470, 0, 0, 18), (Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(last(185, 5, 8192, 3), (Bytes{1, 1, 1}));
  EXPECT_EQ(last(185, 0, 8192, 2), (Bytes{0, 1}));
}
