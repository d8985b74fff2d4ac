#pragma once
// The kit of the board tests: bank-numbered cartridges, probes that read
// back which banks a board maps, random bus traffic as the console makes
// it, and the checks every board's state record goes through.
//
// In a numbered image each 8 KiB of PRG and each 1 KiB of CHR begins with
// its own bank number (low byte, then high byte), so a read at a window's
// start shows which bank the window maps; the other bytes hold a filler.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"
#include "state/load_context.hpp"

namespace kit {

// ---- images ----

// The filler that repeats the bank number's low byte through the bank, so
// that a read anywhere in a window shows its bank; and the filler $FF, under
// which a board's bus conflicts leave a written value as it is.
inline constexpr int kOwnNumber = -1;
inline constexpr int kNoConflicts = 0xFF;

// `bytes` bytes in banks of `bank` bytes, numbered, the rest `filler` (a
// byte, or kOwnNumber).
tessaron::Bytes numbered(std::uint64_t bytes, std::uint64_t bank, int filler = 0xEE);

// A record of `prg_kib` KiB of numbered PRG and `chr_kib` KiB of numbered
// CHR ROM (0: none) for `mapper` / `submapper`, with `prg_ram` bytes of
// PRG-RAM and horizontal mirroring.
tessaron::Cartridge cart(std::uint16_t mapper, std::uint8_t submapper = 0, std::uint64_t prg_kib = 256,
                         std::uint64_t chr_kib = 128, std::uint64_t prg_ram = 8192, int filler = 0xEE);

// A record of exactly `prg_bytes` of PRG and `chr_bytes` of CHR in which
// every byte holds the low byte of its bank's number (8 KiB PRG banks, 1 KiB
// CHR banks), with the given information.
tessaron::Cartridge filled(std::uint64_t prg_bytes, std::uint64_t chr_bytes, tessaron::CartridgeInfo info = {});

// A whole image file as the loader reads it: the header, a trainer if flags 6
// ask for one, then filled PRG and CHR.
struct Image {
  std::uint16_t mapper = 0;
  std::uint8_t submapper = 0;
  std::uint64_t prg_kib = 32;  // whole 16 KiB units
  std::uint64_t chr_kib = 8;   // whole 8 KiB units; 0 for CHR-RAM
  std::uint8_t flags6 = 0;     // mirroring, battery, trainer, four-screen bits
  bool nes2 = true;
  std::uint8_t prg_ram_shift = 7;  // NES 2.0 byte 10 low nibble
  std::uint8_t prg_nvram_shift = 0;
  std::uint8_t chr_ram_shift = 0;
};
tessaron::Bytes image(const Image& img);
// The image parsed into a record (the test fails on a refusal).
tessaron::Cartridge parsed(const Image& img);

// The byte a hashed PRG holds at an offset, for boards that map pieces
// smaller than 8 KiB.
int hashed(std::uint64_t offset);

// The board the factory chain builds for the record (the test fails on a
// refusal and gets an empty board).
tessaron::BoardPtr board(tessaron::Cartridge c);
// The board of a parsed image.
tessaron::BoardPtr board(const Image& img);
// board(cart(...)).
tessaron::BoardPtr make(std::uint16_t mapper, std::uint8_t submapper = 0, std::uint64_t prg_kib = 256,
                        std::uint64_t chr_kib = 128, std::uint64_t prg_ram = 8192, int filler = 0xEE);
// 512 KiB of PRG, 256 KiB of CHR and 8 KiB of PRG-RAM whose other bytes are
// $FF, which a board's bus conflicts leave alone.
tessaron::BoardPtr make_unconflicted(std::uint16_t mapper, std::uint8_t submapper = 0);
// The same with a hashed PRG.
tessaron::BoardPtr make_hashed(std::uint16_t mapper, std::uint64_t prg_kib = 256, std::uint64_t prg_ram = 8192,
                               std::uint8_t submapper = 0);
template <class T>
T& as(tessaron::BoardPtr& b) {
  return dynamic_cast<T&>(*b);
}

// ---- probes ----

using Prg = std::array<int, 4>;
using Chr = std::array<int, 8>;
using Pages = std::array<int, 4>;
inline constexpr Pages kVertical{0, 1, 0, 1}, kHorizontal{0, 0, 1, 1}, kOne0{0, 0, 0, 0}, kOne1{1, 1, 1, 1};
// Every CHR window on bank 0.
inline constexpr Chr kChr0{};

// The 8 KiB banks of a 32 KiB bank, of two 16 KiB banks; the 1 KiB banks
// of an 8 KiB bank and of a run from `first`.
Prg prg32(int k);
Prg prg16(int lo, int hi);
Chr chr8(int k);
Chr chr_run(int first);

// The byte at a CPU / PPU address, or -1 when the board does not drive it.
int cpu(tessaron::Board& b, std::uint16_t addr);
int ppu(tessaron::Board& b, std::uint16_t addr);
// The bank numbers the windows show: PRG $8000/$A000/$C000/$E000 (8 KiB),
// the 8 KiB bank at $6000, CHR $0000-$1C00 (1 KiB), read through the bus
// (-1: nothing there).
Prg prg(tessaron::Board& b);
int bank6000(tessaron::Board& b);
Chr chr(tessaron::Board& b);
// The CIRAM page of each of the four nametables (-1 when the cartridge
// supplies it).
Pages pages(tessaron::Board& b);

// CPU writes, in order, each 8 CPU cycles after the previous one, from
// time 0 or from `t` (which is advanced).
using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;
void write(tessaron::Board& b, const Writes& writes);
void write(tessaron::Board& b, const Writes& writes, tessaron::Time& t);
// One row of a layout table: the windows a board shows after some writes;
// absent expectations are not checked.
struct Layout {
  const char* name;
  std::uint16_t mapper;
  std::uint8_t submapper;
  Writes writes;
  std::optional<Prg> prg;
  std::optional<Chr> chr = std::nullopt;
  std::optional<Pages> pages = std::nullopt;
};
// Builds each row's board with `make` (from its mapper and submapper) and
// checks the row.
void check_layouts(const std::vector<Layout>& rows,
                   const std::function<tessaron::BoardPtr(std::uint16_t, std::uint8_t)>& make);

// `n` CPU cycles of the board's clock.
void clock(tessaron::Board& b, int n);
// The IRQ line over `n` further CPU cycles: the cycle counts (1-based) at
// which it changed.
std::vector<int> edges(tessaron::Board& b, int n);

// ---- traffic ----

class Traffic;

// Addresses from `first` to `last`, drawn `weight` times as often as an
// area of weight 1. With `keep`, half the addresses keep only these bits
// below their 4 KiB page, where registers that decode few lines sit.
struct Area {
  std::uint16_t first = 0, last = 0;
  unsigned weight = 1;
  std::uint16_t keep = 0;
};

// An operation of a family's own (a register pair, a battery load ...).
struct Own {
  unsigned weight;
  std::function<void(tessaron::Board&, Traffic&)> run;
};

// The values from `first` to `last`, for Mix::favoured.
std::vector<std::uint8_t> values(std::uint8_t first, std::uint8_t last);

// What the traffic does: the weights of its operations, the addresses they
// touch and the values they write.
struct Mix {
  unsigned writes = 35, reads = 20, fetches = 25, ppu_writes = 8, clock_runs = 12, resets = 0;
  std::vector<Area> write_at{{0x4020, 0xFFFF}};
  std::vector<Area> read_at{{0x4020, 0xFFFF}};
  std::vector<Area> fetch_at{{0x0000, 0x2FFF}};
  std::vector<Area> ppu_write_at{{0x0000, 0x2FFF}};
  // One write in `favoured_one_in` takes one of these values.
  std::vector<std::uint8_t> favoured{};
  unsigned favoured_one_in = 4;
  // PPU dots before each operation (1 to gap), CPU cycles of a clock run
  // (0 to run - 1), fetches in a row (a dot apart, in one 16-byte row).
  unsigned gap = 24, run = 400, fetch_run = 1;
  // As the console: the board hears its clock, the PPU's addresses and the
  // read values only when it asks for them, CPU reads below $4020 only when
  // it snoops them, and nametable accesses go through `nametable` first,
  // reaching ppu_read / ppu_write only for the cartridge's own. Otherwise
  // every access reaches the board.
  bool as_the_console = true;
  std::vector<Own> own{};
};

// What a board answered, in order: read values (-1: not driven), fetched
// bytes (1000 + page for CIRAM), the IRQ line after every operation and
// every CPU cycle the board hears, the sound's bits where it has its own.
using Answers = std::vector<std::int64_t>;

// Random bus traffic from one seed on an advancing master clock (from
// `from` on): a PPU dot every 4 ticks, a CPU cycle ending every third dot.
// CPU reads and writes happen at the end of a cycle, PPU accesses at their
// dot.
class Traffic {
 public:
  explicit Traffic(std::uint32_t seed, Mix mix = {}, tessaron::Time from = 0);
  Answers run(tessaron::Board& b, int steps);

