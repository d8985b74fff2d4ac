#pragma once
// The MMC3: its register file, the standard bank layout and the scanline
// counter clocked by PPU address line A12; and the boards the factory builds
// on it itself: mapper 4 (MMC3, MMC6, MC-ACC) and mappers 37, 47, 115, 118,
// 119, 224, 268 and 555.
//
// The core `Mmc3` is a plain record. Its register write and A12 watcher are
// templates over the board that holds it, so each holder type gets its own
// copy with its hooks inlined (no indirect call per access). A holder
// derives from `Mmc3Holder<Self>`, keeps the core in `m`, and hides any of
// these hooks with a member of the same name to change them:
//
//     void sync_banks();                        // after $8000 / $8001 writes
//     void write_ram_control(std::uint8_t v);   // $A001
//     std::uint8_t& counter_cell();             // the IRQ counter (any integer)
//     void raise_irq();                         // the counter reached 0
//
//     class Board123 final : public Mmc3Holder<Board123> {
//      public:
//       std::uint8_t outer = 0;
//       template <class A> void fields(A& a) { a(m, outer); }
//       void sync_banks() { /* windows from m.registers and outer */ }
//     };
//
// Holders construct the core, then call their `sync_banks` once.
//
// The family's PPU coupling is `mmc3::kCoupling`: the counter's IRQ rises
// only on counted rises of A12 and the CPU side sees nothing else of the
// PPU, so the PPU runs behind up to the rise that could raise it. A holder
// whose reads or IRQ reach further names another `Coupling` as the
// holder's second argument; one whose counter or IRQ hooks count
// otherwise answers `a12_rises_before_irq` itself.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "cartridge/banked.hpp"
#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"

namespace tessaron {

namespace mmc3 {

// An MMC3 holder's answer: its IRQ changes only on A12 rises, and reads it
// answers itself touch only its own CPU-side registers.
inline constexpr Coupling kCoupling{PpuCoupling::A12Rise, false};

}  // namespace mmc3

struct Mmc3 {
  Banked b;
  bool nec_irq = false;          // a clock reloading a zero counter without a pending reload raises nothing
  bool fixed_mirroring = false;  // $A000 writes are ignored
  std::uint8_t bank_select = 0;  // bits 0-2 register, bit 6 PRG layout, bit 7 CHR layout
  std::array<std::uint8_t, 8> registers{};
  std::uint8_t latch = 0;
  std::uint8_t counter = 0;
  bool reload = false;
  bool irq_enabled = false;
  std::uint8_t a12 = 0;
  Time a12_ready = 0;  // earliest time a rise of A12 clocks the counter
  bool irq = false;

  Mmc3() = default;
  // The power-on core: registers 0, `nec_irq` for submapper 4,
  // `fixed_mirroring` for submapper 2. Lays out no banks.
  Mmc3(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(b, nec_irq, fixed_mirroring, bank_select, registers, latch, counter, reload, irq_enabled, a12, a12_ready, irq);
  }
  Status validate() const { return b.validate(); }

  // The standard 8 KiB PRG bank of a window (0-3): R6, R7, the second-last
  // and the last bank as bank_select bit 6 orders them. The fixed banks
  // count from the PRG size and are negative when it holds fewer than two.
  std::int64_t prg_bank(unsigned window) const {
    const std::int64_t second_last = b.prg_banks(8) - 2;
    switch (window) {
      case 0:
        return (bank_select & 0x40) ? second_last : registers[6];
      case 1:
        return registers[7];
      case 2:
        return (bank_select & 0x40) ? registers[6] : second_last;
      default:
        return second_last + 1;
    }
  }
  // The standard 1 KiB CHR bank of a window.
  std::uint8_t chr_bank(unsigned window) const {
    const unsigned x = (bank_select & 0x80) ? window ^ 4 : window;
    if (x < 4) return static_cast<std::uint8_t>((registers[x >> 1] & 0xFE) | (x & 1));
    return registers[x - 2];
  }
  // Maps an 8 KiB bank number (of any sign) into a PRG window: the
  // non-negative remainder of bank x 8 KiB modulo the PRG size.
  void map_prg(unsigned window, std::int64_t bank) { b.set_prg_bank_signed(window & 3, 8, bank); }
  // The standard layout of every PRG and CHR window.
  void sync_banks();
  // The default $A001: PRG-RAM enabled by bit 7 (when there is any),
  // write-protected by bit 6.
  void write_ram_control(std::uint8_t value) {
    b.prg_ram_enabled = (value & 0x80) && !b.prg_ram.empty();
    b.prg_ram_writable = !(value & 0x40);
  }

