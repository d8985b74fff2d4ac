// Random images and random bus traffic: nothing may crash or reach outside a
// memory (run under the sanitizers), whatever the header says.

#include <gtest/gtest.h>

#include <random>

#include "cartridge/connector.hpp"
#include "cartridge/ines.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

namespace {

Bytes random_bytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// Drives a board with random CPU and PPU traffic, resets, battery loads and
// state loads of damaged records.
void exercise(Board& b, std::mt19937& rng, int steps) {
  for (int i = 0; i < steps; ++i) {
    const auto addr = static_cast<std::uint16_t>(rng());
    const auto value = static_cast<std::uint8_t>(rng());
    switch (rng() % 8) {
      case 0:
      case 1:
        b.cpu_write(static_cast<std::uint16_t>(addr | 0x4000), value, i);
        break;
      case 2:
      case 3:
        (void)b.cpu_read(addr, i);
        break;
      case 4:
        b.ppu_write(addr & 0x3FFF, value, i);
        break;
      case 5:
        (void)b.ppu_read(addr & 0x3FFF, i);
        (void)b.nametable(static_cast<std::uint16_t>(0x2000 | (addr & 0x1FFF)));
        break;
      case 6:
        if (value < 4) b.reset(i);
        if (value == 4) (void)b.load_battery(random_bytes(rng, rng() % 3 ? 8192 : rng() % 100));
        if (value == 5) {
          auto d = b.battery_data();
          if (d) b.set_battery_ram(Bytes(d->size(), 0x11));
        }
        break;
      default:
        (void)b.irq();
        (void)b.audio_sample();
        break;
    }
  }
  // A round trip, then damaged versions of the record.
  const Bytes saved = b.save_state();
  ASSERT_TRUE(b.load_state(saved).ok());
  EXPECT_EQ(b.save_state(), saved);
  for (int k = 0; k < 8; ++k) {
    Bytes bad = saved;
    if (!bad.empty()) {
      for (int j = 0; j < 4; ++j) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
      if (k & 1) bad.resize(rng() % bad.size());
    }
    const Bytes current = b.save_state();
    if (!b.load_state(bad).ok()) {
      EXPECT_EQ(b.save_state(), current);
    }
  }
  for (int i = 0; i < 200; ++i) {
    (void)b.cpu_read(static_cast<std::uint16_t>(rng()), 0);
    (void)b.ppu_read(static_cast<std::uint16_t>(rng() & 0x3FFF), 0);
    b.cpu_write(static_cast<std::uint16_t>(rng() | 0x8000), static_cast<std::uint8_t>(rng()), 0);
  }
}

}  // namespace

TEST(Fuzz, RandomAndTruncatedHeaders) {
  std::mt19937 rng(1);
  int built = 0;
  for (int i = 0; i < 10000; ++i) {
    Bytes f = random_bytes(rng, rng() % 700);
    if (f.size() >= 4 && rng() % 5) f[0] = 'N', f[1] = 'E', f[2] = 'S', f[3] = 0x1A;
    if (f.size() >= 16 && rng() % 2) {
      // NES 2.0 with exponent sizes of one byte each, on a mapper with a board.
      f[4] = 0, f[5] = 0, f[9] = 0xFF;
      f[7] = static_cast<std::uint8_t>((f[7] & 0x03) | 0x08);
      f[6] &= 0x0F;
      f[8] &= 0xF0;
      f[10] &= 0x77, f[11] &= 0x77;
    }
    auto r = load_cartridge(f, 12, std::nullopt, true);
    if (r.ok()) {
      ++built;
      exercise(*r->board, rng, 50);
    }
  }
  EXPECT_GT(built, 500);
}

