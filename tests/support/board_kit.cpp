/*
 * Builds cartridges and iNES images with predictable contents, makes boards from them, and checks
 * what the boards answer and how their state records behave. A test either sets registers with
 * write() and reads the windows with the probes, or lets Traffic drive the board and collect its
 * answers in order. The record checks join these parts: traffic brings a board into some state,
 * its record is saved, then loaded whole, cut or altered, and the outcome is judged by answers and
 * by saving again. check_record, check_damaged_records and check_edits set up the load context
 * themselves before they load.
 */
#include "board_kit.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <bit>

#include "cartridge/banked.hpp"
#include "cartridge/connector.hpp"
#include "cartridge/ines.hpp"
#include "state/codec.hpp"

namespace kit {

using namespace tessaron;

namespace {

// The board tests build and drop thousands of boards and records of a few
// hundred KiB each; with the allocator's defaults every such block is
// mapped fresh from the kernel and the record checks spend most of their
// time in page faults. Freed memory kept in the heap makes them some
// twenty times faster.
const bool kFreedMemoryKept = mallopt(M_MMAP_THRESHOLD, 64 << 20) && mallopt(M_TRIM_THRESHOLD, 256 << 20);

}  // namespace

// ---- images ----

Bytes numbered(std::uint64_t bytes, std::uint64_t bank, int filler) {
  // An ordinary filler stays in a bank after its two number bytes. With kOwnNumber the loop below
  // overwrites all of it with the low byte of the bank number.
  Bytes out(bytes, static_cast<std::uint8_t>(filler));
  for (std::uint64_t i = 0; i < bytes; i += bank) {
    const auto number = i / bank;
    if (filler == kOwnNumber) {
      // The length is capped because the last bank may be shorter than the others.
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), std::min(bank, bytes - i),
                  static_cast<std::uint8_t>(number));
    }
    out[i] = static_cast<std::uint8_t>(number);
    if (i + 1 < bytes) out[i + 1] = static_cast<std::uint8_t>(number >> 8);
  }
  return out;
}

Cartridge cart(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib, std::uint64_t chr_kib,
               std::uint64_t prg_ram, int filler) {
  Cartridge c;
  c.prg = numbered(prg_kib * 1024, 8192, filler);
  c.chr = numbered(chr_kib * 1024, 1024, filler);
  c.info.mapper = mapper;
  c.info.submapper = submapper;
  c.info.prg_ram = prg_ram;
  c.info.mirroring = 'H';
  return c;
}

