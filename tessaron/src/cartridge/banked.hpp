#pragma once
// The banking core nearly every cartridge board embeds, the words boards use
// again and again to set it (banks of either sign, the last banks of the PRG,
// mirroring from register bits), and the board bases that give a board the
// core's bus behaviour for every operation it does not define itself.
//
// `Banked` owns the cartridge memories (PRG ROM, CHR ROM or RAM, PRG-RAM,
// four-screen nametable RAM) and maps them: four 8 KiB CPU windows at
// $8000/$A000/$C000/$E000, eight 1 KiB PPU pattern windows, one PRG-RAM
// window at $6000-$7FFF, and the nametable arrangement. Board code switches
// banks through `set_prg_bank` / `set_chr_bank` (which do the modulo work, so
// the bus path never divides) or writes the fields directly.
//
// A board on top of it, mapper 66 as discrete.hpp / discrete.cpp have it:
//
//     // Mapper 66: 32 KiB PRG bank in bits 4-5, 8 KiB CHR bank in bits 0-1.
//     class GxRom final : public BankedRecordBoard<GxRom> {
//      public:
//       PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
//       GxRom() = default;
//       GxRom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
//       void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
//     };
//
//     GxRom::GxRom(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(identity_core(std::move(cart), ticks)) {}
//
//     void GxRom::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
//       if (addr >= 0x8000) {
//         value = b.bus_conflict(addr, value);
//         b.set_prg_bank(0, 32, (value >> 4) & 3);
//         b.set_chr_bank(0, 8, value & 3);
//       } else {
//         b.cpu_write(addr, value);
//       }
//     }
//
// (`identity_core` is discrete.cpp's core with `map_identity` applied.) The
// board's whole state is its core, so `BankedRecordBoard` supplies the core
// `b`, `core()`, the `fields` list and `validate()`; GxRom decodes its latch
// and declares that its CPU side never depends on the PPU's progress.
//
// A board with registers of its own derives from `BankedHolder<Self>`
// instead, which holds `b` and supplies `core()` and `validate()`, and lists
// its record itself:
//
//     template <class A> void fields(A& a) { a(b, select, bank6000); }
//
// A family states its PPU coupling once, as a `Coupling` its holders take as
// their second argument (`kaiser::kCoupling` in kaiser.hpp for every
// `KaiserBoard`, for instance); a board that differs overrides
// `ppu_coupling` itself.
//
// `BankedBoard<Self>`, beneath the holders, is instantiated once per board
// type: each default body reaches `Self::core()` by a static cast, which the
// compiler inlines, so a board pays one virtual call per bus access and
// nothing more. It also supplies `save_state` / `load_state` from the board's
// `fields` list: saving encodes the board; loading decodes into a
// default-constructed `Self`, runs `Self::validate()` (refusing the load with
// its text), lets an optional `Self::keep_unsaved(const Self& old)` carry
// fields the record does not hold, and only then replaces the board
// (`prepare_state` does the first three steps into a new board,
// `commit_state` the replacement). A board type therefore needs a default
// constructor (normally one that leaves everything empty). Boards around a
// chip core of their own (MMC3, VRC2/4, H3001 ...) derive from
// `BankedBoard` through that chip's holder.
//
// Every access is bounds-checked against the memory it reads, so memories
// whose lengths are not multiples of the window size (odd NES 2.0 sizes, an
// empty PRG, tiny CHR-RAM) and damaged offsets can never reach outside them:
// a CPU or PPU read past the end is not driven (the bus keeps its open-bus
// value) and a write past the end is dropped.

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

