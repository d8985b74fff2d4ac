#pragma once
// The VRC2/VRC4: register file, PRG and CHR bank layout, mirroring, PRG-RAM
// control and the VRC2's one-bit latch, kept in the record `Vrc24`; and
// `VrcIrq`, the CPU-cycle IRQ counter that the VRC4, VRC6 and VRC7 share.
//
// The chips decode their register index from two CPU address lines, and
// which two differs from board to board; the core takes that choice as data
// (`lines0`, `lines1`) from `VRC_WIRING`.
//
// The register write is a template over the board that holds the core, so
// each holder type gets its own copy with its hooks inlined. A holder
// offers these members (the core itself offers the standard ones, so a
// plain board passes the core as its own holder):
//
//     unsigned register_index(std::uint16_t addr);  // 0-3 from the address
//     void sync_prg();                              // lay out the PRG windows
//     void set_chr(unsigned window, std::uint64_t bank);  // one 1 KiB window
//     void acknowledge();                           // $F000 register 3
//
// and, for the counter a board clocks on every CPU cycle (the core's
// VrcIrq, or a counter of the board's own in its place):
//
//     void clock_counter();                  // one CPU cycle
//     void run_counter(std::uint32_t n);     // n cycles, as n clock_counter calls
//     std::uint64_t counter_quiet() const;   // cycles that certainly leave irq() alone
//
// Boards built on the core derive from `Vrc24Holder<Self>`, keep the core in
// `v` and hide any hook with a member of the same name:
//
//     class Board530 final : public Vrc24Holder<Board530> {
//      public:
//       void sync_prg();                           // bit-exchanged banks
//       void set_chr(unsigned window, std::uint64_t bank);
//     };

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "cartridge/banked.hpp"
#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"

namespace tessaron {

// The IRQ counter: an 8-bit up-counter stepped once per scanline's worth of
// CPU cycles (341 PPU dots, counted in thirds of a CPU cycle) or, in cycle
// mode, every CPU cycle; stepping past 255 reloads it and raises the line.
struct VrcIrq {
  bool irq = false;
  std::uint8_t latch = 0;
  std::uint8_t counter = 0;
  std::int32_t prescaler = 341;
  bool enabled = false;
  bool enabled_after_ack = false;
  bool cycle_mode = false;

  template <class A>
  void fields(A& a) {
    a(irq, latch, counter, prescaler, enabled, enabled_after_ack, cycle_mode);
  }

  // The control register: bit 0 enable after acknowledge, bit 1 enable (and
  // reload), bit 2 cycle mode. Always restarts the prescaler.
  void write_control(std::uint8_t value) {
    prescaler = 341;
    enabled_after_ack = value & 1;
    irq = false;
    enabled = value & 2;
    cycle_mode = value & 4;
    if (enabled) counter = latch;
  }
  void acknowledge() {
    irq = false;
    enabled = enabled_after_ack;
  }
  // One CPU cycle. The prescaler test is written so that no stored value
  // (a state may hold any) can overflow it.
  void clock() {
    if (!enabled) return;
    if (!cycle_mode) {
      if (prescaler > 3) {
        prescaler -= 3;
        return;
      }
      prescaler += 341 - 3;
    }
    count();
  }
  // `n` CPU cycles at once, exactly as n calls of clock().
  void run(std::uint64_t n) {
    if (!enabled) return;
    if (cycle_mode) {
      const std::uint64_t to_wrap = 255u - counter;  // cycles that only count up
      if (n <= to_wrap) {
        counter = static_cast<std::uint8_t>(counter + n);
        return;
      }
      // The step past 255, then rounds of 256 - latch cycles from the latch.
      n -= to_wrap + 1;
      irq = true;
      counter = static_cast<std::uint8_t>(latch + n % (256u - latch));
      return;
    }
    while (n != 0) {
      const std::uint64_t quiet = prescaler_cycles();
      if (n <= quiet) {
        prescaler -= static_cast<std::int32_t>(3 * n);
        return;
      }
      prescaler -= static_cast<std::int32_t>(3 * quiet);
      n -= quiet + 1;
      prescaler += 341 - 3;
      count();
    }
  }
  // How many cycles from now certainly leave `irq` as it is: all while it
  // is raised or the counter stopped. After a step the prescaler holds
  // 339-341, at least 113 cycles to the next step.
  std::uint64_t cycles_before_change() const {
    if (!enabled || irq) return kIrqNeverChanges;
    const std::uint64_t steps = 255u - counter;  // the steps before the one that raises the line
    if (cycle_mode) return steps;
    if (prescaler < 1) return 0;
    return prescaler_cycles() + steps * 113;
  }

