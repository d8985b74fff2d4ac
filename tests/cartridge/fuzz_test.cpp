// Random images and random bus traffic, the CPU clock and the PPU's address
// notices included: nothing may crash, hang or reach outside a memory (run
// under the sanitizers), whatever the header or a damaged record says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "board_kit.hpp"
#include "cartridge/connector.hpp"
#include "cartridge/ines.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

namespace {

Bytes random_bytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  // Four bytes a draw: the images are large, and the draws took most of
  // the run.
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint32_t r = static_cast<std::uint32_t>(rng());
    std::memcpy(b.data() + i, &r, std::min<std::size_t>(4, n - i));
  }
  return b;
}

// Every kind of access, each reaching the board whatever it asks for, a
// PPU dot apart on the master clock, with PPU fetches in runs along a
// row, the reset button, battery loads of any length and battery data
// written back among them.
const kit::Mix kAnything{.writes = 5120,
                         .reads = 5120,
                         .fetches = 7680,
                         .ppu_writes = 2560,
                         .clock_runs = 2560,
                         .resets = 4,
                         .write_at = {{0x4000, 0xFFFF}},
                         .read_at = {{0x0000, 0xFFFF}},
                         .fetch_at = {{0x0000, 0x3FFF}},
                         .ppu_write_at = {{0x0000, 0x3FFF}},
                         .gap = 1,
                         .run = 8,
                         .fetch_run = 8,
                         .as_the_console = false,
                         .own = {{1,
                                  [](Board& b, kit::Traffic& t) {
                                    Bytes bytes(t.pick(3) ? 8192 : t.pick(100));
                                    for (auto& v : bytes) v = static_cast<std::uint8_t>(t.pick(256));
                                    (void)b.load_battery(bytes);
                                  }},
                                 {1, [](Board& b, kit::Traffic&) {
                                    if (auto d = b.battery_data()) b.set_battery_ram(Bytes(d->size(), 0x11));
                                  }}}};

// Drives a board with random traffic, then loads damaged records into it
// (with more traffic after each it accepts).
void exercise(Board& b, std::mt19937& rng, int steps) {
  kit::Traffic traffic(static_cast<std::uint32_t>(rng()), kAnything);
  traffic.run(b, steps);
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
    } else {
      // A damaged record that passed the checks must run safely too.
      traffic.run(b, 100);
    }
  }
  traffic.run(b, 200);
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

// FUZZ_SEED in the environment picks another stream, for longer hunts.
TEST(Fuzz, BusTrafficOnEveryBoard) {
  const char* seed = std::getenv("FUZZ_SEED");
  std::mt19937 rng(seed ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)) : 7);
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
