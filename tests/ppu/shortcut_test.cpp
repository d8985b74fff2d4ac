// The fast path, the tile path and the idle skip must give exactly what the
// per-dot path gives. A scripted CPU pokes the registers at machine-like
// access points (rendering toggled mid-line, scroll and address writes,
// $2007 and $2004 accesses during rendering, crowded sprite lines) and the
// whole record is compared after every frame. Some configurations run the
// Ppu only up to each access, as a machine that syncs lazily does, so that
// runs cover many dots.

#include <gtest/gtest.h>

#include <functional>

#include "cartridge/banked.hpp"
#include "cartridge/mmc3.hpp"
#include "ppu_support.hpp"
#include "same_runs.hpp"
#include "state/codec.hpp"

using namespace tessaron;
using namespace ppu_test;

namespace {

using same_runs::mix;

// How the sprites lie: crowded into a few bands of lines (so lines hold 8
// or more of them), or in bands of lines holding 1, 2, ... 9 and 16.
enum class Sprites { Crowded, Stairs };

// Fills the Ppu's memories: varying nametables and sprites.
void script_memories(Ppu& p, Sprites sprites = Sprites::Crowded) {
  for (std::size_t i = 0; i < p.ciram.size(); ++i) p.ciram[i] = static_cast<std::uint8_t>(mix(i + 5000));
  for (std::size_t i = 0; i < 64; ++i) {
    if (sprites == Sprites::Crowded) {
      p.oam[i * 4] = static_cast<std::uint8_t>(20 + (i % 4) * 50 + mix(i) % 6);
    } else {
      // Band b of 22 lines holds b + 1 sprites (band 9: 16); the last three
      // sprites lie below the picture.
      unsigned band = 0, first = 0;
      while (band < 9 && i >= first + band + 1) first += ++band;
      p.oam[i * 4] = static_cast<std::uint8_t>(i >= 61 ? 0xF0 : 8 + 22 * band + mix(i) % 3);
    }
    p.oam[i * 4 + 1] = static_cast<std::uint8_t>(mix(i + 1));
    p.oam[i * 4 + 2] = static_cast<std::uint8_t>(mix(i + 2) & 0xE3);
    p.oam[i * 4 + 3] = static_cast<std::uint8_t>(mix(i + 3));
  }
}

Ppu scripted_ppu(const ConsoleModel& m, bool fast, bool skip, bool watch, bool tile = true) {
  auto board = std::make_unique<TestBoard>(watch, false);
  for (std::size_t i = 0; i < board->chr.size(); ++i) board->chr[i] = static_cast<std::uint8_t>(mix(i) & mix(i + 77));
  Ppu p = make_ppu(m, std::move(board));
  p.fast_path_enabled = fast;
  p.idle_skip_enabled = skip;
  p.tile_path_enabled = tile;
  script_memories(p);
  return p;
}

// A board that is the banking core and nothing else: the PPU reads the
// core directly.
class CoreBoard final : public BankedRecordBoard<CoreBoard> {
 public:
  using BankedRecordBoard::BankedRecordBoard;
};

// The banking layouts the direct reads must follow: every nametable
// arrangement, four-screen RAM present or missing, CHR smaller than its
// windows (one window partly, others wholly past its end), windows out of
// order, and a watcher of A12 alone (the PPU reads its core directly while
// the line stays put).
enum class Layout { Vertical, Horizontal, OneScreen0, OneScreen1, FourScreen, FourScreenNoRam, SmallChr, Shuffled, A12 };

BoardPtr layout_board(Layout layout) {
  Cartridge cart;
  cart.prg.assign(0x8000, 0xEA);
  cart.chr.resize(layout == Layout::SmallChr ? 0x600 : layout == Layout::Shuffled ? 0x4000 : 0x2000);
  for (std::size_t i = 0; i < cart.chr.size(); ++i) cart.chr[i] = static_cast<std::uint8_t>(mix(i) & mix(i + 77));
  if (layout == Layout::A12) {
    cart.info.mapper = 4;
    return std::make_unique<Mmc3Board>(std::move(cart), 12);
  }
  Banked core(std::move(cart), 12);
  core.map_identity();
  switch (layout) {
    case Layout::Vertical:
      core.mirroring = Mirroring::Vertical;
      break;
    case Layout::Horizontal:
      core.mirroring = Mirroring::Horizontal;
      break;
    case Layout::OneScreen0:
      core.mirroring = Mirroring::OneScreen0;
      break;
    case Layout::OneScreen1:
      core.mirroring = Mirroring::OneScreen1;
      break;
    case Layout::FourScreen:
      core.four_screen = true;
      core.vram.resize(0x1000);
      for (std::size_t i = 0; i < core.vram.size(); ++i) core.vram[i] = static_cast<std::uint8_t>(mix(i + 9000));
      break;
    case Layout::FourScreenNoRam:
      core.four_screen = true;
      break;
    case Layout::SmallChr:
      core.chr_offsets = {0, 0x400, 0x200, 0x800, 0x400, 0x1000, 0x100, 0x5F0};
      break;
    default:
      core.chr_offsets = {0x3C00, 0x1400, 0x2800, 0x0400, 0x0C00, 0x3000, 0x2000, 0x1800};
      break;
  }
  return std::make_unique<CoreBoard>(std::move(core));
}

// One CPU cycle of the script: maybe a register access at the access point,
// then (unless `lazy`) the run to the end of the cycle.
// Returns whether it made an access.
bool cycle(Ppu& p, const ConsoleModel& m, std::uint64_t c, Time end, std::uint8_t& bus, bool lazy = false) {
  const std::uint32_t r = mix(c * 2654435761u + 17);
  const bool access = r % 150 == 0;
  if (access) {
    const Time point = end + static_cast<Time>(m.timing.register_point) - static_cast<Time>(m.timing.cpu_divider);
    const unsigned kind = (r >> 8) % 16;
    const std::uint8_t value = static_cast<std::uint8_t>(r >> 16);
    static const std::uint8_t masks[] = {0x1E, 0x1E, 0x18, 0x00, 0x08, 0x10, 0x1F, 0xFE, 0x0A, 0x14};
    auto write = [&](unsigned reg, std::uint8_t v) {
      Time at = point;
      if (reg == 3 && !m.timing.oamaddr_write_on_time) at -= 8;
      p.run_until(at);
      p.write_register(reg, v, true, bus, p.time - at);
      bus = v;
    };
    auto read = [&](unsigned reg) {
      p.run_until(point);
      bus = p.read_register(reg);
    };
    switch (kind) {
      case 0:
      case 1:
        write(1, masks[(r >> 24) % 10]);
        break;
      case 2:
        write(0, static_cast<std::uint8_t>(value & 0x3F));
        break;
      case 3:
      case 4:
        write(5, value);
        break;
      case 5:
        write(6, value);
        break;
      case 6:
        write(7, value);
        break;
      case 7:
      case 8:
        read(7);
        break;
      case 9:
      case 10:
        read(2);
        break;
      case 11:
        write(3, value);
        break;
      case 12:
        write(4, value);
        break;
      case 13:
        read(4);
        break;
      default:
        read(static_cast<unsigned>(value & 7));
        break;
    }
  }
  if (!lazy) p.run_until(end);
  return access;
}

// A banking core with 8 KiB of CHR and vertical mirroring that hears the
// PPU's addresses, keeping a running hash of them; with `a12_only`, of the
// changes of A12 alone (it ignores the rest, and offers its A12 level).
class WatchingCore final : public BankedRecordBoard<WatchingCore> {
 public:
  WatchingCore() = default;
  explicit WatchingCore(bool a12_only) : a12_only_(a12_only) {
    b.chr.resize(0x2000);
    for (std::size_t i = 0; i < b.chr.size(); ++i) b.chr[i] = static_cast<std::uint8_t>(mix(i) & mix(i + 77));
    b.chr_writable = true;
    for (std::size_t k = 0; k < 8; ++k) b.chr_offsets[k] = k * 0x400;
    b.mirroring = Mirroring::Vertical;
  }
  bool wants_ppu_addresses() const override { return true; }
  void ppu_address(std::uint16_t a, Time t) override {
    const std::uint8_t level = (a >> 12) & 1;
    if (a12_only_ && level == a12_) return;
    a12_ = level;
    notices = (notices ^ (static_cast<std::uint64_t>(t) << 16 ^ a)) * 0x100000001B3ULL;
  }
  const std::uint8_t* a12_line() const override { return a12_only_ ? &a12_ : nullptr; }