namespace tessaron {

// The nametable arrangement when the cartridge does not supply the
// nametables itself: which CIRAM page a nametable address selects.
enum class Mirroring : std::uint8_t {
  Horizontal,  // PPU address bit 11
  Vertical,    // PPU address bit 10
  OneScreen0,  // always page 0
  OneScreen1,  // always page 1
};

// Mirroring from one register bit: set selects horizontal and clear vertical
// (`horizontal_if`), or the other way round (`vertical_if`), or CIRAM page 1
// or page 0 for the whole screen (`one_screen_page`).
constexpr Mirroring horizontal_if(bool set) { return set ? Mirroring::Horizontal : Mirroring::Vertical; }
constexpr Mirroring vertical_if(bool set) { return set ? Mirroring::Vertical : Mirroring::Horizontal; }
constexpr Mirroring one_screen_page(bool page1) { return page1 ? Mirroring::OneScreen1 : Mirroring::OneScreen0; }

// Mirroring from the two-bit field most mapper chips have: 0 vertical,
// 1 horizontal, 2 one-screen page 0, 3 one-screen page 1. Higher bits are
// ignored.
constexpr Mirroring mirroring_of(unsigned bits) {
  constexpr Mirroring kModes[4] = {Mirroring::Vertical, Mirroring::Horizontal, Mirroring::OneScreen0,
                                   Mirroring::OneScreen1};
  return kModes[bits & 3];
}

// The largest memory (PRG-RAM, CHR-RAM) a board allocates from a header or a
// database entry; the loader refuses larger sizes, the core clamps to it.
inline constexpr std::uint64_t kMaxRamBytes = std::uint64_t{16} << 20;

struct Banked {
  std::uint64_t cpu_cycle_ticks = 12;
  Bytes prg;
  bool chr_writable = false;
  Bytes chr;
  Bytes prg_ram;
  bool prg_ram_enabled = false;
  bool prg_ram_writable = false;
  std::uint64_t prg_ram_offset = 0;
  std::uint64_t prg_ram_mask = 0;
  bool battery = false;
  std::array<std::uint64_t, 4> prg_offsets{};
  std::array<std::uint64_t, 8> chr_offsets{};
  bool four_screen = false;
  Bytes vram;
  Mirroring mirroring = Mirroring::Horizontal;
  // The image the core was built from; not part of the state record (a load
  // takes it from the load context).
  Cartridge cartridge;

