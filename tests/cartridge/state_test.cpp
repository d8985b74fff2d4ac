// The Banked core of every board's state record: its size and markers, its
// encodings, and refusals that leave the board as it was.

#include <gtest/gtest.h>

#include <cstring>

#include "board_kit.hpp"
#include "cartridge/connector.hpp"
#include "cartridge/discrete.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

namespace {

constexpr const char* kEof = "io error: unexpected end of file";

Cartridge cart_for(std::uint16_t mapper, std::uint64_t prg, std::uint64_t chr, std::uint8_t sub = 0,
                   CartridgeInfo info = {}) {
  Cartridge c = kit::filled(prg, chr, info);
  c.info.mapper = mapper;
  c.info.submapper = sub;
  return c;
}

BoardPtr build(const Cartridge& c) { return kit::board(c.clone()); }

void put_u64(Bytes& bytes, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(BoardState, BankedRecordSizeAndMarkers) {
  CartridgeInfo ram;
  ram.prg_ram = 8192;
  const Cartridge c = cart_for(0, 32768, 8192, 0, ram);
  auto b = build(c);
  {
    LoadContextScope scope(LoadContext{c.clone()});
    Bytes s = b->save_state();
    EXPECT_EQ(s.size(), 147u + 8192);
    EXPECT_EQ(s.size(), kit::core_size(*b, true, true));
    EXPECT_EQ(s[8], 0);  // the PRG marker right after cpu_cycle_ticks
  }
  // Without a load context both ROMs are written in full.
  EXPECT_EQ(b->save_state().size(), kit::core_size(*b, false, false));

  // CHR-RAM is never the marker; a 4 KiB PRG repeated twice is.
  const Cartridge small = cart_for(0, 4096, 0);
  auto s = build(small);
  LoadContextScope scope(LoadContext{small.clone()});
  EXPECT_EQ(s->banked()->prg.size(), 8192u);
  EXPECT_EQ(s->save_state().size(), kit::core_size(*s, true, false));
  // Writing into PRG makes it differ from the image.
  s->banked_mut()->prg[3] ^= 1;
  EXPECT_EQ(s->save_state().size(), kit::core_size(*s, false, false));
}

TEST(BoardState, EmptyVectors) {
  // An empty PRG (a board built directly, not through the loader) is written
  // as 1 and a zero count and reads back empty; empty PRG-RAM is a zero count.
  const Cartridge c = cart_for(0, 0, 8192);
  auto b = build(c);
  LoadContextScope scope(LoadContext{c.clone()});
  Bytes s = b->save_state();
  EXPECT_EQ(s[8], 1);
  EXPECT_EQ(Bytes(s.begin() + 9, s.begin() + 17), Bytes(8, 0));
  auto other = build(cart_for(0, 32768, 8192));
  ASSERT_TRUE(other->load_state(s).ok());
  EXPECT_TRUE(other->banked()->prg.empty());
  EXPECT_TRUE(other->banked()->prg_ram.empty());
  EXPECT_EQ(other->save_state(), s);
  // The decoded core keeps the load context's cartridge.
  EXPECT_EQ(other->banked()->cartridge, c);
}

TEST(BoardState, BadEncodingsFailWithTheirTexts) {
  const Cartridge c = cart_for(0, 32768, 8192);
  auto b = build(c);
  LoadContextScope scope(LoadContext{c.clone()});
  const Bytes good = b->save_state();  // ticks, PRG marker, chr_writable, CHR marker, prg_ram count ...
  const Bytes before = good;
  struct Case {
    std::size_t at;
    std::uint8_t value;
    const char* text;
  };
  const Case cases[] = {
      {8, 2, "tag for enum is not valid, found 2"},
      {9, 2, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {10, 7, "tag for enum is not valid, found 7"},
      {good.size() - 4, 4, "invalid value: integer `4`, expected variant index 0 <= i < 4"},
  };
  for (const Case& k : cases) {
    Bytes bad = good;
    bad[k.at] = k.value;
    Status s = b->load_state(bad);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), k.text);
    EXPECT_EQ(b->save_state(), before);
  }
  // A huge PRG-RAM count with few bytes behind it.
  Bytes huge(good.begin(), good.begin() + 19);
  put_u64(huge, 11, std::uint64_t{1} << 40);
  huge.resize(huge.size() + 16, 0);
  EXPECT_EQ(b->load_state(huge).error(), kEof);

  // An AxROM outer tag of 2.
  const Cartridge ax = cart_for(470, 32768, 0);
  auto a = build(ax);
  Bytes s = a->save_state();
  s[s.size() - 17] = 2;
  EXPECT_EQ(a->load_state(s).error(), "tag for enum is not valid, found 2");
}

TEST(BoardState, DamagedValuesAreRefused) {
  CartridgeInfo ram;
  ram.prg_ram = 8192;
  const Cartridge c = cart_for(2, 65536, 8192, 0, ram);
  struct Case {
    void (*damage)(Banked&);
    const char* text;
  };
  const Case cases[] = {
      {[](Banked& b) { b.prg_offsets[3] = b.prg.size(); }, "a state with a PRG window outside PRG memory"},
      {[](Banked& b) { b.chr_offsets[7] = ~std::uint64_t{0}; }, "a state with a CHR window outside CHR memory"},
      {[](Banked& b) { b.prg_ram_offset = 1; }, "a state with a PRG-RAM window outside PRG-RAM"},
      {[](Banked& b) { b.prg_ram_mask = 0x3FFF; }, "a state with a PRG-RAM window outside PRG-RAM"},
      {[](Banked& b) { b.prg_ram_offset = ~std::uint64_t{0}; }, "a state with a PRG-RAM window outside PRG-RAM"},
      {[](Banked& b) { b.four_screen = true; }, "a state with four-screen nametables but 0 bytes of nametable RAM"},
      {[](Banked& b) { b.cpu_cycle_ticks = 0; }, "a board state of another console timing"},
  };
  LoadContextScope scope(LoadContext{c.clone()});
  auto target = build(c);
  target->cpu_write(0x8000, 2, 0);
  const Bytes before = target->save_state();
  for (const Case& k : cases) {
    auto source = build(c);
    k.damage(*source->banked_mut());
    Status s = target->load_state(source->save_state());
    ASSERT_FALSE(s.ok()) << k.text;
    EXPECT_EQ(s.error(), k.text);
    EXPECT_EQ(target->save_state(), before);
  }
}

TEST(BoardState, RecordOfAnotherCycleLengthIsRefused) {
  // Boards whose A12 filter or timer works in CPU cycles: an MMC6, an MMC3
  // clone, the RAMBO-1, boards with filters of their own (mappers 117 and
  // 413) and one that checks its windows itself (74).
  struct Kind {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
  };
  const Kind kinds[] = {{"mmc6", 4, 1},   {"263", 263, 0},       {"rambo-1", 64, 0},
                        {"117", 117, 0}, {"batmap 413", 413, 0}, {"mixed chr 74", 74, 0}};
  const std::uint64_t lengths[] = {0, 11, 16, 15, std::uint64_t{1} << 62, ~std::uint64_t{0}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const Cartridge c = cart_for(k.mapper, 262144, 131072, k.sub);
    LoadContextScope scope(LoadContext{c.clone()});
    auto target = build(c);
    kit::Traffic(3).run(*target, 500);
    const Bytes before = target->save_state();
    for (std::uint64_t n : lengths) {
      SCOPED_TRACE(n);
      auto source = build(c);
      kit::Traffic(4).run(*source, 500);
      source->banked_mut()->cpu_cycle_ticks = n;
      Status s = target->load_state(source->save_state());
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), "a board state of another console timing");
      EXPECT_EQ(target->save_state(), before);
    }
    // The board goes on as before.
    kit::Traffic(5).run(*target, 500);
  }

  // A record made on a PAL console loads on a PAL console only.
  const Cartridge c = cart_for(64, 262144, 131072);
  auto r = connector::make_board(c.clone(), ConsoleTiming::pal().cpu_divider);
  ASSERT_TRUE(r.ok());
  BoardPtr pal = std::move(r).value();
  Bytes saved;
  {
    LoadContextScope scope(LoadContext{c.clone(), ConsoleTiming::pal()});
    saved = pal->save_state();
    EXPECT_TRUE(pal->load_state(saved));
  }
  LoadContextScope scope(LoadContext{c.clone()});
  EXPECT_EQ(pal->load_state(saved).error(), "a board state of another console timing");
}