namespace {

// The number's low byte fills the whole bank, the second byte included. A two-byte probe such as
// prg() therefore reports bank 3 as $0303 = 771, while a single-byte read gives 3.
Bytes whole_banks(std::uint64_t bytes, std::uint64_t bank) {
  Bytes out(bytes);
  for (std::uint64_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(i / bank);
  return out;
}

}  // namespace

Cartridge filled(std::uint64_t prg_bytes, std::uint64_t chr_bytes, CartridgeInfo info) {
  Cartridge c;
  c.prg = whole_banks(prg_bytes, 8192);
  c.chr = whole_banks(chr_bytes, 1024);
  c.info = info;
  return c;
}

Bytes image(const Image& s) {
  Bytes out(16, 0);
  out[0] = 'N', out[1] = 'E', out[2] = 'S', out[3] = 0x1A;
  // Sizes should be multiples of 16 and 8 KiB: the division drops a remainder that the data
  // appended below would still contain.
  const std::uint64_t prg_units = s.prg_kib / 16, chr_units = s.chr_kib / 8;
  out[4] = static_cast<std::uint8_t>(prg_units & 0xFF);
  out[5] = static_cast<std::uint8_t>(chr_units & 0xFF);
  // The mapper number is spread over up to three header bytes. Mapper $123 puts 3 in the top of
  // byte 6, $20 in byte 7 and, with nes2 set, 1 in the bottom of byte 8; without nes2 that last
  // digit is lost.
  out[6] = static_cast<std::uint8_t>((s.flags6 & 0x0F) | ((s.mapper & 0x0F) << 4));
  out[7] = static_cast<std::uint8_t>(s.mapper & 0xF0);
  if (s.nes2) {
    out[7] |= 0x08;
    out[8] = static_cast<std::uint8_t>(((s.mapper >> 8) & 0x0F) | (s.submapper << 4));
    // These are the upper four bits of both unit counts. 4096 KiB of PRG is 256 units, so byte 4
    // is 0 and the low half of this byte is 1.
    out[9] = static_cast<std::uint8_t>(((prg_units >> 8) & 0x0F) | (((chr_units >> 8) & 0x0F) << 4));
    out[10] = static_cast<std::uint8_t>(s.prg_ram_shift | (s.prg_nvram_shift << 4));
    out[11] = s.chr_ram_shift;
  }
  // This flag announces a 512-byte trainer, which has to stand between the header and the PRG
  // data.
  if (s.flags6 & 0x04) out.resize(out.size() + 512, 0xEE);
  const Bytes prg = whole_banks(s.prg_kib * 1024, 8192), chr = whole_banks(s.chr_kib * 1024, 1024);
  out.insert(out.end(), prg.begin(), prg.end());
  out.insert(out.end(), chr.begin(), chr.end());
  return out;
}

Cartridge parsed(const Image& img) {
  auto r = parse_ines(image(img));
  EXPECT_TRUE(r.ok()) << r.error();
  // A parse error fails the test, but the caller still gets a usable, empty Cartridge.
  return r.ok() ? std::move(r).value() : Cartridge{};
}

BoardPtr board(const Image& img) { return board(parsed(img)); }

// The product is formed in 64 bits and bits 24 to 31 are kept, so a test can work out the expected
// byte from the offset alone. Offset 0 gives $9E, and offset 1 gives $13C6EF362, hence $3C.
int hashed(std::uint64_t offset) { return static_cast<int>(((offset + 1) * 2654435761u) >> 24 & 0xFF); }

BoardPtr board(Cartridge c) {
  auto r = connector::make_board(std::move(c), 12);
  EXPECT_TRUE(r.ok()) << r.error();
  if (!r.ok()) return std::make_unique<EmptyBoard>();
  return std::move(r).value();
}

BoardPtr make(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib, std::uint64_t chr_kib,
              std::uint64_t prg_ram, int filler) {
  return board(cart(mapper, submapper, prg_kib, chr_kib, prg_ram, filler));
}

BoardPtr make_unconflicted(std::uint16_t mapper, std::uint8_t submapper) {
  return make(mapper, submapper, 512, 256, 8192, kNoConflicts);
}

BoardPtr make_hashed(std::uint16_t mapper, std::uint64_t prg_kib, std::uint64_t prg_ram, std::uint8_t submapper) {
  Cartridge c = cart(mapper, submapper, prg_kib, 128, prg_ram);
  // This overwrites the PRG bank numbers too, so PRG reads must be compared with hashed() and not
  // with prg(). CHR keeps its numbers.
  for (std::size_t i = 0; i < c.prg.size(); ++i) c.prg[i] = static_cast<std::uint8_t>(hashed(i));
  return board(std::move(c));
}

// ---- probes ----

Prg prg32(int k) { return {4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3}; }
// A 16 KiB bank k consists of the 8 KiB banks 2k and 2k + 1, so prg16(3, 7) is {6, 7, 14, 15}.
Prg prg16(int lo, int hi) { return {2 * lo, 2 * lo + 1, 2 * hi, 2 * hi + 1}; }
Chr chr8(int k) { return chr_run(8 * k); }
Chr chr_run(int first) {
  Chr c{};
  for (int i = 0; i < 8; ++i) c[i] = first + i;
  return c;
}

namespace {

// The bank number at the start of a window, from its first two bytes.
int number_at(std::optional<std::uint16_t> lo, std::optional<std::uint16_t> hi) {
  if (!lo || !hi) return -1;
  // The mask removes the upper byte of a CPU read, which carries the floating-bit mask and not
  // data.
  return (*lo & 0xFF) | ((*hi & 0xFF) << 8);
}

}  // namespace

int cpu(Board& b, std::uint16_t addr) {
  auto v = b.cpu_read(addr, 0);
  return v ? (*v & 0xFF) : -1;
}

int ppu(Board& b, std::uint16_t addr) {
  auto v = b.ppu_read(addr, 0);
  return v ? *v : -1;
}

Prg prg(Board& b) {
  Prg out{};
  for (unsigned w = 0; w < 4; ++w) {
    const auto a = static_cast<std::uint16_t>(0x8000 + w * 0x2000);
    out[w] = number_at(b.cpu_read(a, 0), b.cpu_read(static_cast<std::uint16_t>(a + 1), 0));
  }
  return out;
}

int bank6000(Board& b) { return number_at(b.cpu_read(0x6000, 0), b.cpu_read(0x6001, 0)); }

Chr chr(Board& b) {
  Chr out{};
  for (unsigned w = 0; w < 8; ++w) {
    const auto a = static_cast<std::uint16_t>(w * 0x400);
    out[w] = number_at(b.ppu_read(a, 0), b.ppu_read(static_cast<std::uint16_t>(a + 1), 0));
  }
  return out;
}

Pages pages(Board& b) {
  Pages out{};
  for (unsigned n = 0; n < 4; ++n) {
    auto p = b.nametable(static_cast<std::uint16_t>(0x2000 + n * 0x400));
    out[n] = p ? *p : -1;
  }
  return out;
}

void write(Board& b, const Writes& writes) {
  Time t = 0;
  write(b, writes, t);
}

// The caller's time is moved on and ends at the last write, so later traffic can continue from
// there. Time counts 12 units to a CPU cycle, and the first write comes 96 units after the value
// passed in.
void write(Board& b, const Writes& writes, Time& t) {
  for (auto [addr, value] : writes) {
    t += 8 * 12;
    b.cpu_write(addr, value, t);
  }
}

void check_layouts(const std::vector<Layout>& rows,
                   const std::function<BoardPtr(std::uint16_t, std::uint8_t)>& make) {
  for (const Layout& r : rows) {
    SCOPED_TRACE(r.name);
    // A new board for each row keeps the registers of one row from leaking into the next.
    BoardPtr b = make(r.mapper, r.submapper);
    write(*b, r.writes);
    // An expectation that is not set is skipped, so a row can test just one kind of window.
    if (r.prg) {
      EXPECT_EQ(prg(*b), *r.prg);
    }
    if (r.chr) {
      EXPECT_EQ(chr(*b), *r.chr);
    }
    if (r.pages) {
      EXPECT_EQ(pages(*b), *r.pages);
    }
  }
}

void clock(Board& b, int n) {
  for (int i = 0; i < n; ++i) b.cpu_clock(0);
}

// Returns the clock counts, starting at 1, after which the IRQ line had changed. A line that rises
// on clock 3 and falls on clock 5 gives {3, 5}; one that is already high at the start has its fall
// as the first entry.
std::vector<int> edges(Board& b, int n) {
  std::vector<int> out;
  bool level = b.irq();
  for (int i = 1; i <= n; ++i) {
    b.cpu_clock(0);
    if (b.irq() != level) {
      level = b.irq();
      out.push_back(i);
    }
  }
  return out;
}

// ---- traffic ----

std::vector<std::uint8_t> values(std::uint8_t first, std::uint8_t last) {
  std::vector<std::uint8_t> out;
  // The counter is wider than a byte, because a byte could never pass a `last` of 255 and the loop
  // would not end.
  for (unsigned v = first; v <= last; ++v) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// The start is rounded down to a whole CPU cycle, so 100 becomes 96, and both clocks begin there.
// now_ has to be declared before cycle_, which is initialised from it.
Traffic::Traffic(std::uint32_t seed, Mix mix, Time from)
    : mix_(std::move(mix)), rng_(seed), now_(from / 12 * 12), cycle_(now_) {}

std::uint16_t Traffic::address(const std::vector<Area>& areas) {
  unsigned total = 0;
  for (const Area& a : areas) total += a.weight;
  // A weighted draw: with weights 3 and 1, n = 0 to 2 picks the first area, and n = 3 has 3
  // subtracted and picks the second with 0.
  unsigned n = pick(total);
  for (const Area& a : areas) {
    if (n >= a.weight) {
      n -= a.weight;
      continue;
    }
    auto addr = static_cast<std::uint16_t>(a.first + pick(a.last - a.first + 1u));
    // Half of the draws keep just the top four bits and those in `keep`, which makes hits on exact
    // register addresses common. With keep = $0003, $9ABD becomes $9001.
    if (a.keep && pick(2)) addr = static_cast<std::uint16_t>((addr & 0xF000) | (addr & a.keep));
    return addr;
  }
  return 0;
}

// The board's clock, IRQ line and sound after one CPU cycle it hears.
void Traffic::hear(Board& b) {
  b.cpu_clock(cycle_);
  note(b.irq());
  // The sample is stored as its bit pattern, so it fits the integer answer list and is compared
  // exactly.
  if (sound_) note(std::bit_cast<std::int64_t>(b.audio_sample()));
}

// `n` PPU dots; every third ends a CPU cycle.
void Traffic::dots(Board& b, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    now_ += 4;
    // From an aligned start the dots fall at 4, 8 and 12, and the third moves cycle_ to 12. cycle_
    // advances even when the board gets no clock, because CPU accesses are stamped with it.
    if (now_ - cycle_ >= 12) {
      cycle_ += 12;
      if (clocked_) hear(b);
    }
  }
}

void Traffic::fetch(Board& b, std::uint16_t addr) {
  if (watched_) b.ppu_address(addr, now_);
  if (!mix_.as_the_console) {
    // Outside console mode both questions are put for any address. A pattern address is folded
    // into the nametable range first, so $0123 asks about $2123.
    auto page = b.nametable(static_cast<std::uint16_t>(0x2000 | (addr & 0x1FFF)));
    auto v = b.ppu_read(addr, now_);
    note(page ? 1000 + *page : -1);
    note(v ? *v : -1);
    return;
  }
  std::optional<std::uint8_t> page;
  // In console mode ppu_read is called only if no CIRAM page answers.
  if (addr >= 0x2000) page = b.nametable(addr);
  if (page) {
    note(1000 + *page);
  } else {
    auto v = b.ppu_read(addr, now_);
    note(v ? *v : -1);
  }
}

Answers Traffic::run(Board& b, int steps) {
  // The capability answers, read once as the console reads them.
  const bool all = !mix_.as_the_console;
  clocked_ = all || b.wants_cpu_clock();
  watched_ = all || b.wants_ppu_addresses();
  snooped_ = all || b.snoops_reads();
  read_values_ = b.wants_read_values();
  sound_ = b.has_expansion_audio();
  Answers seen;
  // note() and the helpers need somewhere to put answers while the run lasts. The pointer refers
  // to a local, so it is cleared before returning.
  seen_ = &seen;
  const unsigned fixed[] = {mix_.writes, mix_.reads, mix_.fetches, mix_.ppu_writes, mix_.clock_runs, mix_.resets};
  unsigned total = 0;
  for (unsigned w : fixed) total += w;
  for (const Own& o : mix_.own) total += o.weight;
  for (int i = 0; i < steps; ++i) {
    // At least one dot passes before an operation, so time moves on at every step.
    dots(b, 1 + pick(mix_.gap));
    // op is reduced by the weight of each kind it passes. With writes at 35 and reads at 20, op =
    // 40 passes the writes, leaves 5 and selects a read. A value beyond all the fixed kinds falls
    // to the mix's own operations with the remainder.
    unsigned op = pick(total), kind = 0;
    while (kind < std::size(fixed) && op >= fixed[kind]) op -= fixed[kind++];
    switch (kind) {
      case 0: {
        const std::uint16_t addr = address(mix_.write_at);
        const bool favoured = !mix_.favoured.empty() && pick(mix_.favoured_one_in) == 0;
        const auto value =
            static_cast<std::uint8_t>(favoured ? mix_.favoured[pick(static_cast<unsigned>(mix_.favoured.size()))]
                                               : pick(256));
        // CPU accesses carry the time of the current CPU cycle, PPU accesses the finer dot time.
        b.cpu_write(addr, value, cycle_);
        break;
      }
      case 1: {
        const std::uint16_t addr = address(mix_.read_at);
        // Addresses below $4020 are outside the cartridge's range and reach only boards that
        // listen in on them, or all boards outside console mode.
        if (addr < 0x4020 && !snooped_) break;
        auto v = b.cpu_read(addr, cycle_);
        note(v ? *v : -1);
        if (read_values_ && addr >= 0x4020) {
          // The floating bits take the open-bus byte.
          const auto open = static_cast<std::uint8_t>(pick(256));
          // Where the board drives nothing, all eight bits come from the open-bus byte.
          const int mask = v ? (*v >> 8) : 0xFF;
          b.observe_read(addr, static_cast<std::uint8_t>(((v ? *v : 0) & ~mask) | (open & mask)), cycle_);
        }
        break;
      }
      case 2: {
        const std::uint16_t first = address(mix_.fetch_at);
        fetch(b, first);
        for (unsigned k = pick(mix_.fetch_run); k > 0; --k) {
          dots(b, 1);
          // The follow-up fetches stay in the same 16 bytes, one dot apart: after $1236 they fall
          // in $1230-$123F.
          fetch(b, static_cast<std::uint16_t>((first & 0x3FF0) | pick(16)));
        }
        break;
      }
      case 3: {
        const std::uint16_t addr = address(mix_.ppu_write_at);
        if (mix_.as_the_console && addr >= 0x2000 && b.nametable(addr)) break;
        b.ppu_write(addr, static_cast<std::uint8_t>(pick(256)), now_);
        break;
      }
      case 4:
        // Whole CPU cycles pass here without any bus access, from none up to run - 1.
        dots(b, 3 * pick(mix_.run));
        break;
      case 5:
        b.reset(cycle_);
        break;
      default:
        for (const Own& o : mix_.own) {
          if (op < o.weight) {
            o.run(b, *this);
            break;
          }
          op -= o.weight;
        }
        break;
    }
    // The IRQ line is noted after every step, so a difference shows even where the operation
    // itself returned nothing.
    note(b.irq());
    if (sound_) note(std::bit_cast<std::int64_t>(b.audio_sample()));
  }
  seen_ = nullptr;
  return seen;
}

// ---- state records ----

LoadContext context_of(const Board& b) { return LoadContext{b.banked()->cartridge.clone()}; }

std::size_t banked_size(const Board& b) { return static_cast<std::size_t>(state::encoded_size(*b.banked())); }

std::size_t core_size(const Board& b, bool prg_marker, bool chr_marker) {
  const Banked& c = *b.banked();
  // Counts the core's length by hand, giving a figure that does not come from the encoder. With
  // both markers, 8192 bytes of PRG-RAM and 2048 of VRAM it is 145 + 1 + 1 + 8192 + 2048 = 10387.
  return 145 + (prg_marker ? 1 : 9 + c.prg.size()) + (chr_marker ? 1 : 9 + c.chr.size()) + c.prg_ram.size() +
         c.vram.size();
}

namespace {

constexpr const char* kEndOfFile = "io error: unexpected end of file";

// The record of `a`: it starts with the Banked core and has the kind's
// length, and a new board loads it and saves it unchanged.
void expect_round_trip(Board& a, const Kind& k) {
  const Bytes saved = a.save_state();
  const Bytes core = state::encode_state(*a.banked());
  // This must hold before the comparison below, which reads core.size() bytes from `saved`. A
  // failed ASSERT leaves only this helper, and check_record goes on.
  ASSERT_GE(saved.size(), core.size());
  EXPECT_TRUE(std::equal(core.begin(), core.end(), saved.begin())) << "the record starts with its Banked core";
  // A length computed from the board takes precedence over the fixed one, and kAnyLength switches
  // the size check off.
  const std::uint64_t extra = k.extra_of ? k.extra_of(a) : k.extra;
  if (extra != kAnyLength) {
    EXPECT_EQ(saved.size(), core.size() + extra);
  }
  BoardPtr b = k.make();
  Status s = b->load_state(saved);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(b->save_state(), saved);
  EXPECT_EQ(b->banked()->cartridge, a.banked()->cartridge);
}

// Marks the insides of the `bytes` bytes at `at`.
void mark(std::vector<bool>& inside, std::size_t at, std::size_t bytes) {
  // 16 bytes at either end stay unmarked, so cuts near a field boundary are all tried. For 64
  // bytes at 100, the marks run from 116 to 148.
  for (std::size_t n = at + 16; n + 16 <= at + bytes; ++n) inside[n] = true;
}

// Marks the insides of the contents of `memory` where it stands, after its
// count, in rec[from, to).
void mark_memory(std::vector<bool>& inside, const Bytes& rec, std::size_t from, std::size_t to, const Bytes& memory) {
  if (memory.size() < 64) return;
  // The search looks for the eight-byte count, low byte first, together with the contents. Equal
  // contents elsewhere without that count are not mistaken for this memory.
  Bytes counted(8);
  for (int i = 0; i < 8; ++i) counted[i] = static_cast<std::uint8_t>(std::uint64_t{memory.size()} >> (8 * i));
  counted.insert(counted.end(), memory.begin(), memory.end());
  auto at = std::search(rec.begin() + static_cast<std::ptrdiff_t>(from), rec.begin() + static_cast<std::ptrdiff_t>(to),
                        counted.begin(), counted.end());
  if (at != rec.begin() + static_cast<std::ptrdiff_t>(to))
    mark(inside, static_cast<std::size_t>(at - rec.begin()) + 8, memory.size());
}

// Whether the `count` bytes after the count at `at` in `rec` hold a
// memory of the board's own: the decoder takes the count as their length
// (one byte fewer, with the count to match, does not end the record early)
// and takes any contents (the record with them all changed loads and saves
// back the same). `probe` is a board of the record's type.
bool holds_memory(Board& probe, const Bytes& rec, std::size_t at, std::uint64_t count) {
  Bytes shorter = rec;
  for (int i = 0; i < 8; ++i) shorter[at + i] = static_cast<std::uint8_t>((count - 1) >> (8 * i));
  // The last content byte goes, to match the lowered count. If the count was not really a length,
  // the record is now simply one byte short and the decoder runs out of input.
  shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at + 8 + count - 1));
  Status s = probe.load_state(shorter);
  if (!s && s.error() == kEndOfFile) return false;
  Bytes changed = rec;
  for (std::size_t i = at + 8; i < at + 8 + count; ++i) changed[i] ^= 0x5A;
  // Both loads may succeed, so the probe ends up in an arbitrary state and must not be the board
  // under test.
  return probe.load_state(changed) && probe.save_state() == changed;
}