  // The CPU write of $6000-$FFFF for holder `h`.
  template <class H>
  void write_register(H& h, std::uint16_t addr, std::uint8_t value);
  // A PPU address for holder `h`: a rise of A12 at least three CPU cycles
  // after its last fall clocks the counter.
  template <class H>
  void watch_a12(H& h, std::uint16_t addr, Time time) {
    if (!(addr & 0x1000)) {
      if (a12) {
        a12 = 0;
        const auto ticks = static_cast<Time>(b.cpu_cycle_ticks);
        Time cycle = time / ticks;
        if (time % ticks < 0) --cycle;
        a12_ready = (cycle + 3) * ticks;
      }
      return;
    }
    if (a12) return;
    a12 = 1;
    if (time >= a12_ready) clock(h);
  }
  // One clock of the counter: reload when 0 or asked, else count down; at 0
  // with IRQs enabled the holder raises its IRQ.
  template <class H>
  void clock(H& h) {
    auto& c = h.counter_cell();
    const bool was_zero = c == 0;
    const bool was_reload = reload;
    if (was_zero || reload)
      c = latch;
    else
      --c;
    reload = false;
    if (c == 0 && irq_enabled && !(nec_irq && was_zero && !was_reload)) h.raise_irq();
  }
};

template <class H>
void Mmc3::write_register(H& h, std::uint16_t addr, std::uint8_t value) {
  if (addr < 0x6000) return;
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  switch (addr & 0xE001) {
    case 0x8000:
      bank_select = value;
      h.sync_banks();
      break;
    case 0x8001:
      registers[bank_select & 7] = value;
      h.sync_banks();
      break;
    case 0xA000:
      if (!fixed_mirroring && !b.four_screen) b.mirroring = horizontal_if(value & 1);
      break;
    case 0xA001:
      h.write_ram_control(value);
      break;
    case 0xC000:
      latch = value;
      break;
    case 0xC001:
      h.counter_cell() = 0;
      reload = true;
      break;
    case 0xE000:
      irq_enabled = false;
      irq = false;
      break;
    default:  // $E001
      irq_enabled = true;
      break;
  }
}

// The base of every board holding an MMC3 core: the core's register write
// and A12 watcher, its IRQ line, the default hooks, and the family's PPU
// coupling (`kCoupling`).
template <class Self, Coupling kCoupling = mmc3::kCoupling>
class Mmc3Holder : public BankedBoard<Self> {
 public:
  Mmc3 m;

  Mmc3Holder() = default;
  explicit Mmc3Holder(Mmc3 core) : m(std::move(core)) {}

  Banked& core() { return m.b; }
  const Banked& core() const { return m.b; }
  template <class A>
  void fields(A& a) {
    a(m);
  }
  Status validate() const { return m.validate(); }

  // ---- hooks ----
  void sync_banks() { m.sync_banks(); }
  void write_ram_control(std::uint8_t value) { m.write_ram_control(value); }
  std::uint8_t& counter_cell() { return m.counter; }
  void raise_irq() { m.irq = true; }

  // A holder that answers $8000-$FFFF as its core does but $6000-$7FFF
  // otherwise (RAM of its own, a protection read, a read that latches) says
  // so with `static constexpr bool kCoreReadsFrom8000 = true;`: the short
  // way then reads the core's PRG windows and leaves $6000-$7FFF to cpu_read.
  static constexpr bool kCoreReadsFrom8000 = false;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    BankedBoard<Self>::direct_read_windows(windows);
    if constexpr (Self::kCoreReadsFrom8000) {
      m.b.rom_windows(windows);
    }
  }

