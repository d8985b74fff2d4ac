// The short way for every board type: reads of $6000-$FFFF straight from
// memory (the board's plain core or the windows it offers), and a board
// that counts CPU cycles running in spans. The machine trusts what a board
// declares; these tests hold each declaration against the board itself,
// under random writes that reach its registers (board_traffic's hints):
// every window reads as cpu_read does and the read changes nothing, and a
// span leaves the board as its cycles one by one do, within the clocks the
// board promises leave its IRQ line alone. The boards that stay off the
// short way are one named list, each with its reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "board_traffic.hpp"
#include "build_kind.hpp"
#include "cartridge/banked.hpp"
#include "cartridge/connector.hpp"

namespace {

using namespace board_traffic;
using tessaron::Board;
using tessaron::BoardPtr;
using tessaron::Bytes;
using tessaron::CpuReadWindow;

constexpr std::uint64_t kTicks = 12;  // the NTSC CPU cycle

BoardPtr build(const BoardType& type, const Profile& p) {
  const Bytes image = image_for(type, p, 1);
  auto loaded = tessaron::load_cartridge(image, kTicks, std::nullopt, false);
  EXPECT_TRUE(loaded.ok()) << type_name(type) << ": " << loaded.error();
  if (!loaded) return nullptr;
  if (p.prepare) p.prepare(*loaded->board);
  return std::move(loaded->board);
}

// A board of the same type in the same state.
BoardPtr copy_of(const BoardType& type, const Profile& p, const Board& from) {
  BoardPtr b = build(type, p);
  if (b) {
    EXPECT_TRUE(b->load_state(from.save_state()).ok()) << type_name(type);
  }
  return b;
}

// Random writes as the traffic program makes them: a quarter at the
// board's IRQ registers, the rest at register-like and random addresses of
// $4020-$FFFF, the values as the profile's rules have them.
class Writes {
 public:
  Writes(const Profile& p, std::uint32_t seed) : p_(p), rng_(seed) {}

  void one(Board& b, tessaron::Time& t) {
    std::uint16_t addr;
    const unsigned kind = rng_() % 8;
    if (!p_.hints.empty() && kind < 2) {
      const auto& [base, mask] = p_.hints[rng_() % p_.hints.size()];
      addr = static_cast<std::uint16_t>(base | (rng_() & mask));
    } else if (kind < 5) {
      addr = static_cast<std::uint16_t>(0x8000 + (rng_() % 8) * 0x1000 + (rng_() % 2) * 0x800 + (rng_() & 0xF));
    } else if (kind < 6) {
      addr = static_cast<std::uint16_t>(0x6000 + (rng_() & 0x1FFF));
    } else if (kind < 7) {
      addr = static_cast<std::uint16_t>(0x4020 + rng_() % 0x1FE0);
    } else {
      addr = static_cast<std::uint16_t>(0x4020 + rng_() % 0xBFE0);
    }
    if (addr >= 0x8000) addr &= p_.keep;
    auto value = static_cast<std::uint8_t>(rng_());
    for (const ValueRule& r : p_.value_rules)
      if ((addr & r.mask) == r.match) value = static_cast<std::uint8_t>((value & r.keep) | r.set);
    t += static_cast<tessaron::Time>(kTicks) * (1 + rng_() % 64);
    b.cpu_write(addr, value, t);
  }

  std::uint32_t draw() { return rng_(); }