// The cuts of `rec` (the record of a board of `core`) that fall inside a
// memory, where field boundaries never fall and a sample of the cuts
// stands for all: the Banked core's memories, and the memories of 256
// bytes or more among the board's own fields.
std::vector<bool> inside_memories(const Bytes& rec, const Banked& core, Board& probe) {
  std::vector<bool> inside(rec.size() + 1, false);
  const std::size_t end = std::min(rec.size(), static_cast<std::size_t>(state::encoded_size(core)));
  for (const Bytes* m : {&core.prg, &core.chr, &core.prg_ram, &core.vram}) mark_memory(inside, rec, 0, end, *m);
  // Past the core the layout is unknown, so each position is tried as the start of a count.
  for (std::size_t p = end; p + 8 <= rec.size();) {
    std::uint64_t count = 0;
    for (int i = 7; i >= 0; --i) count = count << 8 | rec[p + static_cast<std::size_t>(i)];
    // The cheap range test comes first, because holds_memory copies and loads the record twice.
    // The loop condition keeps the subtraction from going below zero.
    if (count >= 256 && count <= rec.size() - p - 8 && holds_memory(probe, rec, p, count)) {
      mark(inside, p + 8, static_cast<std::size_t>(count));
      // Jumping over the contents keeps bytes inside a memory from being read as counts.
      p += 8 + static_cast<std::size_t>(count);
    } else {
      ++p;
    }
  }
  return inside;
}

