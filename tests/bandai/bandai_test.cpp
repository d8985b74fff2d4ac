// The Bandai boards: FCG / LZ93D50 registers, ports, counter and EEPROM
// wiring; the latch boards, the drawing-tablet CHR pages and the karaoke
// expansion slot; the windows and spans of the machine's short way.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/bandai.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using kit::kHorizontal;
using kit::kVertical;
using kit::Layout;

namespace {

BoardPtr with_nvram(std::uint16_t mapper, std::uint8_t sub, std::uint64_t nvram, std::uint64_t prg_ram = 8192) {
  Cartridge c = kit::cart(mapper, sub, 512, 256, prg_ram, kit::kNoConflicts);
  c.info.prg_nvram = nvram;
  return kit::board(std::move(c));
}

// Register 13 driven as the game drives the EEPROM lines.
void pins(Board& b, bool scl, bool sda) {
  b.cpu_write(0x800D, static_cast<std::uint8_t>((scl << 5) | (sda << 6)), 0);
}

}  // namespace

TEST(Bandai, Layouts) {
  kit::check_layouts({
      {"16 power-on", 16, 0, {}, {{0, 0, 62, 63}}, kit::kChr0, kHorizontal},
      {"16 prg at $8000 and $6000", 16, 0, {{0x8008, 3}}, {{6, 7, 62, 63}}},
      {"16 sub 0 answers at $6000", 16, 0, {{0x6008, 0x13}}, {{6, 7, 62, 63}}},
      {"16 sub 4 ignores $8000", 16, 4, {{0x8008, 3}, {0x7FF8, 2}}, {{4, 5, 62, 63}}},
      {"16 sub 5 ignores $6000", 16, 5, {{0x6008, 3}, {0xFFF8, 2}}, {{4, 5, 62, 63}}},
      {"16 chr", 16, 0, {{0x8000, 5}, {0x8007, 9}, {0x800F, 1}}, std::nullopt, {{5, 0, 0, 0, 0, 0, 0, 9}}},
      {"16 vertical", 16, 0, {{0x8009, 0}}, std::nullopt, std::nullopt, kVertical},
      {"16 horizontal", 16, 0, {{0x8009, 0}, {0x8009, 1}}, std::nullopt, std::nullopt, kHorizontal},
      {"16 one-screen 0", 16, 0, {{0x8009, 2}}, std::nullopt, std::nullopt, kit::kOne0},
      {"16 one-screen 1", 16, 0, {{0x8009, 3}}, std::nullopt, std::nullopt, kit::kOne1},
      {"159 chr", 159, 0, {{0x8003, 7}}, {{0, 0, 62, 63}}, {{0, 0, 0, 7, 0, 0, 0, 0}}},
      {"153 power-on", 153, 0, {}, {{0, 1, 30, 31}}, kit::chr8(0)},
      {"153 inner bank", 153, 0, {{0x8008, 0x12}}, {{4, 5, 30, 31}}},
      {"153 outer half", 153, 0, {{0x8008, 2}, {0x8003, 1}}, {{36, 37, 62, 63}}, kit::chr8(0)},
      {"157 power-on", 157, 0, {{0x8000, 9}}, {{0, 0, 62, 63}}, kit::chr8(0)},
      {"70 power-on", 70, 0, {}, {{0, 1, 62, 63}}, kit::chr8(0), kHorizontal},
      {"70 latch", 70, 0, {{0x8004, 0xA3}}, {{20, 21, 62, 63}}, {{24, 25, 26, 27, 28, 29, 30, 31}}, kHorizontal},
      {"70 bus conflict", 70, 0, {{0x8000, 0xA3}}, {{0, 1, 62, 63}}, kit::chr8(0)},
      {"152 power-on", 152, 0, {}, {{0, 1, 62, 63}}, kit::chr8(0), kit::kOne0},
      {"152 page 1", 152, 0, {{0x8004, 0x80}}, {{0, 1, 62, 63}}, kit::chr8(0), kit::kOne1},
      {"152 latch", 152, 0, {{0x8004, 0xF5}}, {{14, 15, 62, 63}}, {{40, 41, 42, 43, 44, 45, 46, 47}}, kit::kOne1},
      {"96 power-on", 96, 0, {}, {{0, 1, 2, 3}}},
      {"96 prg", 96, 0, {{0x8004, 0x03}}, {{12, 13, 14, 15}}},
      {"188 power-on", 188, 0, {}, {{0, 1, 14, 15}}, kit::chr8(0)},
      {"188 internal", 188, 0, {{0x8004, 0x1B}}, {{6, 7, 14, 15}}, std::nullopt, kVertical},
      {"188 expansion", 188, 0, {{0x8004, 0x23}}, {{22, 23, 14, 15}}, std::nullopt, kHorizontal},
  }, kit::make_unconflicted);
}