 private:
  const Profile& p_;
  std::mt19937 rng_;
};

// Whether the machine's short way covers the board as it stands: its reads
// of $8000-$FFFF come from memory, and it sees no cycle outside spans.
bool takes_short_way(const Board& b) {
  if (b.wants_read_values() && b.plain_cpu_reads()) return false;
  if (!b.clocks_in_spans() && (b.wants_cpu_clock() || b.snoops_reads() || b.has_expansion_audio())) return false;
  if (b.plain_cpu_reads()) return true;
  std::array<CpuReadWindow, 5> w{};
  b.direct_read_windows(w);
  return std::all_of(w.begin() + 1, w.end(), [](const CpuReadWindow& x) { return x.bytes != nullptr; });
}

// The boards that stay off the short way, and why: every variant of a
// mapper, or one submapper (`sub`).
struct Off {
  std::uint16_t mapper;
  const char* why;
  int sub = -1;
};
constexpr const char* kReadEffects = "reads with effects";
constexpr Off kOffTheShortWay[] = {
    {5, "its scanline counter watches the PPU bus cycle by cycle, and its own sound runs with every cycle"},
    {234, kReadEffects},  // reads of $FF80-$FF9F and $FFE8-$FFF7 load its registers
    {328, kReadEffects},  // reads of its protection port, mirrored over $C000-$FFFF, step a shift register
    {355, "its microcontroller takes the address of every bus cycle onto its pins"},
    {413, kReadEffects},  // reads of $C000-$CFFF step the speech ROM's pointer
    {554, kReadEffects},  // reads of a few addresses in $C000-$FFFF switch its banks
};

const Off* off_the_short_way(const BoardType& type) {
  for (const Off& o : kOffTheShortWay)
    if (o.mapper == type.mapper && (o.sub < 0 || o.sub == type.submapper)) return &o;
  return nullptr;
}

// Each window the board offers reads as cpu_read does, and those reads
// change nothing, at power-on and after each of many random writes.
void expect_windows_read_as_the_board(const BoardType& type, const Profile& p) {
  BoardPtr b = build(type, p);
  ASSERT_TRUE(b);
  Writes writes(p, type.mapper * 16u + type.submapper);
  tessaron::Time t = 0;
  // A quarter as many under the sanitizers, which run ten times slower.
  for (int step = 0; step < build_kind::pick(600, 150); ++step) {
    std::array<CpuReadWindow, 5> w{};
    b->direct_read_windows(w);
    const Bytes before = b->save_state();
    for (unsigned k = 0; k < 5; ++k) {
      if (!w[k].bytes) continue;
      for (int i = 0; i < 8; ++i) {
        const auto addr = static_cast<std::uint16_t>(0x6000 + 0x2000 * k + (writes.draw() & 0x1FFF));
        const std::optional<std::uint16_t> read = b->cpu_read(addr, t);
        ASSERT_EQ(read, std::optional<std::uint16_t>(w[k].bytes[addr & w[k].mask]))
            << "at " << std::hex << addr << " after " << std::dec << step << " writes";
        // The read as the machine makes it: the board that watches values sees this one.
        if (b->wants_read_values()) b->observe_read(addr, w[k].bytes[addr & w[k].mask], t);
      }
    }
    ASSERT_EQ(b->save_state(), before) << "a read in a window changed the board";
    writes.one(*b, t);
  }
}

// A span of n cycles leaves the board as n cpu_clock calls do, and the
// clocks the board promises leave its IRQ line alone, at checkpoints among
// random writes; somewhere the promise must reach far enough to be worth a
// span.
void expect_spans_run_as_cycles_one_by_one(const BoardType& type, const Profile& p) {
  BoardPtr b = build(type, p);
  ASSERT_TRUE(b);
  Writes writes(p, type.mapper * 16u + type.submapper + 7);
  tessaron::Time t = 0;
  std::uint64_t longest = 0;
  for (int step = 0; step < build_kind::pick(200, 50); ++step) {
    for (int i = 0; i < 4; ++i) writes.one(*b, t);
    const std::uint32_t lengths[] = {0, 1, 2, 3, writes.draw() % 64, writes.draw() % 4096, writes.draw() % 70000};
    const std::uint32_t n = lengths[step % std::size(lengths)];
    BoardPtr one = copy_of(type, p, *b);
    ASSERT_TRUE(one);
    const bool line = b->irq();
    const std::uint64_t quiet = b->clocks_before_irq_change();
    longest = std::max(longest, quiet);
    for (std::uint32_t k = 0; k < n; ++k) {
      one->cpu_clock(t);
      if (k < quiet) {
        ASSERT_EQ(one->irq(), line) << "clock " << k + 1 << " of " << quiet;
      }
    }
    b->run_cycles(n, nullptr);
    ASSERT_EQ(b->save_state(), one->save_state()) << "a span of " << n << " after " << step;
    t += static_cast<tessaron::Time>(kTicks) * n;
  }
  EXPECT_GE(longest, 64u) << "its promises never reach far";
}

class ShortWay : public ::testing::TestWithParam<BoardType> {};

// Every board but the named ones takes the short way at power-on, and the
// named ones do not (a board that gains it leaves the list); the windows
// and spans of each board hold what it declares.
TEST_P(ShortWay, IsTakenWhereTheBoardAllowsIt) {
  const BoardType type = GetParam();
  const Profile p = profile_for(type);
  const BoardPtr b = build(type, p);
  ASSERT_TRUE(b);
  if (const Off* off = off_the_short_way(type)) {
    EXPECT_FALSE(takes_short_way(*b)) << "takes the short way: it leaves the list (" << off->why << ")";
  } else {
    EXPECT_TRUE(takes_short_way(*b)) << "off the short way";
  }
  {
    SCOPED_TRACE("its windows");
    expect_windows_read_as_the_board(type, p);
  }
  if (b->clocks_in_spans()) {
    SCOPED_TRACE("its spans");
    expect_spans_run_as_cycles_one_by_one(type, p);
  }
}

INSTANTIATE_TEST_SUITE_P(AllBoards, ShortWay, ::testing::ValuesIn(all_board_types()),
                         [](const ::testing::TestParamInfo<BoardType>& info) { return type_name(info.param); });

}  // namespace