// Every cut of `rec` (a sample inside its memories) is refused with the
// end-of-file text and leaves the board as it was; bytes after the record
// are not looked at.
void expect_cuts_refused(const Kind& k, const Bytes& rec, const Banked& core, const Mix& mix) {
  BoardPtr c = k.make();
  Traffic(5, mix).run(*c, 300);
  // The board has run traffic that differs from the record's, so a partial load would be visible
  // in its next record.
  const Bytes before = c->save_state();
  const std::vector<bool> inside = inside_memories(rec, core, *k.make());
  for (std::size_t n = 0; n < rec.size(); ++n) {
    // Inside a memory only cuts at multiples of 97 are tried, except in the last 64 bytes of the
    // record, where none is skipped.
    if (inside[n] && n % 97 && n + 64 < rec.size()) continue;
    Status s = c->load_state(ByteView(rec.data(), n));
    ASSERT_FALSE(s) << "cut at " << n << " of " << rec.size();
    EXPECT_EQ(s.error(), kEndOfFile) << "cut at " << n << " of " << rec.size();
  }
  EXPECT_EQ(c->save_state(), before);
  Bytes longer = rec;
  longer.push_back(0x77);
  Status s = c->load_state(longer);
  EXPECT_TRUE(s) << s.error();
  EXPECT_EQ(c->save_state(), rec);
}

}  // namespace

