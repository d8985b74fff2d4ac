// The Nanjing boards: PRG registers with their swapped bits, the protection
// latch, the serial EEPROM ports, the raster-following CHR-RAM half, the
// battery operations and the state record.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/nanjing.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using namespace tessaron::nanjing;
using kit::as;
using kit::cpu;
using kit::pages;
using kit::ppu;
using kit::prg16;
using kit::prg32;
using kit::Prg;
using kit::prg;
using kit::write;

namespace {

BoardPtr make(std::uint16_t mapper, std::uint64_t prg_kib = 2048, std::uint64_t prg_ram = 8192) {
  return kit::make(mapper, 0, prg_kib, 0, prg_ram);
}

// Clocks one Microwire command in through $5200 on mapper 164: chip
// select bit 4, clock bit 2, data bit 0.
void send164(Board& b, std::uint32_t bits, int count) {
  // Bits go out highest first. The first write sets the data with the clock low and the second
  // repeats it with the clock high, so the data is stable on the rising edge. Chip select is still
  // high on return, which lets a caller append data bits to a command; writing 0 to $5200 ends it.
  for (int i = count - 1; i >= 0; --i) {
    const std::uint8_t d = (bits >> i) & 1;
    write(b, {{0x5200, static_cast<std::uint8_t>(0x10 | d)}, {0x5200, static_cast<std::uint8_t>(0x14 | d)}});
  }
}

}  // namespace

TEST(Nanjing, PowerOn) {
  EXPECT_EQ(prg(*make(163)), prg32(3));
  EXPECT_EQ(prg(*make(558, 2048, 0)), prg32(3));
  EXPECT_EQ(prg(*make(162)), prg32(2));
  BoardPtr b = make(164);
  EXPECT_EQ(prg(*b), prg16(0, 31));
  EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 1, 0, 1}));
  EXPECT_EQ(pages(*make(162)), (std::array<int, 4>{0, 0, 1, 1}));
}

// On 163, register 3 bit 2 clear forces the two low bank bits on, so 4 becomes 7; register 3 = 5
// frees them but exchanges bits 0 and 1 of the value, so 1 becomes 2. $5200 supplies the outer
// part: 2 * 16 + 5 = 0x25. On 162 with register 3 at 0, bit 1 is forced on, which turns 0x0C into
// 0x0E and the power-on 0 into 2.
TEST(Nanjing, PrgBanks) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    kit::Writes writes;
    Prg want;
  };
  // On 164, bit 4 of $5000 chooses 32 KiB mode, and $5100 = 1 adds 512 KiB: 16 banks of 32 KiB or
  // 32 banks of 16 KiB. So 0x25 gives 0x20 + 0x10 + 5 = 0x35, with the top bank of that half
  // megabyte, 0x3F, fixed above it. With bit 6 set the fixed bank is 28 or 30, following bit 0.
  const Row rows[] = {
      {"163 inner and outer", 163, {{0x5300, 4}, {0x5000, 5}, {0x5200, 2}}, prg32(0x25)},
      {"163 low bits forced", 163, {{0x5000, 4}}, prg32(7)},
      {"163 swapped value", 163, {{0x5300, 5}, {0x5000, 1}}, prg32(2)},
      {"558 outer from $5100", 558, {{0x5300, 6}, {0x5000, 4}, {0x5100, 1}}, prg32(0x14)},
      {"558 swapped outer at $5500", 558, {{0x5300, 4}, {0x5500, 1}}, prg32(0x20)},
      {"162 bank bits", 162, {{0x5300, 5}, {0x5000, 0x0E}, {0x5200, 1}}, prg32(0x1E)},
      {"162 bit 0 from register 1", 162, {{0x5300, 0}, {0x5100, 0}, {0x5000, 0x0C}}, prg32(0x0E)},
      {"164 32 KiB", 164, {{0x5000, 0x13}, {0x5100, 1}}, prg32(0x13)},
      {"164 16 KiB", 164, {{0x5000, 0x25}, {0x5100, 1}}, prg16(0x35, 0x3F)},
      {"164 16 KiB bank 28", 164, {{0x5000, 0x40}}, prg16(0, 28)},
      {"164 16 KiB bank 30", 164, {{0x5000, 0x41}}, prg16(1, 30)},
      {"$8000 writes nothing", 162, {{0x8000, 0xFF}, {0xFFFF, 0xFF}}, prg32(2)},
      {"$5400 writes nothing", 162, {{0x5400, 0xFF}}, prg32(2)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(r.mapper, 2048, r.mapper == 558 ? 0 : 8192);
    write(*b, r.writes);
    EXPECT_EQ(prg(*b), r.want);
  }
  // Mapper 164's 32 KiB mode takes its mirroring from register 3 bit 7.
  BoardPtr b = make(164);
  write(*b, {{0x5300, 0x80}, {0x5000, 0x10}});
  EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 1, 0, 1}));
  write(*b, {{0x5300, 0}});
  EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 0, 1, 1}));
}