  // ---- board operations ----
  PpuCoupling ppu_coupling() const override { return kCoupling.ppu; }
  bool cpu_reads_change_ppu() const override { return kCoupling.cpu_reads_change_ppu; }
  bool wants_ppu_addresses() const override { return true; }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time) override { m.write_register(this->self(), addr, value); }
  void ppu_address(std::uint16_t addr, Time t) override { m.watch_a12(this->self(), addr, t); }
  // The watcher above acts only on a change of A12 (a fall notes its time,
  // a rise may clock the counter), so a holder that keeps it offers its
  // level and hears only the changes.
  const std::uint8_t* a12_line() const override {
    using Default = void (Mmc3Holder::*)(std::uint16_t, Time);
    if constexpr (requires {
                    { &Self::ppu_address } -> std::same_as<Default>;
                  }) {
      if (typeid(*this) == typeid(Self)) return &m.a12;
    }
    return nullptr;
  }
  bool irq() const override { return m.irq; }
  // A clock can only raise the line, only while IRQs are enabled, and only
  // when it brings the counter to 0.
  std::uint32_t a12_rises_before_irq() const override {
    if (!m.irq_enabled || m.irq) return 0;
    if (m.reload || m.counter == 0) return m.latch == 0 ? 1u : m.latch + 1u;
    return m.counter;
  }
};

// Mapper 4: the core alone with its standard layout; its record is the core's.
class Mmc3Board final : public Mmc3Holder<Mmc3Board> {
 public:
  Mmc3Board() = default;
  Mmc3Board(Cartridge cart, std::uint64_t cpu_cycle_ticks);
};

// Mapper 4 submapper 1: 1 KiB of internal RAM at $7000-$7FFF (mirrored),
// each 512-byte half with its own read and write enable in `protect`.
class Mmc6 final : public Mmc3Holder<Mmc6> {
 public:
  static constexpr bool kCoreReadsFrom8000 = true;
  std::uint8_t protect = 0;

  Mmc6() = default;
  Mmc6(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, protect);
  }
  Status validate() const;

  void sync_banks();
  void write_ram_control(std::uint8_t value) {
    if (m.bank_select & 0x20) protect = value;
  }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 4 submapper 3: the counter is clocked on every eighth fall of A12,
// with no time filter. Every fall follows a rise, so the rises before the
// fall that can raise the IRQ bound it; once A12 is up ahead of that fall,
// any fetch may bring it, and the PPU keeps up on every cycle until then.
class McAcc final : public Mmc3Holder<McAcc> {
 public:
  std::uint8_t prescaler = 0;

  McAcc() = default;
  McAcc(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, prescaler);
  }
  void ppu_address(std::uint16_t addr, Time t) override;
  // The watcher acts only on a change of A12, as the core's does.
  const std::uint8_t* a12_line() const override { return &m.a12; }
  // The core's count of clocks, eight falls each but the first, which comes
  // when the prescaler wraps; each fall needs a rise before it unless A12
  // is up now.
  std::uint32_t a12_rises_before_irq() const override {
    const std::uint32_t clocks = Mmc3Holder::a12_rises_before_irq();
    if (clocks == 0) return 0;
    const std::uint32_t falls = 8u - (prescaler & 7u) + (clocks - 1) * 8u;
    if (!m.a12) return falls;
    return falls == 1 ? kAnyPpuFetch : falls - 1;
  }
};

// Mappers 37 and 47: an outer game register at $6000-$7FFF, writable while
// the last $A001 value enabled PRG-RAM without write protection.
class Mmc3Multicart final : public Mmc3Holder<Mmc3Multicart> {
 public:
  std::uint8_t outer = 0;
  std::uint8_t ram_control = 0x80;
  bool three_games = false;  // mapper 37

  Mmc3Multicart() = default;
  Mmc3Multicart(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, outer, ram_control, three_games);
  }

  void sync_banks();
  void write_ram_control(std::uint8_t value) {
    ram_control = value;
    m.write_ram_control(value);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
};

// Mapper 115: a mode register with an NROM-like mode and outer PRG bit, and
// an outer CHR bit, at $6000-$7FFF.
class Kasheng final : public Mmc3Holder<Kasheng> {
 public:
  static constexpr bool kCoreReadsFrom8000 = true;
  std::uint8_t mode = 0;
  std::uint8_t chr_outer = 0;