void check_record(const Kind& k, const Mix& mix) {
  SCOPED_TRACE(k.name);
  BoardPtr a = k.make();
  ASSERT_NE(a->banked(), nullptr);
  // Loading needs the cartridge at hand; the scope covers every load in this function, those in
  // the helpers included.
  LoadContextScope scope(context_of(*a));
  {
    SCOPED_TRACE("at power-on");
    expect_round_trip(*a, k);
  }
  Traffic warm(7, mix);
  warm.run(*a, 3000);
  {
    SCOPED_TRACE("after traffic");
    expect_round_trip(*a, k);
  }

  // From many moments on, a board that has run traffic of its own and
  // takes the record over answers as the original, and their records agree
  // after every step: a field the record lacks shows there before traffic
  // overwrites it. From the last, the two run on for long.
  Time now = warm.ppu_time();
  constexpr std::uint32_t kMoments = 16;
  for (std::uint32_t moment = 0; moment < kMoments; ++moment) {
    SCOPED_TRACE("restored at moment " + std::to_string(moment));
    BoardPtr b = k.make();
    // Leftovers of this other traffic stay in any field that the load fails to set, and so betray
    // it.
    Traffic(3 + moment, mix).run(*b, 300);
    Status s = b->load_state(a->save_state());
    ASSERT_TRUE(s) << s.error();
    // Same seed, mix and start time: the two boards get equal input until their answers differ.
    Traffic ta(23 + moment, mix, now), tb(23 + moment, mix, now);
    for (int step = 0; step < 60; ++step) {
      // Comparing after single steps names the step at which the boards part, before later traffic
      // can hide the difference.
      const bool same = ta.run(*a, 1) == tb.run(*b, 1) && a->save_state() == b->save_state();
      ASSERT_TRUE(same) << "the boards part after step " << step;
    }
    const int more = moment + 1 < kMoments ? 100 : 3000;
    EXPECT_EQ(ta.run(*a, more), tb.run(*b, more));
    EXPECT_EQ(a->save_state(), b->save_state());
    // The original is never rebuilt, so the next moment starts from where its traffic stopped.
    now = ta.ppu_time();
  }
  expect_cuts_refused(k, a->save_state(), *a->banked(), mix);
}