TEST(Nanjing, ProtectionLatch) {
  BoardPtr b = make(163);
  // The answer's high byte, 0xFB, has a one for each bit but bit 2, and bit 2 is where the low
  // byte changes. It is the latch's bit 2 inverted: an empty latch reads 04, and a latched 4 reads
  // 00.
  EXPECT_EQ(b->cpu_read(0x5100, 0), std::optional<std::uint16_t>(0xFB04));
  write(*b, {{0x5100, 0x04}});
  EXPECT_EQ(b->cpu_read(0x5100, 0), std::optional<std::uint16_t>(0xFB00));
  EXPECT_EQ(b->cpu_read(0x5DFF, 0), std::optional<std::uint16_t>(0xFB00));
  write(*b, {{0x5101, 0x01}});
  EXPECT_EQ(b->cpu_read(0x5100, 0), std::optional<std::uint16_t>(0xFB04));
  write(*b, {{0x5101, 0x02}});
  EXPECT_EQ(as<NanjingAsic>(b).variant.latch, 0);
  // With register 3 bit 0 the value arrives with bits 0 and 1 exchanged.
  write(*b, {{0x5300, 1}, {0x5101, 0x02}});
  EXPECT_EQ(as<NanjingAsic>(b).variant.latch, 1);
  // The value written to $5101 went to the latch alone, so register 1 keeps its 0.
  EXPECT_EQ(as<NanjingAsic>(b).regs[1], 0);
  EXPECT_EQ(cpu(*b, 0x5200), -1);
}

TEST(Nanjing, RasterFollowingChr) {
  for (std::uint16_t mapper : {162, 163, 164}) {
    SCOPED_TRACE(mapper);
    BoardPtr b = make(mapper);
    // The 0x55 sits at $1008, not $1000, to tell the boards apart. With the upper half selected,
    // mapper 164 also sets address bit 3 and finds it from $0000 and from $1000, while 162 and 163
    // read the unwritten $1000 and give 0. Both bytes are stored before $5000 bit 7 turns the
    // switching on, so they land at their plain addresses.
    b->ppu_write(0x1008, 0x55, 0);
    b->ppu_write(0x0000, 0x11, 0);
    write(*b, {{0x5000, 0x80}});
    // A nametable fetch in rows 16-29 (A9 set) after a pattern fetch picks
    // the upper half for both pattern tables.
    b->ppu_address(0x0000, 0);
    b->ppu_address(0x2201, 0);
    b->ppu_address(0x2000, 0);  // not the first nametable address
    EXPECT_EQ(ppu(*b, 0x0000), mapper == 164 ? 0x55 : 0);
    EXPECT_EQ(ppu(*b, 0x1000), mapper == 164 ? 0x55 : 0);
    // A new pattern fetch lets the next nametable address count again; $2000 has A9 clear and so
    // brings back the lower half.
    b->ppu_address(0x0FF0, 0);
    b->ppu_address(0x2000, 0);
    EXPECT_EQ(ppu(*b, 0x1000), 0x11);
  }
  // Mapper 558 addresses the CHR-RAM directly.
  BoardPtr b = make(558, 2048, 0);
  b->ppu_write(0x1000, 0x66, 0);
  write(*b, {{0x5000, 0x80}});
  b->ppu_address(0x0000, 0);
  b->ppu_address(0x2200, 0);
  EXPECT_EQ(ppu(*b, 0x0000), 0);
  EXPECT_EQ(ppu(*b, 0x1000), 0x66);
}