  // An empty core (no memories); what a state load decodes into.
  Banked() = default;
  // The core for a cartridge: PRG shorter than 8 KiB is repeated to fill as
  // much of 8 KiB as whole copies allow, CHR-RAM (8 KiB unless the record
  // says otherwise) stands in for a missing CHR ROM, PRG-RAM and four-screen
  // RAM are zeroed, every window shows offset 0.
  Banked(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  // Maps size_kib / 8 consecutive 8 KiB windows from `window` to 8 KiB steps
  // of bank `bank` (in units of size_kib), modulo the PRG length. Sizes below
  // 8 KiB change nothing; windows past the fourth are skipped.
  void set_prg_bank(std::size_t window, std::uint64_t size_kib, std::uint64_t bank);
  // Maps size_kib consecutive 1 KiB windows from `window` to bank `bank` (in
  // units of size_kib), modulo the CHR length; windows past the eighth are
  // skipped.
  void set_chr_bank(std::size_t window, std::uint64_t size_kib, std::uint64_t bank);
  // As set_prg_bank / set_chr_bank for a bank number of either sign: each
  // window shows the non-negative remainder of its offset modulo the memory
  // length (below 2 counting as 1), so a negative bank counts back from the
  // end of the memory. Boards whose fixed banks are the last ones write
  // them as `prg_banks(8) - 2`, which stays right when the PRG is short.
  void set_prg_bank_signed(std::size_t window, std::uint64_t size_kib, std::int64_t bank);
  void set_chr_bank_signed(std::size_t window, std::uint64_t size_kib, std::int64_t bank);
  // The number of whole banks of size_kib in the PRG / CHR (0 for a size of
  // 0), signed so that counting back from it may go below zero.
  std::int64_t prg_banks(std::uint64_t size_kib) const;
  std::int64_t chr_banks(std::uint64_t size_kib) const;
  // The last size_kib KiB (a multiple of 8) of the PRG in size_kib / 8
  // windows from `window`: the 8 KiB banks before the PRG length rounded
  // down to whole 8 KiB, placed as set_prg_bank_signed places them.
  void set_prg_last(std::size_t window, std::uint64_t size_kib);
  // The four windows on four 8 KiB banks, each as set_prg_bank maps it.
  void set_prg_banks8(const std::array<std::uint64_t, 4>& banks);
  // `offset` reduced modulo the PRG / CHR length (a length below 2 counts as
  // 1): the offset a board computing its own layout stores in a window.
  std::uint64_t wrap_prg(std::uint64_t offset) const;
  std::uint64_t wrap_chr(std::uint64_t offset) const;
  // The same for an offset of either sign, as the non-negative remainder.
  // Power-of-two lengths are masked, so a bus read may use it.
  std::uint64_t wrap_prg_signed(std::int64_t offset) const {
    const std::size_t n = prg.size();
    if (n < 2) return 0;
    if ((n & (n - 1)) == 0) return static_cast<std::uint64_t>(offset) & (n - 1);
    const auto length = static_cast<std::int64_t>(n);
    const std::int64_t r = offset % length;
    return static_cast<std::uint64_t>(r < 0 ? r + length : r);
  }
  // The number of the last whole PRG bank of size_kib (the bank that ends at
  // the PRG length rounded down to a multiple of the bank size); 0 when the
  // PRG is shorter than one bank.
  std::uint64_t last_prg_bank(std::uint64_t size_kib) const;
  // The identity layout most boards start from: the first 32 KiB of PRG in
  // the four windows and the first 8 KiB of CHR in the eight.
  void map_identity();

  // The PRG byte the windows place at a CPU address of $8000-$FFFF; 0xFF when
  // nothing is there, so a bus conflict then leaves the written value alone.
  std::uint8_t prg_byte(std::uint16_t addr) const {
    std::uint64_t i = prg_offsets[(addr >> 13) & 3] + (addr & 0x1FFF);
    return i < prg.size() ? prg[i] : 0xFF;
  }
  // The PRG byte at `offset` modulo the PRG length, all eight bits driven,
  // for boards that show ROM outside the four windows or in pieces smaller
  // than a window; nothing for an empty PRG. Power-of-two lengths are
  // masked, so the bus path divides only for the odd ones.
  std::optional<std::uint16_t> prg_at(std::uint64_t offset) const {
    const std::size_t n = prg.size();
    if (n == 0) return std::nullopt;
    return prg[(n & (n - 1)) == 0 ? offset & (n - 1) : offset % n];
  }
  // A written value after a bus conflict with the ROM at the address.
  std::uint8_t bus_conflict(std::uint16_t addr, std::uint8_t value) const { return value & prg_byte(addr); }

  // ---- the default bus behaviour ----

  // Always built into the caller: returned through a call, the optional
  // answer goes through memory and stalls the load that reads it back.
  [[gnu::always_inline]] std::optional<std::uint16_t> cpu_read(std::uint16_t addr) const {
    if (addr >= 0x8000) {
      std::uint64_t i = prg_offsets[(addr >> 13) & 3] + (addr & 0x1FFF);
      if (i < prg.size()) return prg[i];
      return std::nullopt;
    }
    if (addr >= 0x6000 && prg_ram_enabled) {
      std::uint64_t i = prg_ram_offset + (addr & prg_ram_mask);
      if (i < prg_ram.size()) return prg_ram[i];
    }
    return std::nullopt;
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value) {
    if (addr >= 0x6000 && addr < 0x8000 && prg_ram_enabled && prg_ram_writable) {
      std::uint64_t i = prg_ram_offset + (addr & prg_ram_mask);
      if (i < prg_ram.size()) prg_ram[i] = value;
    }
  }
  // The CIRAM page the mirroring selects for a nametable address, whether or
  // not the cartridge supplies the nametables itself.
  std::uint8_t ciram_page(std::uint16_t addr) const {
    switch (mirroring) {
      case Mirroring::Horizontal:
        return static_cast<std::uint8_t>((addr >> 11) & 1);
      case Mirroring::Vertical:
        return static_cast<std::uint8_t>((addr >> 10) & 1);
      case Mirroring::OneScreen0:
        return 0;
      default:
        return 1;
    }
  }
  std::optional<std::uint8_t> nametable(std::uint16_t addr) const {
    if (four_screen) return std::nullopt;
    return ciram_page(addr);
  }
  // A pattern-table byte through the CHR windows ($0000-$1FFF).
  std::optional<std::uint8_t> chr_read(std::uint16_t addr) const {
    std::uint64_t i = chr_offsets[(addr >> 10) & 7] + (addr & 0x3FF);
    if (i < chr.size()) return chr[i];
    return std::nullopt;
  }
  void chr_write(std::uint16_t addr, std::uint8_t value) {
    std::uint64_t i = chr_offsets[(addr >> 10) & 7] + (addr & 0x3FF);
    if (chr_writable && i < chr.size()) chr[i] = value;
  }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr) const {
    if (addr < 0x2000) return chr_read(addr);
    if (four_screen && vram.size() >= 0x1000) return vram[addr & 0xFFF];
    return std::nullopt;
  }
  void ppu_write(std::uint16_t addr, std::uint8_t value) {
    if (addr < 0x2000) {
      chr_write(addr, value);
    } else if (four_screen && vram.size() >= 0x1000) {
      vram[addr & 0xFFF] = value;
    }
  }
  // Where the default cpu_read answers the windows of $6000-$FFFF ($6000
  // first) from: each 8 KiB of PRG from its offset when all of it is there,
  // the PRG-RAM window when it is enabled and every masked index lies inside
  // it; no bytes for the others.
  void cpu_read_windows(std::span<CpuReadWindow, 5> out) const {
    const std::uint64_t top = prg_ram_mask & 0x7FFF;
    const bool ram_whole = prg_ram_enabled && prg_ram_offset < prg_ram.size() && top < prg_ram.size() - prg_ram_offset;
    out[0] = ram_whole ? CpuReadWindow{prg_ram.data() + prg_ram_offset, static_cast<std::uint32_t>(prg_ram_mask & 0xFFFF)}
                       : CpuReadWindow{};
    for (std::size_t k = 0; k < 4; ++k) out[1 + k] = whole_prg_window(prg_offsets[k]);
  }
  // The same without the window at $6000, for a board that answers
  // $6000-$7FFF itself.
  void rom_windows(std::span<CpuReadWindow, 5> out) const {
    cpu_read_windows(out);
    out[0] = {};
  }
  // The 8 KiB of PRG from `offset` as a window, when all of it lies inside
  // the PRG; none otherwise (a bank past the end reads no memory).
  CpuReadWindow whole_prg_window(std::uint64_t offset) const {
    if (offset >= prg.size() || prg.size() - offset < 0x2000) return {};
    return {prg.data() + offset, 0x1FFF};
  }
  std::optional<ByteView> battery_data() const {
    if (!battery) return std::nullopt;
    return ByteView(prg_ram);
  }
  // Replaces the PRG-RAM when the bytes have exactly its length.
  void set_battery_ram(ByteView bytes);
  bool load_battery(ByteView bytes);