 private:
  // The cycles before the prescaler next steps the counter.
  std::uint64_t prescaler_cycles() const {
    return prescaler > 3 ? (static_cast<std::uint64_t>(prescaler) - 1) / 3 : 0;
  }
  void count() {
    if (counter == 255) {
      counter = latch;
      irq = true;
    } else {
      ++counter;
    }
  }
};

// Which CPU address lines give the register index on one (mapper,
// submapper) board.
struct VrcWiring {
  std::uint16_t mapper;
  std::uint8_t submapper;
  std::uint8_t count;  // lines per index bit (1 or 2)
  std::array<std::uint32_t, 2> lines0;
  std::array<std::uint32_t, 2> lines1;
};

inline constexpr VrcWiring VRC_WIRING[] = {
    {21, 0, 2, {1, 6}, {2, 7}}, {21, 1, 1, {1, 0}, {2, 0}}, {21, 2, 1, {6, 0}, {7, 0}},
    {22, 0, 1, {1, 0}, {0, 0}}, {23, 0, 2, {0, 2}, {1, 3}}, {23, 1, 1, {0, 0}, {1, 0}},
    {23, 2, 1, {2, 0}, {3, 0}}, {23, 3, 1, {0, 0}, {1, 0}}, {25, 0, 2, {1, 3}, {0, 2}},
    {25, 1, 1, {1, 0}, {0, 0}}, {25, 2, 1, {3, 0}, {2, 0}}, {25, 3, 1, {1, 0}, {0, 0}},
};

// The wiring of a pair, or null when the table has none.
const VrcWiring* find_vrc_wiring(std::uint16_t mapper, std::uint8_t submapper);
// Success when the pair is wired, else "VRC_WIRING has no wiring for (m, s)".
Status check_vrc_wiring(std::uint16_t mapper, std::uint8_t submapper);

struct Vrc24 {
  Banked b;
  VrcIrq vrc_irq;
  bool vrc2 = false;       // no PRG-RAM control, no IRQ, 4-bit high CHR part, one-bit mirroring, the latch
  bool counts_m2 = false;  // clocked every CPU cycle
  bool halve_chr = false;  // CHR bank numbers shifted right by one (mapper 22)
  std::vector<std::uint32_t> lines0;
  std::vector<std::uint32_t> lines1;
  std::array<std::uint8_t, 2> prg_registers{};
  bool swap = false;
  std::array<std::uint16_t, 8> chr_registers{};
  std::uint8_t latch_bit = 0;

  Vrc24() = default;
  // The power-on core for the cartridge's (mapper, submapper), which must be
  // a pair of VRC_WIRING (an unlisted pair gets no address lines: every
  // write then decodes as register 0). Lays out no PRG windows.
  Vrc24(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(b, vrc_irq, vrc2, counts_m2, halve_chr, lines0, lines1, prg_registers, swap, chr_registers, latch_bit);
  }
  // The windows, and every wiring line a CPU address line (0-15).
  Status validate() const;

  // ---- the standard hooks ----
  unsigned register_index(std::uint16_t addr) const {
    unsigned r = 0;
    for (std::uint32_t line : lines0) r |= (addr >> line) & 1;
    for (std::uint32_t line : lines1) r |= ((addr >> line) & 1) << 1;
    return r;
  }
  // The 8 KiB bank of a PRG window in the standard layout: R0, R1, the
  // second-last and the last bank, R0 and the second-last exchanged by
  // `swap`. The fixed banks count from the PRG size and are negative when it
  // holds fewer than two banks.
  std::int64_t prg_bank(unsigned window) const {
    const std::int64_t second_last = b.prg_banks(8) - 2;
    switch (window & 3) {
      case 0:
        return swap ? second_last : prg_registers[0];
      case 1:
        return prg_registers[1];
      case 2:
        return swap ? prg_registers[0] : second_last;
      default:
        return second_last + 1;
    }
  }
  // A PRG window at bank x 8 KiB, the non-negative remainder modulo the PRG
  // size (a size below 2 counts as 1).
  void map_prg(unsigned window, std::int64_t bank) { b.set_prg_bank_signed(window & 3, 8, bank); }
  void sync_prg() {
    for (unsigned w = 0; w < 4; ++w) map_prg(w, prg_bank(w));
  }
  void set_chr(unsigned window, std::uint64_t bank) { b.set_chr_bank(window, 1, bank); }
  void acknowledge() { vrc_irq.acknowledge(); }

  // ---- bus ----

  // $6000-$6FFF of a VRC2 without PRG-RAM reads the latch in bit 0 (the rest
  // open bus); everything else is the banking core's.
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr) const {
    if (vrc2 && b.prg_ram.empty() && (addr & 0xF000) == 0x6000) return static_cast<std::uint16_t>(0xFE00 | (latch_bit & 1));
    return b.cpu_read(addr);
  }
  // A CPU write cycle, decoded through holder `h`'s hooks.
  template <class H>
  void write_register(H& h, std::uint16_t addr, std::uint8_t value);
};