  std::uint64_t notices = 0;

 private:
  bool a12_only_ = false;
  std::uint8_t a12_ = 0;
};

// The notices a test board heard (0 for any other board).
std::uint64_t notices_of(Ppu& p) {
  if (auto* w = dynamic_cast<WatchingCore*>(&p.board())) return w->notices;
  auto* b = dynamic_cast<TestBoard*>(&p.board());
  return b ? b->notices : 0;
}

// A Ppu as the machine builds it, with the script's memories.
Ppu script_ppu(const ConsoleModel& m, BoardPtr board, Sprites sprites) {
  Ppu p(m.timing, std::move(board), m.open_bus_decay_seconds);
  p.palette = m.palette_power_on;
  p.status = m.ppu_status_power_on & 0xE0;
  p.time = m.ppu_time_power_on;
  p.dot = m.ppu_dot_power_on;
  script_memories(p, sprites);
  return p;
}

// Runs the script on Ppus with every mix of shortcuts, boards from `make`;
// the reference runs dot by dot and reads the board only through its calls.
void compare_shortcuts(const ConsoleModel& m, const std::function<BoardPtr()>& make, const std::string& what,
                       Sprites sprites = Sprites::Crowded) {
  struct Config {
    bool fast, skip, tile, lazy;
  };
  const Config configs[] = {{false, false, false, false}, {true, true, true, false}, {true, false, true, false},
                            {false, true, true, false},   {true, true, true, true},   {true, false, true, true},
                            {true, true, false, true},    {false, false, false, true}};
  std::vector<Ppu> ppus;
  for (const Config& c : configs) {
    Ppu p = script_ppu(m, make(), sprites);
    p.fast_path_enabled = c.fast;
    p.idle_skip_enabled = c.skip;
    p.tile_path_enabled = c.tile;
    ppus.push_back(std::move(p));
  }
  ppus[0].direct_reads_enabled = ppus[0].a12_filter_enabled = false;
  std::vector<std::uint8_t> buses(ppus.size(), 0);
  const Time cpu = static_cast<Time>(m.timing.cpu_divider);
  const std::uint64_t per_frame = m.timing.scanlines * 341 * m.timing.ppu_divider / m.timing.cpu_divider + 1;
  const std::size_t lazy_reference = ppus.size() - 1;
  std::uint64_t c = 0, accesses = 0;
  for (int frame = 0; frame < 10; ++frame) {
    for (std::uint64_t k = c; k < c + per_frame; ++k) {
      bool accessed = false;
      for (std::size_t i = 0; i < ppus.size(); ++i)
        accessed = cycle(ppus[i], m, k, static_cast<Time>(k + 1) * cpu, buses[i], configs[i].lazy);
      // Every read returned the same value everywhere.
      if (accessed) {
        for (std::size_t i = 1; i < ppus.size(); ++i) {
          ASSERT_EQ(buses[i], buses[0]) << what << ": config " << i << " read otherwise at cycle " << k;
        }
      }
      // The lazily run Ppus stand at the access: now and then compare them
      // there too, so that a difference later overwritten still shows.
      if (accessed && ++accesses % 16 == 0) {
        const Bytes here = state::encode_state(ppus[lazy_reference]);
        const Bytes board_here = ppus[lazy_reference].board().save_state();
        for (std::size_t i = 0; i < lazy_reference; ++i) {
          if (configs[i].lazy) {
            ASSERT_EQ(state::encode_state(ppus[i]), here) << what << ": config " << i << " differs at cycle " << k;
            ASSERT_EQ(ppus[i].board().save_state(), board_here)
                << what << ": config " << i << " left the board otherwise at cycle " << k;
          }
        }
      }
    }
    for (Ppu& p : ppus) p.run_until(static_cast<Time>(c + per_frame) * cpu);
    c += per_frame;
    const Bytes reference = state::encode_state(ppus[0]);
    for (std::size_t i = 1; i < ppus.size(); ++i) {
      ASSERT_EQ(state::encode_state(ppus[i]), reference)
          << what << ": config " << i << " differs after frame " << frame;
      ASSERT_EQ(notices_of(ppus[i]), notices_of(ppus[0]))
          << what << ": config " << i << " told the board other addresses by frame " << frame;
      ASSERT_EQ(ppus[i].board().save_state(), ppus[0].board().save_state())
          << what << ": config " << i << " left the board otherwise after frame " << frame;
    }
  }
  // The script really rendered: sprites were found and pixels drawn.
  EXPECT_GT(ppus[0].frame, 8u);
}

BoardPtr chr_test_board(bool watch) {
  auto board = std::make_unique<TestBoard>(watch, false);
  for (std::size_t i = 0; i < board->chr.size(); ++i) board->chr[i] = static_cast<std::uint8_t>(mix(i) & mix(i + 77));
  return board;
}

TEST(PpuShortcuts, GiveThePerDotResultsOnNtsc) {
  compare_shortcuts(ConsoleModel::famicom(), [] { return chr_test_board(false); }, "NTSC");
}
TEST(PpuShortcuts, GiveThePerDotResultsOnPal) {
  compare_shortcuts(ConsoleModel::pal_nes(), [] { return chr_test_board(true); }, "PAL");
}
TEST(PpuShortcuts, GiveThePerDotResultsOnDendy) {
  compare_shortcuts(ConsoleModel::dendy(), [] { return chr_test_board(true); }, "Dendy");
}
// The runs other than the idle skip leave the OAM refresh to the per-dot
// path: a timing whose refresh lines were visible ones keeps them off.
TEST(PpuShortcuts, GiveThePerDotResultsWithRefreshLinesInThePicture) {
  ConsoleModel m = ConsoleModel::pal_nes();
  m.timing.oam_refresh_lines = std::pair<std::uint32_t, std::uint32_t>{100, 120};
  compare_shortcuts(m, [] { return chr_test_board(true); }, "refresh on lines 100-120");
}

// The same with boards whose core the PPU reads directly, in every layout.
TEST(PpuShortcuts, GiveThePerDotResultsOnBankedLayouts) {
  for (Layout layout : {Layout::Vertical, Layout::Horizontal, Layout::OneScreen0, Layout::OneScreen1, Layout::FourScreen,
                        Layout::FourScreenNoRam, Layout::SmallChr, Layout::Shuffled, Layout::A12}) {
    compare_shortcuts(ConsoleModel::famicom(), [=] { return layout_board(layout); },
                      "layout " + std::to_string(static_cast<int>(layout)));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The boards of the sprite tests: reads of their own (hearing every
// address), a core heard nothing, a core hearing every address or only A12,
// and a scanline counter watching A12.
const std::pair<const char*, BoardPtr (*)()> kSpriteBoards[] = {
    {"own reads", [] { return chr_test_board(true); }},
    {"core", [] { return layout_board(Layout::Vertical); }},
    {"watching core", []() -> BoardPtr { return std::make_unique<WatchingCore>(false); }},
    {"A12 core", []() -> BoardPtr { return std::make_unique<WatchingCore>(true); }},
    {"scanline counter", [] { return layout_board(Layout::A12); }},
};

// The same on lines holding every number of sprites from 1 to 9, and 16.
TEST(PpuShortcuts, GiveThePerDotResultsForEveryNumberOfSprites) {
  for (const auto& [name, make] : kSpriteBoards) {
    for (const ConsoleModel& m : {ConsoleModel::famicom(), ConsoleModel::pal_nes(), ConsoleModel::dendy()}) {
      compare_shortcuts(m, make, std::string(name) + " on " + m.name, Sprites::Stairs);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Register accesses on and around the sprite fetch dots 257-320, one on
// every visible line at a dot that moves from line to line and frame to
// frame: OAM address and data writes, OAM, status and data reads, rendering
// switched off (or sprites or the background alone) and back on a few dots
// later, the sprite size and pattern tables switched. On lines of 1 to 16
// sprites, 8x8 and 8x16, flipped or not, sprite 0 among them, the short
// record matches the per-dot one after every line and the whole record
// after every frame.
TEST(PpuShortcuts, AccessesAroundTheSpriteFetchesLeaveThePerDotRecord) {
  for (const ConsoleModel& m : {ConsoleModel::famicom(), ConsoleModel::pal_nes(), ConsoleModel::dendy()}) {
    for (const auto& [name, make] : kSpriteBoards) {
      SCOPED_TRACE(std::string(name) + " on " + m.name);
      Ppu quick = script_ppu(m, make(), Sprites::Stairs);
      Ppu plain = script_ppu(m, make(), Sprites::Stairs);
      plain.fast_path_enabled = plain.idle_skip_enabled = plain.tile_path_enabled = false;
      plain.direct_reads_enabled = plain.a12_filter_enabled = false;
      const Time dt = static_cast<Time>(m.timing.ppu_divider);
      std::uint8_t bus_quick = 0, bus_plain = 0;
      const auto access = [&](Ppu& p, std::uint8_t& bus, Time at, bool write, unsigned reg, std::uint8_t value) {
        if (reg == 3 && !m.timing.oamaddr_write_on_time) at -= 8;
        p.run_until(at);
        if (write) {
          p.write_register(reg, value, true, bus, p.time - at);
          bus = value;
        } else {
          bus = p.read_register(reg);
        }
      };
      for (Ppu* p : {&quick, &plain}) {
        run_to(*p, p->prerender_line, 2);
        p->write_register(1, 0x1E, true, 0, 0);
        run_to(*p, 0, 0);
      }
      const auto brief = [](const Ppu& p) {
        std::vector<std::uint64_t> b{p.line, p.dot, p.status, p.oam_addr, p.oam_bus, p.oam2_index, p.oam2_fetch,
                                     p.oam2_frozen, p.sprite_count, p.fetch_y, p.fetch_tile, p.fetch_attr,
                                     p.garbage, p.nt_latch, p.bus_data, p.v, p.events.size(), p.last_value};
        for (const Lane& l : p.lanes) b.insert(b.end(), {l.lo, l.hi, l.attr, l.x, static_cast<std::uint64_t>(l.time)});
        b.insert(b.end(), p.sprite_line.begin(), p.sprite_line.end());
        return b;
      };
      std::uint64_t sprites = 0, hits = 0;
      for (std::uint32_t frame = 0; frame < 4; ++frame) {
        for (std::uint32_t line = 0; line < 240; ++line) {
          ASSERT_EQ(quick.line, line);
          ASSERT_EQ(quick.dot, 0u) << "frame " << frame << " line " << line;
          const Time start = quick.time;
          const std::uint32_t r = mix(frame * 1000 + line + 7);
          const Time at = start + static_cast<Time>(248 + r % 80) * dt + static_cast<Time>((r >> 8) % dt);
          const std::uint8_t value = static_cast<std::uint8_t>(r >> 16);
          static const std::uint8_t ctrls[] = {0x08, 0x28, 0x30, 0x00};
          static const std::uint8_t masks[] = {0x00, 0x14, 0x0A, 0x1C};
          struct Step {
            bool write;
            unsigned reg;
            std::uint8_t value;
            Time at;
          };
          std::vector<Step> script;
          switch ((r >> 24) % 8) {
            case 0:
              script = {{true, 3, value, at}};
              break;
            case 1:
              script = {{true, 4, value, at}};
              break;
            case 2:
              script = {{false, 4, 0, at}, {false, 2, 0, at + 3 * dt}};
              break;
            case 3:
            case 4:
              script = {{true, 1, masks[value & 3], at}, {true, 1, 0x1E, std::min(at + static_cast<Time>(4 + value % 24) * dt, start + 340 * dt)}};
              break;
            case 5:
              script = {{true, 0, ctrls[value & 3], at}};
              break;
            case 6:
              script = {{false, 7, 0, at}};
              break;
            default:
              break;  // a line without an access
          }
          for (const Step& st : script) {
            access(quick, bus_quick, st.at, st.write, st.reg, st.value);
            access(plain, bus_plain, st.at, st.write, st.reg, st.value);
            ASSERT_EQ(bus_quick, bus_plain) << "frame " << frame << " line " << line;
            ASSERT_EQ(brief(quick), brief(plain)) << "frame " << frame << " line " << line << " at the access";
          }
          quick.run_until(start + 341 * dt);
          plain.run_until(start + 341 * dt);
          sprites += quick.sprite_count;
          hits += (quick.status >> 6) & 1;
          ASSERT_EQ(brief(quick), brief(plain)) << "frame " << frame << " line " << line;
        }
        while (!(plain.line == 0 && plain.dot == 0)) plain.step_dot();
        quick.run_until(plain.time);
        ASSERT_EQ(state::encode_state(quick), state::encode_state(plain)) << "frame " << frame;
        ASSERT_EQ(notices_of(quick), notices_of(plain)) << "frame " << frame;
        ASSERT_EQ(quick.board().save_state(), plain.board().save_state()) << "frame " << frame;
      }
      EXPECT_GT(sprites, 1000u);
      EXPECT_GT(hits, 0u) << "sprite 0 hit";
    }
  }
}

// Runs of any length, ending anywhere, leave the per-dot state: the small
// fields (flags, counters, the sprite evaluation) at every end, the whole
// record at some.
TEST(PpuShortcuts, RunsOfAnyLengthEndInThePerDotState) {
  for (const ConsoleModel& m : {ConsoleModel::famicom(), ConsoleModel::pal_nes(), ConsoleModel::dendy()}) {
    SCOPED_TRACE(m.name);
    Ppu quick = scripted_ppu(m, true, true, true);
    Ppu plain = scripted_ppu(m, false, false, true, false);
    const Time dt = static_cast<Time>(m.timing.ppu_divider);
    for (Ppu* p : {&quick, &plain}) {
      run_to(*p, p->prerender_line, 2);
      p->write_register(1, 0x1E, true, 0, 0);
    }
    Time at = quick.time;
    for (std::uint64_t n = 0; quick.frame < 4; ++n) {
      at += static_cast<Time>(mix(n) % 600) * dt + static_cast<Time>(mix(n + 9) % dt);
      quick.run_until(at);
      plain.run_until(at);
      const auto brief = [](const Ppu& p) {
        return std::vector<std::uint64_t>{p.line, p.dot, p.status, p.oam_addr, p.oam_bus, p.oam2_index, p.copying,
                                          p.eval_done, p.sprite0_next, p.oam2_frozen, p.v, p.bg_lo, p.bg_hi,
                                          p.at_lo, p.at_hi, p.events.size(), p.last_pixel, p.last_value,
                                          p.prev_value, p.bus_data, p.oam2_fetch};
      };
      ASSERT_EQ(brief(quick), brief(plain)) << "run " << n;
      if (n % 64 == 0) {
        ASSERT_EQ(state::encode_state(quick), state::encode_state(plain)) << "run " << n;
      }
    }
    EXPECT_EQ(state::encode_state(quick), state::encode_state(plain));
    EXPECT_EQ(board_of(quick).notices, board_of(plain).notices);
  }
}

// A copy of a scripted Ppu through its record.
Ppu clone(Ppu& a) {
  Ppu b = Ppu::placeholder(a.console_timing());
  EXPECT_TRUE(state::decode_state(state::encode_state(a), b).ok());
  auto board = std::make_unique<TestBoard>(true, false);
  board->chr = board_of(a).chr;
  b.cart = std::move(board);
  return b;
}

// The PAL picture processor's OAM refresh steps the OAM address on every
// even dot of lines 265-310. Runs from places before and inside those lines
// to every dot around their first and last dots, around the pre-render
// line's first and last dots and the first dots of the next frame leave the
// per-dot record, with rendering on (the prefetch groups of the pre-render
// line, the tile runs of line 0) and off (the idle skip throughout).
TEST(PpuShortcuts, RunsAroundTheOamRefreshLinesEndInThePerDotState) {
  const ConsoleModel m = ConsoleModel::pal_nes();
  const auto [first, last] = *m.timing.oam_refresh_lines;
  const std::uint32_t pre = m.timing.scanlines - 1;
  const std::int64_t frame = static_cast<std::int64_t>(m.timing.scanlines) * 341;
  struct Place {
    std::uint32_t line, dot;
  };
  const Place starts[] = {{240, 100}, {first - 1, 330}, {first, 7}, {first + 20, 200}, {last, 3}};
  struct Window {
    std::uint32_t line, from, to;
  };
  const Window ends[] = {{first - 1, 320, 340}, {first, 0, 24}, {last, 316, 340},
                         {pre, 0, 24},          {pre, 316, 340}, {0, 0, 12}};
  for (std::uint8_t mask : {0x1E, 0x00}) {
    SCOPED_TRACE("mask " + std::to_string(mask));
    Ppu base = scripted_ppu(m, false, false, true, false);
    run_to(base, base.prerender_line, 2);
    base.write_register(1, mask, true, 0, 0);
    run_to(base, 10, 0);
    std::uint64_t checked = 0;
    for (const Place& s : starts) {
      run_to(base, s.line, s.dot);
      for (const Window& w : ends) {
        for (std::uint32_t d = w.from; d <= w.to; ++d) {
          std::int64_t n = static_cast<std::int64_t>(w.line) * 341 + d - (static_cast<std::int64_t>(s.line) * 341 + s.dot);
          if (n <= 0) n += frame;
          Ppu quick = clone(base);
          Ppu plain = clone(base);
          plain.fast_path_enabled = plain.idle_skip_enabled = plain.tile_path_enabled = false;
          quick.run_until(base.time + n * base.dot_ticks);
          plain.run_until(base.time + n * base.dot_ticks);
          ASSERT_EQ(quick.line, w.line);
          ASSERT_EQ(quick.dot, d);
          ASSERT_EQ(state::encode_state(quick), state::encode_state(plain))
              << "from line " << s.line << " dot " << s.dot << " to line " << w.line << " dot " << d;
          ASSERT_EQ(board_of(quick).notices, board_of(plain).notices);
          ++checked;
        }
      }
    }
    EXPECT_EQ(checked, 5u * (21 + 25 + 25 + 25 + 25 + 13));
  }
}

// The overflow flag found by a long run appears on the same dot as on the
// per-dot path: runs from the line start to each dot around it.
TEST(PpuShortcuts, ALongRunSetsTheOverflowFlagOnItsDot) {
  const ConsoleModel m = ConsoleModel::famicom();
  Ppu probe = scripted_ppu(m, false, false, true, false);
  run_to(probe, probe.prerender_line, 2);
  probe.write_register(1, 0x1E, true, 0, 0);
  while (!(probe.status & 0x20)) probe.step_dot();
  const std::uint32_t line = probe.line, dot = probe.dot;
  ASSERT_LT(line, 240u);
  Ppu base = scripted_ppu(m, true, true, true);
  run_to(base, base.prerender_line, 2);
  base.write_register(1, 0x1E, true, 0, 0);
  run_to(base, line, 0);
  for (std::uint32_t d = std::max(dot, 80u) - 16; d <= dot + 16; ++d) {
    Ppu c = clone(base);
    c.run_until(base.time + static_cast<Time>(d) * c.dot_ticks);
    ASSERT_EQ(c.dot, d);
    EXPECT_EQ((c.status & 0x20) != 0, d >= dot) << "dot " << d;
  }
}

// The overflow flag found while evaluating over many tiles at once is
// queued for the dot the per-dot path queues it for: with the ninth sprite
// of a line found at each even dot of a few tiles, runs from the line start
// to each dot around it leave the whole per-dot record.
TEST(PpuShortcuts, TheOverflowFlagIsQueuedForItsDot) {
  const ConsoleModel m = ConsoleModel::famicom();
  for (int lead = 0; lead < 8; ++lead) {
    SCOPED_TRACE(lead);
    // `lead` sprites out of range, then nine from line 100 on.
    auto prepare = [&](bool fast) {
      Ppu p = scripted_ppu(m, fast, fast, true, fast);
      p.oam.fill(0xF0);
      for (int s = 0; s < 9; ++s) p.oam[(lead + s) * 4] = 100;
      run_to(p, p.prerender_line, 2);
      p.write_register(1, 0x1E, true, 0, 0);
      run_to(p, 100, 0);
      return p;
    };
    Ppu probe = prepare(false);
    while (!(probe.status & 0x20)) probe.step_dot();
    const std::uint32_t dot = probe.dot;
    Ppu fast_base = prepare(true);
    Ppu plain_base = prepare(false);
    for (std::uint32_t d = dot - 10; d <= dot + 3; ++d) {
      Ppu fast = clone(fast_base);
      Ppu plain = clone(plain_base);
      plain.fast_path_enabled = plain.idle_skip_enabled = plain.tile_path_enabled = false;
      fast.run_until(fast_base.time + static_cast<Time>(d) * fast.dot_ticks);
      plain.run_until(plain_base.time + static_cast<Time>(d) * plain.dot_ticks);
      ASSERT_EQ(fast.dot, d);
      ASSERT_EQ(state::encode_state(fast), state::encode_state(plain)) << "dot " << d;
    }
  }
}

// On a line with eight sprites every lane fetches its own sprite, on the
// per-dot path as on the fast path.
TEST(PpuSprites, EightSpritesOnALineFetchEightDifferentTiles) {
  for (const ConsoleModel& m : {ConsoleModel::famicom(), ConsoleModel::pal_nes()}) {
    SCOPED_TRACE(m.name);
    Ppu p = make_ppu(m);
    p.oam.fill(0xFF);
    for (int s = 0; s < 8; ++s) {
      p.oam[s * 4] = 99;
      p.oam[s * 4 + 1] = static_cast<std::uint8_t>(s + 1);
      p.oam[s * 4 + 2] = static_cast<std::uint8_t>(s & 3);
      p.oam[s * 4 + 3] = static_cast<std::uint8_t>(s * 20);
    }
    for (int s = 0; s < 8; ++s) board_of(p).chr[(s + 1) * 16] = static_cast<std::uint8_t>(0x80 >> s);
    run_to(p, p.prerender_line, 2);
    p.write_register(1, 0x1E, true, 0, 0);
    run_to(p, 100, 0);
    for (int s = 0; s < 8; ++s) {
      EXPECT_EQ(p.lanes[s].x, 0);  // converted into a start time at the line start
      EXPECT_EQ(p.lanes[s].lo, 0x80 >> s) << "lane " << s;
      EXPECT_EQ(p.lanes[s].attr, s & 3);
    }
    EXPECT_EQ(p.sprite_line[0 * 20 + 0], 0x40 | 0x10 | 1);  // sprite 0
    EXPECT_EQ(p.sprite_line[7 * 20 + 7], 0x10 | (3 << 2) | 1);
  }
}

// Where sprites overlap, the first one's opaque pixels win and its
// transparent ones let the next one's through; a row flipped runs the
// other way, and one near the right edge is cut off there.
TEST(PpuSprites, OverlappingSpritesKeepTheFirstOpaquePixel) {
  struct Sprite {
    std::uint8_t x, tile, attr;
  };
  // Tile 1: the left half in colour 1. Tile 2: colour 3. Tile 3: colour 1
  // at the left end, colour 3 at the right.
  const Sprite sprites[] = {{10, 1, 0x00}, {12, 2, 0x01}, {6, 3, 0x42}, {252, 2, 0x23}, {250, 1, 0x40}, {0, 3, 0x00}};
  for (const ConsoleModel& m : {ConsoleModel::famicom(), ConsoleModel::dendy()}) {
    SCOPED_TRACE(m.name);
    Ppu p = make_ppu(m);
    p.oam.fill(0xFF);
    for (std::size_t s = 0; s < std::size(sprites); ++s) {
      p.oam[s * 4] = 99;
      p.oam[s * 4 + 1] = sprites[s].tile;
      p.oam[s * 4 + 2] = sprites[s].attr;
      p.oam[s * 4 + 3] = sprites[s].x;
    }
    auto& chr = board_of(p).chr;
    chr[1 * 16] = 0xF0;
    chr[2 * 16] = chr[2 * 16 + 8] = 0xFF;
    chr[3 * 16] = 0x81;
    chr[3 * 16 + 8] = 0x01;
    std::array<std::uint8_t, 256> expected{};
    for (std::size_t s = 0; s < std::size(sprites); ++s) {
      const Sprite& sp = sprites[s];
      for (unsigned k = 0; k < 8; ++k) {
        const unsigned bit = (sp.attr & 0x40) ? k : 7 - k;
        const unsigned colour = ((chr[sp.tile * 16] >> bit) & 1) | (((chr[sp.tile * 16 + 8] >> bit) & 1) << 1);
        const unsigned col = sp.x + k;
        if (colour && col < 256 && !expected[col])
          expected[col] = static_cast<std::uint8_t>(colour | 0x10 | (sp.attr & 0x20) | ((sp.attr & 3) << 2) |
                                                    (s == 0 ? 0x40 : 0));
      }
    }
    run_to(p, p.prerender_line, 2);
    p.write_register(1, 0x1E, true, 0, 0);
    run_to(p, 100, 1);
    for (unsigned c = 0; c < 256; ++c) EXPECT_EQ(p.sprite_line[c], expected[c]) << "column " << c;
    EXPECT_EQ(p.sprite_line[10], 0x40 | 0x10 | 1);
    EXPECT_EQ(p.sprite_line[14], 0x10 | (1 << 2) | 3);
    EXPECT_EQ(p.sprite_line[6], 0x10 | (2 << 2) | 3);
    EXPECT_EQ(p.sprite_line[255], 0x10 | 0x20 | (3 << 2) | 3);
  }
}

}  // namespace

namespace {

// The record holds everything: a Ppu decoded from a mid-frame record (with
// register effects still queued) goes on exactly as the original.
TEST(PpuState, ADecodedRecordContinuesLikeTheOriginal) {
  for (const ConsoleModel& m : {ConsoleModel::famicom(), ConsoleModel::pal_nes()}) {
    SCOPED_TRACE(m.name);
    Ppu a = scripted_ppu(m, true, true, false);
    std::uint8_t bus_a = 0, bus_b = 0;
    const Time cpu = static_cast<Time>(m.timing.cpu_divider);
    std::uint64_t c = 0;
    for (; c < 40000 || a.events.empty(); ++c) cycle(a, m, c, static_cast<Time>(c + 1) * cpu, bus_a);
    bus_b = bus_a;
    Ppu b = Ppu::placeholder(m.timing);
    ASSERT_TRUE(state::decode_state(state::encode_state(a), b).ok());
    ASSERT_TRUE(b.validate().ok());
    auto board = std::make_unique<TestBoard>();
    board->chr = board_of(a).chr;  // the board's own state travels in its own record
    b.cart = std::move(board);
    for (std::uint64_t k = c; k < c + 30000; ++k) {
      cycle(a, m, k, static_cast<Time>(k + 1) * cpu, bus_a);
      cycle(b, m, k, static_cast<Time>(k + 1) * cpu, bus_b);
    }
    EXPECT_EQ(state::encode_state(a), state::encode_state(b));
  }
}

}  // namespace