void check_damaged_records(const Kind& k, std::uint32_t seed, const Mix& mix) {
  SCOPED_TRACE(k.name);
  std::mt19937 rng(seed);
  BoardPtr a = k.make();
  LoadContextScope scope(context_of(*a));
  Traffic(3, mix).run(*a, 200);
  const Bytes saved = a->save_state();
  const std::size_t tail = std::min<std::size_t>(saved.size(), 400);
  int loaded = 0;
  for (std::uint32_t trial = 0; trial < 25; ++trial) {
    Bytes bad = saved;
    // The damage stays within the last 400 bytes, or within the whole record if it is shorter.
    for (int n = 0; n < 3; ++n) bad[saved.size() - 1 - rng() % tail] = static_cast<std::uint8_t>(rng());
    BoardPtr b = k.make();
    // A refusal is a valid outcome. A record that does load must leave a board that can run,
    // though its answers are not judged.
    if (!b->load_state(bad)) continue;
    ++loaded;
    Traffic(trial, mix).run(*b, 200);
  }
  // If all trials were refused, running on from damaged state would not have been tested at all.
  EXPECT_GT(loaded, 0);
}

void check_edits(const std::vector<Edit>& rows, const std::function<BoardPtr(std::uint16_t)>& make,
                 const Writes& writes) {
  for (const Edit& row : rows) {
    SCOPED_TRACE(row.name);
    BoardPtr b = make(row.mapper);
    LoadContextScope scope(context_of(*b));
    Bytes rec = b->save_state();
    // The edit receives the length of the core, so it can aim at the board's own fields behind it.
    row.edit(rec, banked_size(*b));
    Time t = 0;
    // The record was taken at power-on, and the board now moves away from it. A refused load has
    // to leave this later state in place.
    write(*b, writes, t);
    Traffic(4, {}, t).run(*b, 200);
    // A row without an error text accepts any reason for the refusal.
    expect_refused(*b, rec, row.error ? row.error : "");
  }
}