TEST(Bandai, FixedWindowsFromThePrgRoundedTo16KiB) {
  // Windows 2 and 3 show the last 16 KiB bank that the PRG holds whole.
  struct Row {
    std::uint16_t mapper;
    std::uint64_t prg_kib;
    std::array<int, 4> prg;
  };
  const Row rows[] = {
      {16, 24, {{0, 0, 0, 1}}},  {157, 24, {{0, 0, 0, 1}}}, {159, 24, {{0, 0, 0, 1}}},
      {16, 40, {{0, 0, 2, 3}}},  {159, 56, {{0, 0, 4, 5}}}, {16, 16, {{0, 0, 0, 1}}},
      {157, 8, {{0, 0, 0, 0}}},  {16, 32, {{0, 0, 2, 3}}},
  };
  for (const Row& r : rows) {
    BoardPtr b = kit::make(r.mapper, 0, r.prg_kib, 256, 8192, kit::kNoConflicts);
    EXPECT_EQ(kit::prg(*b), r.prg) << r.mapper << " with " << r.prg_kib << " KiB";
  }
}

TEST(Bandai, Counters) {
  // LZ93D50: loaded with 0 it fires on the first cycle, then runs on from $FFFF.
  BoardPtr lz = kit::make_unconflicted(159);
  auto& l = kit::as<BandaiFcg>(lz);
  kit::write(*lz, {{0x800A, 1}});
  EXPECT_FALSE(lz->irq());
  kit::clock(*lz, 1);
  EXPECT_TRUE(lz->irq());
  EXPECT_EQ(l.counter, 0xFFFF);
  kit::clock(*lz, 10);
  EXPECT_EQ(l.counter, 0xFFF5);
  // Registers 11/12 write the latch; a stop acknowledges and reloads.
  kit::write(*lz, {{0x800B, 0x34}, {0x800C, 0x12}});
  EXPECT_EQ(l.latch, 0x1234);
  EXPECT_EQ(l.counter, 0xFFF5);
  kit::write(*lz, {{0x800A, 0}});
  EXPECT_FALSE(lz->irq());
  EXPECT_EQ(l.counter, 0x1234);
  kit::clock(*lz, 10);
  EXPECT_EQ(l.counter, 0x1234);
  // FCG: registers 11/12 write the counter itself, at once while counting.
  BoardPtr fcg = kit::make_unconflicted(16);
  auto& f = kit::as<BandaiFcg>(fcg);
  kit::write(*fcg, {{0x800B, 3}, {0x800C, 0}, {0x800A, 1}});
  kit::clock(*fcg, 2);
  EXPECT_EQ(f.counter, 1);
  kit::write(*fcg, {{0x800B, 0x10}});
  EXPECT_EQ(f.counter, 0x10);
  kit::clock(*fcg, 16);
  EXPECT_FALSE(fcg->irq());
  kit::clock(*fcg, 1);
  EXPECT_TRUE(fcg->irq());
  kit::write(*fcg, {{0x800A, 0}});
  EXPECT_FALSE(fcg->irq());
  EXPECT_EQ(f.counter, 0xFFFF);  // the FCG keeps its value
}