  Kasheng() = default;
  Kasheng(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, mode, chr_outer);
  }

  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 118: CHR bank bit 7 of the $0000-$0FFF half also selects the CIRAM
// page of each nametable.
class TxSrom final : public Mmc3Holder<TxSrom> {
 public:
  std::array<std::uint8_t, 4> ciram_pages{};

  TxSrom() = default;
  TxSrom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, ciram_pages);
  }
  Status validate() const;

  void sync_banks();
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override { return ciram_pages[(addr >> 10) & 3]; }
};

// The CHR of boards mixing CHR ROM and 8 KiB of CHR-RAM: the RAM follows the
// ROM inside `chr`, and each 1 KiB window is marked as showing RAM or ROM.
struct TqFields {
  std::uint64_t chr_ram_offset = 0;  // where the RAM starts: the CHR ROM length
  std::array<bool, 8> ram_windows{};

  template <class A>
  void fields(A& a) {
    a(chr_ram_offset, ram_windows);
  }
  // A RAM bank (0-7) or a ROM bank (1 KiB units, modulo the ROM length; a
  // length below 2 counts as 1) placed in window `w`.
  void map(Banked& b, unsigned w, bool ram, std::uint64_t bank);
  // A PPU write: pattern bytes go only into windows showing RAM.
  void write(Banked& b, std::uint16_t addr, std::uint8_t value) const;
  // The CHR ROM followed by 8 KiB of zeroed RAM.
  void build(Banked& b);
  Status validate(const Banked& b) const;
};

// Mapper 119: CHR bank bit 6 switches a window to CHR-RAM.
class TqRom final : public Mmc3Holder<TqRom> {
 public:
  TqFields tq;

  TqRom() = default;
  TqRom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, tq);
  }
  Status validate() const;

  void sync_banks();
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mappers 224 and 268: six outer registers in a 4 KiB window at
// `outer_base`, with PRG and CHR outer banks, masks and an NROM mode.
class Aa6023 final : public Mmc3Holder<Aa6023> {
 public:
  std::uint16_t outer_base = 0x5000;
  bool wide = false;  // extra outer PRG bits
  std::array<std::uint8_t, 6> outer{};

  Aa6023() = default;
  Aa6023(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, outer_base, wide, outer);
  }

  void sync_banks();
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 555: 16 KiB of work RAM reaching into $5000-$57FF, a register at
// $5800-$5BFF for the outer banks and a mixed CHR mode, and a competition
// timer read at $5800-$5FFF.
class Event2 final : public Mmc3Holder<Event2> {
 public:
  TqFields tq;
  bool tq_mode = false;
  std::uint64_t prg_base = 0;
  std::uint64_t prg_mask = 7;
  std::uint64_t chr_base = 0;
  std::uint64_t timer = 0;
  bool timing = false;

  Event2() = default;
  Event2(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, tq, tq_mode, prg_base, prg_mask, chr_base, timer, timing);
  }
  Status validate() const;

  void sync_banks();
  bool wants_cpu_clock() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override {
    if (timing) ++timer;
  }
  // The timer only counts; the IRQ is the core's, which no CPU cycle moves.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override {
    if (timing) timer += n;
  }
  std::uint64_t clocks_before_irq_change() const override { return kIrqNeverChanges; }
  // The work RAM at $6000-$7FFF and the core's PRG windows; the RAM and the
  // timer below $6000 take cpu_read.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    m.b.cpu_read_windows(windows);
    windows[0] = {m.b.prg_ram.data(), 0x1FFF};
  }
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

namespace mmc3 {

// Mapper 4: submapper 1 the MMC6, submapper 3 the MC-ACC, else the MMC3.
Result<BoardPtr> make_board(Cartridge cart, std::uint64_t cpu_cycle_ticks);
// The MMC3-family board of the record's mapper (37, 47, 115, 118, 119, 224,
// 268 or 555).
Result<BoardPtr> make_family_board(Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace mmc3

}  // namespace tessaron