void check_patches(const std::vector<Patch>& rows, const std::function<BoardPtr(std::uint16_t)>& make,
                   const Writes& writes) {
  std::vector<Edit> edits;
  for (const Patch& p : rows) {
    edits.push_back({p.name, p.mapper,
                     [p](Bytes& rec, std::size_t core) {
                       // The offset counts from the start, back from the end, or from the end of
                       // the core. In a 1000-byte record with a 600-byte core, offset 4 means 4,
                       // 996 or 604.
                       const std::size_t at = p.from == Patch::Start ? p.offset
                                              : p.from == Patch::End ? rec.size() - p.offset
                                                                     : core + p.offset;
                       // A failure here leaves only the lambda, with the record unpatched.
                       ASSERT_LE(at + p.bytes.size(), rec.size());
                       std::copy(p.bytes.begin(), p.bytes.end(), rec.begin() + static_cast<std::ptrdiff_t>(at));
                     },
                     p.error});
  }
  check_edits(edits, make, writes);
}

void expect_refused(Board& b, ByteView bytes, std::string_view error) {
  const Bytes before = b.save_state();
  Status s = b.load_state(bytes);
  EXPECT_FALSE(s);
  if (!s && !error.empty()) {
    EXPECT_EQ(s.error(), error);
  }
  EXPECT_EQ(b.save_state(), before);
}