// The counter in spans at its edges: at 0 the next clock raises the line,
// from $FFFF it runs a whole turn first, and a raised line stays up.
TEST(Bandai, CounterSpansRunAsCyclesOneByOne) {
  constexpr std::uint64_t kNever = short_way_kit::kNever;
  short_way_kit::check_span_rows(
      {
          {"stopped", 16, 0, {{0x800B, 0x34}, {0x800C, 0x12}}, 0, kNever},
          {"at 0", 16, 0, {{0x800A, 1}}, 0, 0},
          {"at 1", 16, 0, {{0x800B, 1}, {0x800A, 1}}, 0, 1},
          {"at $100", 16, 0, {{0x800C, 1}, {0x800A, 1}}, 0, 0x100},
          {"at $FFFF", 16, 0, {{0x800B, 0xFF}, {0x800C, 0xFF}, {0x800A, 1}}, 0, 0xFFFF},
          {"raised, running on from $FFFF", 16, 0, {{0x800A, 1}}, 1, kNever},
          {"the LZ93D50 reloaded with $1000", 159, 0, {{0x800C, 0x10}, {0x800A, 1}}, 0, 0x1000},
      },
      kit::make_unconflicted);
}

// The windows the short way may read straight from memory: the PRG, and
// mapper 153's PRG-RAM while it is enabled; never the EEPROM's data line,
// the microphone port or an empty expansion slot.
TEST(Bandai, DirectReadWindows) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint64_t prg_kib;
    kit::Writes writes;
    unsigned windows;  // bit k: $6000 + k * $2000
    bool core_ram_on = false;  // as a record may leave the core, which only mapper 153 reads at $6000
  };
  const Row rows[] = {
      {"16: the EEPROM line at $6000", 16, 256, {{0x8008, 3}}, 0b11110},
      {"16 whose core has its PRG-RAM on", 16, 256, {}, 0b11110, true},
      {"157: the data line", 157, 256, {}, 0b11110},
      {"159", 159, 256, {{0x8008, 5}}, 0b11110},
      {"153 without PRG-RAM enabled", 153, 512, {{0x8008, 2}, {0x8003, 1}}, 0b11110},
      {"153 with PRG-RAM enabled", 153, 512, {{0x800D, 0x20}, {0x6123, 0x45}}, 0b11111},
      {"188 internal ROM", 188, 256, {{0x8004, 0x13}}, 0b11110},
      {"188 expansion ROM", 188, 256, {{0x8004, 0x03}}, 0b11110},
      {"188 empty expansion slot", 188, 128, {{0x8004, 0x03}}, 0b11000},
  };
  for (const Row& r : rows) {
    BoardPtr b = kit::make(r.mapper, 0, r.prg_kib, 256, 8192, kit::kNoConflicts);
    kit::write(*b, r.writes);
    b->banked_mut()->prg_ram_enabled |= r.core_ram_on;
    EXPECT_EQ(short_way_kit::offered_windows(*b), r.windows) << r.name;
  }
}