  // For a family's own operations.
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  std::uint16_t address(const std::vector<Area>& areas);
  tessaron::Time cpu_time() const { return cycle_; }
  tessaron::Time ppu_time() const { return now_; }
  void note(std::int64_t answer) { seen_->push_back(answer); }

 private:
  void dots(tessaron::Board& b, unsigned n);
  void fetch(tessaron::Board& b, std::uint16_t addr);
  void hear(tessaron::Board& b);

  Mix mix_;
  std::mt19937 rng_;
  tessaron::Time now_ = 0, cycle_ = 0;
  Answers* seen_ = nullptr;
  bool clocked_ = false, watched_ = false, snooped_ = false, read_values_ = false, sound_ = false;
};

// ---- state records ----

// The context a board's record is written and read in: its cartridge.
tessaron::LoadContext context_of(const tessaron::Board& b);
// The length of the board's Banked core in its record.
std::size_t banked_size(const tessaron::Board& b);

// The same counted by hand: the core's fixed fields, each ROM as a marker
// (one byte: the cartridge's own) or in full, PRG-RAM and nametable RAM.
std::size_t core_size(const tessaron::Board& b, bool prg_marker, bool chr_marker);

// A length the record's own bytes do not fix (checked elsewhere).
inline constexpr std::uint64_t kAnyLength = ~std::uint64_t{0};

// One board type under the common record checks: how it is built and how
// many record bytes follow its Banked core (`extra`, or `extra_of` the
// board when that depends on its state).
struct Kind {
  std::string name;
  std::function<tessaron::BoardPtr()> make;
  std::uint64_t extra = kAnyLength;
  std::function<std::uint64_t(const tessaron::Board&)> extra_of = {};
};

// What every board's record must do. On a board at power-on and after
// traffic: the record starts with the Banked core, its length is the
// core's and the kind's bytes, and a new board loads it and saves the same
// bytes with the same cartridge. From sixteen moments of the traffic on, a
// board that has run traffic of its own and takes the record over answers
// the same traffic as the original and ends in the same record, the
// records agreeing after every one of the first sixty steps. Every cut of
// the record (outside the insides of its memories, where a sample) is
// refused with the end-of-file text and the board left as it was, and
// bytes after the record are not looked at.
void check_record(const Kind& k, const Mix& mix = {});

// Records of the kind damaged at random in their last 400 bytes (where the
// indices live) either fail to load or give a board that runs on (the
// sanitizer build checks every access); some of them load.
void check_damaged_records(const Kind& k, std::uint32_t seed, const Mix& mix = {});

// One row of a damage table: `bytes` put into the record of a board of
// `mapper`, `offset` bytes after its Banked core (or from the record's
// start or before its end), and the text that refuses it (any when null).
struct Patch {
  enum From { Core, Start, End };
  const char* name;
  std::uint16_t mapper;
  std::size_t offset;
  tessaron::Bytes bytes;
  const char* error = nullptr;
  From from = Core;
};
// The same for changes a function makes to the record, given where its
// Banked core ends.
struct Edit {
  const char* name;
  std::uint16_t mapper;
  std::function<void(tessaron::Bytes&, std::size_t)> edit;
  const char* error = nullptr;
};
// Each row's record, changed on a board built by `make`, is refused by that
// board after the `writes` and some traffic, and leaves it as it was.
void check_patches(const std::vector<Patch>& rows, const std::function<tessaron::BoardPtr(std::uint16_t)>& make,
                   const Writes& writes = {});
void check_edits(const std::vector<Edit>& rows, const std::function<tessaron::BoardPtr(std::uint16_t)>& make,
                 const Writes& writes = {});

// `bytes` does not load into `b`: the load fails (with `error` when given)
// and `b` is unchanged.
void expect_refused(tessaron::Board& b, tessaron::ByteView bytes, std::string_view error = {});
// With an empty `error`, `bytes` loads into `b`, which saves the same bytes
// and then runs `after` (if any); otherwise `bytes` is refused with that
// text. Either way `b` ends as it began.
void expect_load_outcome(tessaron::Board& b, tessaron::ByteView bytes, std::string_view error,
                         const std::function<void(tessaron::Board&)>& after = {});
// `bytes` loads into `b`, which then saves the same bytes.
void expect_loads(tessaron::Board& b, tessaron::ByteView bytes);
// The board runs `steps` of traffic and loads its own record again.
void expect_runs_on(tessaron::Board& b, std::uint32_t seed, const Mix& mix = {}, int steps = 1500);
// A press of the reset button after some traffic leaves the record as it was.
void expect_reset_changes_nothing(tessaron::Board& b, const Mix& mix = {});

}  // namespace kit