// An empty error means that the load has to succeed, unlike in expect_refused, where it stands for
// any error text.
void expect_load_outcome(Board& b, ByteView bytes, std::string_view error,
                         const std::function<void(Board&)>& after) {
  const Bytes before = b.save_state();
  Status s = b.load_state(bytes);
  if (error.empty()) {
    EXPECT_TRUE(s) << s.error();
    EXPECT_EQ(b.save_state(), Bytes(bytes.begin(), bytes.end()));
    if (after) after(b);
    // Going back to the earlier state lets the caller try several records on one board, whatever
    // `after` did to it.
    ASSERT_TRUE(b.load_state(before));
  } else {
    EXPECT_FALSE(s);
    if (!s) {
      EXPECT_EQ(s.error(), error);
    }
    EXPECT_EQ(b.save_state(), before);
  }
}

// The board keeps the loaded state afterwards.
void expect_loads(Board& b, ByteView bytes) {
  Status s = b.load_state(bytes);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(b.save_state(), Bytes(bytes.begin(), bytes.end()));
}

void expect_runs_on(Board& b, std::uint32_t seed, const Mix& mix, int steps) {
  Traffic(seed, mix).run(b, steps);
  // The board's own record after the traffic has to be acceptable to it; the answers themselves
  // are not compared.
  Status s = b.load_state(b.save_state());
  EXPECT_TRUE(s) << s.error();
}

void expect_reset_changes_nothing(Board& b, const Mix& mix) {
  LoadContextScope scope(context_of(b));
  Traffic(9, mix).run(b, 300);
  const Bytes before = b.save_state();
  b.reset(0);
  // Only state that is part of the record is compared, so this says nothing about fields that are
  // not saved.
  EXPECT_EQ(b.save_state(), before);
}

}  // namespace kit