template <class H>
void Vrc24::write_register(H& h, std::uint16_t addr, std::uint8_t value) {
  if (addr < 0x8000) {
    if (vrc2 && b.prg_ram.empty()) {
      if ((addr & 0xF000) == 0x6000) latch_bit = value & 1;
    } else {
      b.cpu_write(addr, value);
    }
    return;
  }
  const unsigned r = h.register_index(addr) & 3;
  switch (addr & 0xF000) {
    case 0x8000:
      prg_registers[0] = value & 0x1F;
      h.sync_prg();
      break;
    case 0xA000:
      prg_registers[1] = value & 0x1F;
      h.sync_prg();
      break;
    case 0x9000:
      if (vrc2) {
        b.mirroring = horizontal_if(value & 1);
      } else if (r < 2) {
        b.mirroring = mirroring_of(value);
      } else if (r == 2) {
        b.prg_ram_enabled = (value & 1) && !b.prg_ram.empty();
        swap = value & 2;
        h.sync_prg();
      }
      break;
    case 0xF000:
      if (vrc2) break;
      switch (r) {
        case 0:
          vrc_irq.latch = static_cast<std::uint8_t>((vrc_irq.latch & 0xF0) | (value & 0x0F));
          break;
        case 1:
          vrc_irq.latch = static_cast<std::uint8_t>((value << 4) | (vrc_irq.latch & 0x0F));
          break;
        case 2:
          vrc_irq.write_control(value);
          break;
        default:
          h.acknowledge();
          break;
      }
      break;
    default: {  // $B000-$EFFF: two CHR registers per 4 KiB, low nibble and high part
      const unsigned n = 2 * ((addr >> 12) - 0xB) + (r >> 1);
      std::uint16_t& reg = chr_registers[n];
      if (!(r & 1))
        reg = static_cast<std::uint16_t>((reg & 0x1F0) | (value & 0x0F));
      else
        reg = static_cast<std::uint16_t>((reg & 0x0F) | ((value & (vrc2 ? 0x0F : 0x1F)) << 4));
      h.set_chr(n, halve_chr ? reg >> 1 : reg);
      break;
    }
  }
}

namespace vrc24 {

// The chip's counter runs on the CPU clock and nothing in it looks at the
// PPU; its one read of its own, the VRC2 latch, changes nothing.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace vrc24

// The base of every board holding the core in `v`: the core's register
// write, read, counter and IRQ line, and the standard hooks. A board that
// watches the PPU itself passes the coupling it needs as `kCoupling`.
template <class Self, Coupling kCoupling = vrc24::kCoupling>
class Vrc24Holder : public BankedBoard<Self> {
 public:
  Vrc24 v;

  Vrc24Holder() = default;
  explicit Vrc24Holder(Vrc24 core) : v(std::move(core)) {}

  Banked& core() { return v.b; }
  const Banked& core() const { return v.b; }
  template <class A>
  void fields(A& a) {
    a(v);
  }
  Status validate() const { return v.validate(); }

  // ---- hooks ----
  unsigned register_index(std::uint16_t addr) const { return v.register_index(addr); }
  void sync_prg() { v.sync_prg(); }
  void set_chr(unsigned window, std::uint64_t bank) { v.set_chr(window, bank); }
  void acknowledge() { v.acknowledge(); }
  void clock_counter() { v.vrc_irq.clock(); }
  void run_counter(std::uint32_t n) { v.vrc_irq.run(n); }
  std::uint64_t counter_quiet() const { return v.vrc_irq.cycles_before_change(); }

  // ---- board operations ----
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return v.cpu_read(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time) override {
    v.write_register(this->self(), addr, value);
  }
  bool wants_cpu_clock() const override { return v.counts_m2; }
  void cpu_clock(Time) override { this->self().clock_counter(); }
  bool irq() const override { return v.vrc_irq.irq; }
  // The counter never looks at the time, so it runs in spans.
  bool clocks_in_spans() const override { return v.counts_m2; }
  void run_cycles(std::uint32_t n, SpanMix*) override { this->self().run_counter(n); }
  std::uint64_t clocks_before_irq_change() const override { return this->self().counter_quiet(); }

  PpuCoupling ppu_coupling() const override { return kCoupling.ppu; }
  bool cpu_reads_change_ppu() const override { return kCoupling.cpu_reads_change_ppu; }
  // The core, when the board is a `Self` that keeps the read above and is
  // not a VRC2 without PRG-RAM (whose $6000-$6FFF reads show the latch).
  const Banked* plain_cpu_reads() const override {
    using Default = std::optional<std::uint16_t> (Vrc24Holder::*)(std::uint16_t, Time);
    if constexpr (requires {
                    { &Self::cpu_read } -> std::same_as<Default>;
                  }) {
      if (typeid(*this) == typeid(Self) && !(v.vrc2 && v.b.prg_ram.empty())) return &v.b;
    }
    return nullptr;
  }
  // The core's windows for a board that keeps the read above (the VRC2
  // latch lies where the core, without PRG-RAM, offers none) or whose own
  // reads all lie below $6000 (kCoreReadsFrom6000).
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    using Default = std::optional<std::uint16_t> (Vrc24Holder::*)(std::uint16_t, Time);
    if constexpr (Self::kCoreReadsFrom6000 || requires {
                    { &Self::cpu_read } -> std::same_as<Default>;
                  }) {
      v.b.cpu_read_windows(windows);
    }
  }
};

}  // namespace tessaron