  // ---- state record ----

  template <class A>
  void fields(A& a) {
    if constexpr (std::is_same_v<A, state::Reader>) cartridge = LoadContext::cartridge_copy();
    a(cpu_cycle_ticks, state::rom_bytes(prg, state::RomKind::Prg), chr_writable,
      state::rom_bytes(chr, state::RomKind::Chr), prg_ram, prg_ram_enabled, prg_ram_writable, prg_ram_offset,
      prg_ram_mask, battery, prg_offsets, chr_offsets, four_screen, vram, state::variant(mirroring, 4));
  }
  // Whether every window of a decoded core lies inside its memory and its
  // cycle length is the running console's, with the text that refuses the
  // load when not.
  Status validate() const;
  // The cycle length part of `validate`, for boards that check their windows
  // themselves.
  Status validate_timing() const;
};

// The Banked defaults of the Board operations for a board type `Self` that
// offers `Banked& core()` / `const Banked& core() const`, a `fields` list, a
// `validate()` and a default constructor. See the header comment.
template <class Self>
class BankedBoard : public Board {
 public:
  Bytes save_state() const override { return state::encode_state(self()); }
  Status load_state(ByteView bytes) override {
    Result<BoardPtr> fresh = prepare_state(bytes);
    if (!fresh) return Error{fresh.error()};
    commit_state(std::move(*fresh.value()));
    return {};
  }
  Result<BoardPtr> prepare_state(ByteView bytes) const override {
    auto fresh = std::make_unique<Self>();
    if (Status s = state::decode_state(bytes, *fresh); !s) return Error{s.error()};
    if (Status s = fresh->validate(); !s) return Error{s.error()};
    if constexpr (requires(Self& n, const Self& o) { n.keep_unsaved(o); }) fresh->keep_unsaved(self());
    return BoardPtr(std::move(fresh));
  }
  // `prepared` comes from this type's prepare_state.
  void commit_state(Board&& prepared) override { self() = std::move(static_cast<Self&>(prepared)); }