TEST(Fuzz, HugeExponentSizes) {
  Bytes f(16 + 64, 0);
  f[0] = 'N', f[1] = 'E', f[2] = 'S', f[3] = 0x1A;
  f[7] = 0x08;
  f[9] = 0xFF;
  int loaded = 0;
  for (int p = 0; p < 256; ++p)
    for (int c = 0; c < 256; ++c) {
      f[4] = static_cast<std::uint8_t>(p);
      f[5] = static_cast<std::uint8_t>(c);
      auto r = parse_ines(f);
      if (r.ok()) {
        ++loaded;
        EXPECT_LE(r->prg.size() + r->chr.size(), 64u);
      } else {
        EXPECT_EQ(r.error().rfind("file too short: header says ", 0), 0u);
      }
    }
  EXPECT_GT(loaded, 0);
}

// Every mapper with a board: the factory's own arms and every chain factory.
std::vector<std::uint16_t> built_mappers() {
  std::vector<std::uint16_t> all(connector::kOwnMappers.begin(), connector::kOwnMappers.end());
  for (const auto& link : connector::chain()) all.insert(all.end(), link.mappers.begin(), link.mappers.end());
  std::vector<std::uint16_t> out;
  for (std::uint16_t m : all) {
    Cartridge c;
    c.prg.assign(32768, 0);
    c.info.mapper = m;
    if (connector::make_board(std::move(c), 12).ok()) out.push_back(m);
  }
  return out;
}

TEST(Fuzz, BusTrafficOnEveryBoard) {
  std::mt19937 rng(7);
  const auto mappers = built_mappers();
  EXPECT_GE(mappers.size(), 15u);  // the discrete boards at least
  for (std::uint16_t mapper : mappers) {
    for (int i = 0; i < 40; ++i) {
      Bytes f(16, 0);
      f[0] = 'N', f[1] = 'E', f[2] = 'S', f[3] = 0x1A;
      f[6] = static_cast<std::uint8_t>(((mapper & 0x0F) << 4) | (rng() & 0x0B));
      f[7] = static_cast<std::uint8_t>((mapper & 0xF0) | 0x08);
      f[8] = static_cast<std::uint8_t>((mapper >> 8) | ((rng() % 16) << 4));
      // PRG and CHR: whole units, or exponent-multiplier sizes of a few bytes to 96 KiB.
      std::uint64_t prg, chr;
      if (rng() % 2) {
        f[4] = static_cast<std::uint8_t>(1 + rng() % 8);
        prg = f[4] * 16384ull;
      } else {
        f[9] |= 0x0F;
        f[4] = static_cast<std::uint8_t>(((rng() % 16) << 2) | (rng() & 3));
        prg = (2ull * (f[4] & 3) + 1) << (f[4] >> 2);
      }
      if (rng() % 2) {
        f[5] = static_cast<std::uint8_t>(rng() % 5);
        chr = f[5] * 8192ull;
      } else {
        f[9] |= 0xF0;
        f[5] = static_cast<std::uint8_t>(((rng() % 15) << 2) | (rng() & 3));
        chr = (2ull * (f[5] & 3) + 1) << (f[5] >> 2);
      }
      const unsigned big = rng() % 20 == 0 ? 15 : 10;
      f[10] = static_cast<std::uint8_t>((rng() % (big + 1)) | ((rng() % (big + 1)) << 4));
      f[11] = static_cast<std::uint8_t>((rng() % 11) | ((rng() % 11) << 4));
      Bytes body = random_bytes(rng, prg + chr);
      f.insert(f.end(), body.begin(), body.end());
      auto r = load_cartridge(f, 12, std::nullopt, true);
      if (!r.ok()) {
        // Unbuilt boards, and VRC2/VRC4 submappers without a wiring.
        const bool known = r.error().find("not implemented") != std::string::npos ||
                           r.error().rfind("VRC_WIRING has no wiring for", 0) == 0;
        EXPECT_TRUE(known) << r.error();
        continue;
      }
      LoadContextScope scope(LoadContext{r->cartridge.clone()});
      exercise(*r->board, rng, 1500);
    }
  }
}