TEST(Bandai, EepromThroughRegister13) {
  BoardPtr b = kit::make_unconflicted(159);
  auto& chip = kit::as<BandaiFcg>(b).eeproms.at(0);
  // Start, address 3 for writing, data $5A, stop, as the game does it.
  const auto bit = [&](bool d) {
    pins(*b, 0, d);
    pins(*b, 1, d);
    pins(*b, 0, d);
  };
  pins(*b, 1, 1);
  pins(*b, 1, 0);
  pins(*b, 0, 0);
  for (int i = 7; i >= 0; --i) bit(((3 << 1) >> i) & 1);
  // The chip acknowledges: with the board releasing the line, bit 4 reads 0.
  b->cpu_write(0x800D, 0x80, 0);
  EXPECT_EQ(*b->cpu_read(0x6000, 0), 0xEF00);
  pins(*b, 1, 1);
  pins(*b, 0, 1);
  for (int i = 7; i >= 0; --i) bit((0x5A >> i) & 1);
  pins(*b, 1, 1);
  pins(*b, 0, 1);
  pins(*b, 0, 0);
  pins(*b, 1, 0);
  pins(*b, 1, 1);
  EXPECT_EQ(chip.memory[3], 0x5A);
  EXPECT_EQ(chip.state, 0);
  // Idle chip, board releasing: bit 4 is the chip's (released) line.
  b->cpu_write(0x800D, 0x80, 0);
  EXPECT_EQ(*b->cpu_read(0x7123, 0), 0xEF10);
  // Not releasing with SDA low: 0 whatever the chip does.
  b->cpu_write(0x800D, 0x00, 0);
  EXPECT_EQ(*b->cpu_read(0x6000, 0), 0xEF00);
  // Mapper 16 submapper 0 has the chip but no register-13 port.
  BoardPtr fcg = kit::make_unconflicted(16);
  pins(*fcg, 1, 1);
  pins(*fcg, 1, 0);
  EXPECT_EQ(kit::as<BandaiFcg>(fcg).eeproms.at(0).state, 0);
  EXPECT_EQ(*fcg->cpu_read(0x6000, 0), 0xEF10);
  // No EEPROM: $6000 is open bus.
  BoardPtr none = kit::make_unconflicted(16, 5);
  EXPECT_EQ(none->cpu_read(0x6000, 0), std::nullopt);
}

TEST(Bandai, Mapper157SharesTheDataLine) {
  BoardPtr b = with_nvram(157, 0, 128);
  auto& fcg = kit::as<BandaiFcg>(b);
  ASSERT_EQ(fcg.eeproms.size(), 2u);
  EXPECT_TRUE(fcg.eeproms[0].x24c01 == false && fcg.eeproms[1].x24c01);
  b->cpu_write(0x800D, 0x80, 0);
  EXPECT_EQ(*b->cpu_read(0x6000, 0), 0xE710);
  fcg.eeproms[1].output = 0;
  EXPECT_EQ(*b->cpu_read(0x6000, 0), 0xE700);
  fcg.eeproms[1].output = 1;
  // The second chip is clocked by bit 3 of registers 0-3, the first by
  // register 13.
  b->cpu_write(0x8000, 0x08, 0);
  EXPECT_EQ(fcg.eeproms[1].scl, 1);
  EXPECT_EQ(fcg.eeproms[0].scl, 0);
  b->cpu_write(0x8000, 0x00, 0);
  EXPECT_EQ(fcg.eeproms[1].scl, 0);
  b->cpu_write(0x800D, 0x20, 0);
  EXPECT_EQ(fcg.eeproms[0].scl, 1);
  EXPECT_EQ(fcg.eeproms[1].scl, 0);
  // One chip only without the header's 128 bytes.
  BoardPtr one = kit::make_unconflicted(157);
  EXPECT_EQ(kit::as<BandaiFcg>(one).eeproms.size(), 1u);
}

TEST(Bandai, BatteryData) {
  BoardPtr two = with_nvram(157, 0, 128);
  auto data = two->battery_data();
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->size(), 384u);
  Bytes image(384);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  EXPECT_FALSE(two->load_battery(ByteView(image.data(), 383)));
  EXPECT_TRUE(two->load_battery(image));
  auto& fcg = kit::as<BandaiFcg>(two);
  EXPECT_EQ(fcg.eeproms[0].memory[255], 255);
  EXPECT_EQ(fcg.eeproms[1].memory[0], 0);   // byte 256
  EXPECT_EQ(fcg.eeproms[1].memory[1], 1);   // byte 257
  EXPECT_EQ(Bytes(two->battery_data()->begin(), two->battery_data()->end()), image);
  // Mapper 153: its PRG-RAM, when the cartridge has a battery.
  BoardPtr plain = kit::make_unconflicted(153);
  EXPECT_EQ(plain->battery_data(), std::nullopt);
  EXPECT_FALSE(plain->load_battery(Bytes(8192, 1)));
  Cartridge c = kit::cart(153, 0, 512, 256, 8192, kit::kNoConflicts);
  c.info.battery = true;
  BoardPtr kept = kit::board(std::move(c));
  EXPECT_TRUE(kept->load_battery(Bytes(8192, 7)));
  EXPECT_EQ(kit::cpu(*kept, 0x6000), -1);  // disabled at power-on
  kit::write(*kept, {{0x800D, 0x20}});
  EXPECT_EQ(kit::cpu(*kept, 0x6000), 7);
  kit::write(*kept, {{0x6001, 9}});
  EXPECT_EQ((*kept->battery_data())[1], 9);
  // No EEPROM, no save data.
  EXPECT_EQ(kit::make_unconflicted(16, 5)->battery_data(), std::nullopt);
}