  const Banked* banked() const override { return &self().core(); }
  Banked* banked_mut() override { return &self().core(); }
  // The core, when the board is a `Self` that keeps the default cpu_read
  // below (a board that declares its own, or overloads the name, or a type
  // derived from `Self`, answers through its own).
  const Banked* plain_cpu_reads() const override {
    using Default = std::optional<std::uint16_t> (BankedBoard::*)(std::uint16_t, Time);
    if constexpr (requires {
                    { &Self::cpu_read } -> std::same_as<Default>;
                  }) {
      if (typeid(*this) == typeid(Self)) return &self().core();
    }
    return nullptr;
  }

  // The core, when the board is a `Self` that keeps both default PPU reads
  // below (nametable and ppu_read), on the same terms as plain_cpu_reads.
  const Banked* plain_ppu_reads() const override {
    using Page = std::optional<std::uint8_t> (BankedBoard::*)(std::uint16_t);
    using Read = std::optional<std::uint8_t> (BankedBoard::*)(std::uint16_t, Time);
    if constexpr (requires {
                    { &Self::nametable } -> std::same_as<Page>;
                    { &Self::ppu_read } -> std::same_as<Read>;
                  }) {
      if (typeid(*this) == typeid(Self)) return &self().core();
    }
    return nullptr;
  }

  // A board whose reads of its own all lie below $6000 (a register at
  // $4100, DIP switches at $5000) and that answers $6000-$FFFF as its core
  // does says so with `static constexpr bool kCoreReadsFrom6000 = true;`:
  // the short way then reads $6000-$FFFF from the core's windows.
  static constexpr bool kCoreReadsFrom6000 = false;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    if constexpr (Self::kCoreReadsFrom6000) self().core().cpu_read_windows(windows);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return self().core().cpu_read(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time) override { self().core().cpu_write(addr, value); }
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override { return self().core().nametable(addr); }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time) override { return self().core().ppu_read(addr); }
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time) override { self().core().ppu_write(addr, value); }
  std::optional<ByteView> battery_data() override { return self().core().battery_data(); }
  void set_battery_ram(ByteView bytes) override { self().core().set_battery_ram(bytes); }
  bool load_battery(ByteView bytes) override { return self().core().load_battery(bytes); }

 protected:
  Self& self() { return static_cast<Self&>(*this); }
  const Self& self() const { return static_cast<const Self&>(*this); }
};

// What a board family answers about how its CPU side sees the PPU's
// progress (Board::ppu_coupling and Board::cpu_reads_change_ppu). The
// defaults are the Board defaults: the PPU catches up on every CPU cycle.
struct Coupling {
  PpuCoupling ppu = PpuCoupling::Always;
  bool cpu_reads_change_ppu = true;
};

// The answer of most families: the CPU side never sees the PPU's progress
// (an IRQ, where there is one, counts CPU cycles; reads answer from the
// board's own state) and the board's reads change nothing the PPU fetches.
inline constexpr Coupling kCpuSideCoupling{PpuCoupling::CpuSide, false};

// The base of a board that holds its banking core as `b`: it supplies
// `core()` and the core's `validate()`, and answers the coupling questions
// with `kCoupling`, which a family states once in its own base or alias.
// The board lists its record (`fields`) and, with more to check, its own
// `validate()` ending in `b.validate()`.
template <class Self, Coupling kCoupling = Coupling{}>
class BankedHolder : public BankedBoard<Self> {
 public:
  Banked b;

  BankedHolder() = default;
  explicit BankedHolder(Banked core) : b(std::move(core)) {}
  BankedHolder(Cartridge cart, std::uint64_t cpu_cycle_ticks) : b(std::move(cart), cpu_cycle_ticks) {}

  Banked& core() { return b; }
  const Banked& core() const { return b; }
  Status validate() const { return b.validate(); }

  PpuCoupling ppu_coupling() const override { return kCoupling.ppu; }
  bool cpu_reads_change_ppu() const override { return kCoupling.cpu_reads_change_ppu; }
};

// A board whose whole state record is its `Banked` core `b`.
template <class Self, Coupling kCoupling = Coupling{}>
class BankedRecordBoard : public BankedHolder<Self, kCoupling> {
 public:
  using BankedHolder<Self, kCoupling>::BankedHolder;

  template <class A>
  void fields(A& a) {
    a(this->b);
  }
};

}  // namespace tessaron