TEST(Nanjing, Eeprom) {
  BoardPtr b = make(164);
  auto& n = as<NanjingAsic>(b);
  ASSERT_TRUE(n.variant.eeprom.has_value());
  EXPECT_EQ(n.variant.eeprom->memory.size(), 512u);
  // EWEN, then WRITE $A5 to word 3, then READ word 3.
  send164(*b, 0b1'00'11'0000000, 12);
  write(*b, {{0x5200, 0}});
  // Twelve bits are a start bit, a two-bit opcode and nine address bits. Dropping chip select
  // beforehand ends the previous command, so this leading 1 is taken as a new start bit. The eight
  // data bits must follow without such a drop.
  send164(*b, 0b1'01'000000011, 12);
  send164(*b, 0xA5, 8);
  write(*b, {{0x5200, 0}});
  EXPECT_EQ(n.variant.eeprom->memory[3], 0xA5);
  send164(*b, 0b1'10'000000011, 12);
  int got = 0;
  for (int i = 0; i < 8; ++i) {
    // Each low-to-high clock pair brings out the next bit, highest first. The first bit of 0xA5 is
    // 1, so $5500 answers with bit 2 clear and the negation turns that back into 1.
    write(*b, {{0x5200, 0x10}, {0x5200, 0x14}});
    // $5500 answers the data-out line inverted in bit 2.
    got = (got << 1) | !((*b->cpu_read(0x5500, 0) >> 2) & 1);
  }
  EXPECT_EQ(got, 0xA5);
  auto data = b->battery_data();
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->size(), 512u);
  EXPECT_FALSE(b->load_battery(Bytes(511, 0)));
  EXPECT_TRUE(b->load_battery(Bytes(512, 7)));
  EXPECT_EQ(n.variant.eeprom->memory[3], 7);
  // Mapper 558 has the EEPROM unless the cartridge declares battery RAM.
  BoardPtr e = make(558, 2048, 0);
  EXPECT_TRUE(as<NanjingAsic>(e).variant.eeprom.has_value());
  Cartridge c = kit::cart(558, 0, 2048, 0, 0);
  c.info.prg_nvram = 8192;
  BoardPtr w = kit::board(std::move(c));
  EXPECT_FALSE(as<NanjingAsic>(w).variant.eeprom.has_value());
  EXPECT_EQ(cpu(*w, 0x5500), -1);
  EXPECT_EQ(w->battery_data()->size(), 8192u);
  EXPECT_FALSE(make(162)->battery_data().has_value());
  EXPECT_FALSE(make(162)->load_battery(Bytes(8192, 0)));
}

TEST(Nanjing, Records) {
  // The fields add up to 569 bytes, of which 512 are the memory, so mapper 164's extra part is 11
  // + 569 = 580 bytes.
  constexpr std::uint64_t kEeprom = 8 + 4 + 4 + 8 + 512 + 1 + 1 + 1 + 4 + 4 + 1 + 1 + 4 + 8 + 8;
  auto kind = [](std::string name, std::uint16_t mapper, std::uint64_t nvram, std::uint64_t extra) {
    return kit::Kind{name,
                          [=] {
                            Cartridge c = kit::cart(mapper, 0, 512, 0, nvram ? 0 : 8192);
                            c.info.prg_nvram = nvram;
                            return kit::board(std::move(c));
                          },
                          extra};
  };
  const kit::Kind kinds[] = {
      kind("162", 162, 0, 11),
      kind("163", 163, 0, 11 + 1),
      kind("164", 164, 0, 11 + kEeprom),
      kind("558 with EEPROM", 558, 0, 11 + 1 + kEeprom),
      kind("558 without", 558, 8192, 11 + 1),
  };
  for (const auto& k : kinds) kit::check_record(k);

  LoadContextScope scope(LoadContext{});
  BoardPtr b = make(162);
  Bytes r = b->save_state();
  // Mapper 162's record ends in 11 bytes: a four-byte little-endian variant index, then seven
  // more. Index 1 is stored as 1, 0, 0, 0.
  const std::size_t at = r.size() - 4 - 7;
  EXPECT_EQ(Bytes(r.begin() + at, r.begin() + at + 4), (Bytes{1, 0, 0, 0}));
  // An index above 3 is refused and changes nothing.
  const Bytes before = r;
  r[at] = 7;
  Status s = b->load_state(r);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "invalid value: integer `7`, expected variant index 0 <= i < 4");
  EXPECT_EQ(b->save_state(), before);
  // A record may carry another board's variant; the board then follows it.
  BoardPtr e = make(162);
  as<NanjingAsic>(e).variant.kind = NanjingVariant::Nanjing558;
  as<NanjingAsic>(e).variant.eeprom = Microwire(512, 9, 8);
  const Bytes with = e->save_state();
  EXPECT_TRUE(b->load_state(with));
  EXPECT_EQ(as<NanjingAsic>(b).variant.kind, NanjingVariant::Nanjing558);
}