TEST(Bandai, OekaKidsFollowsTheNametableFetches) {
  BoardPtr b = kit::make_unconflicted(96);
  auto& o = kit::as<OekaKids>(b);
  EXPECT_EQ(o.b.chr.size(), 32768u);
  EXPECT_TRUE(o.b.chr_writable);
  const auto offsets = [&] { return o.b.chr_offsets; };
  EXPECT_EQ(offsets(), (std::array<std::uint64_t, 8>{0, 1024, 2048, 3072, 12288, 13312, 14336, 15360}));
  // The page is PPU A8-A9 of the first nametable fetch after a pattern
  // fetch: the quarter of the nametable's rows being drawn.
  b->ppu_address(0x0010, 0);
  b->ppu_address(0x2F00, 0);
  EXPECT_EQ(o.inner, 3u);
  EXPECT_EQ(offsets()[0], 12288u);
  b->ppu_address(0x2100, 0);  // still inside: no remap
  EXPECT_EQ(o.inner, 3u);
  b->ppu_address(0x1000, 0);
  b->ppu_address(0x2D00, 0);
  EXPECT_EQ(o.inner, 1u);
  b->ppu_address(0x0000, 0);
  b->ppu_address(0x2C00, 0);  // A8-A9 clear: page 0, whichever nametable
  EXPECT_EQ(o.inner, 0u);
  b->ppu_address(0x3000, 0);  // $3000-$3FFF is outside the area
  b->ppu_address(0x2100, 0);
  EXPECT_EQ(o.inner, 1u);
  kit::write(*b, {{0x8004, 0x04}});  // the upper half
  EXPECT_EQ(offsets()[0], 16384u + 4096u);
  EXPECT_EQ(offsets()[4], 16384u + 12288u);
  // CHR-RAM takes writes.
  b->ppu_write(0x0005, 0x42, 0);
  EXPECT_EQ(o.b.chr[16384 + 4096 + 5], 0x42);
}

TEST(Bandai, KaraokeReadsAndExpansionSlot) {
  BoardPtr b = kit::make_unconflicted(188);
  EXPECT_EQ(*b->cpu_read(0x6000, 0), 0xF803);
  EXPECT_EQ(*b->cpu_read(0x7FFF, 0), 0xF803);
  EXPECT_EQ(b->cpu_read(0x5000, 0), std::nullopt);
  // 128 KiB: nothing in the slot.
  BoardPtr small = kit::make(188, 0, 128, 32, 8192, kit::kNoConflicts);
  auto& k = kit::as<Karaoke>(small);
  EXPECT_EQ(k.internal_banks, 8u);
  EXPECT_FALSE(k.has_expansion);
  kit::write(*small, {{0x8004, 0x03}});
  EXPECT_EQ(kit::cpu(*small, 0x8000), -1);
  EXPECT_EQ(kit::prg(*small)[2], 14);
  kit::write(*small, {{0x8004, 0x13}});
  EXPECT_EQ(kit::prg(*small), (std::array<int, 4>{6, 7, 14, 15}));
  // Shorter than one bank still builds.
  BoardPtr tiny = kit::make(188, 0, 8, 8, 8192, kit::kNoConflicts);
  kit::write(*tiny, {{0x8004, 0x1F}});
  EXPECT_EQ(kit::cpu(*tiny, 0x8000), 0);
}
