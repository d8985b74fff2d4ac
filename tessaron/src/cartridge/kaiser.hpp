#pragma once
// Kaiser and related pirate boards: an 8 KiB PRG-ROM bank visible at
// $6000-$7FFF on most of them, IRQ counters clocked by the CPU on some,
// extra RAM in odd corners of the CPU map and registers decoded from
// address lines on others.
//
// Every board embeds the banking core as `b` (saved first) and starts from
// `Banked`'s power-on layout; the constructors set what differs. A console
// reset changes no register on any of them.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"
#include "cartridge/read_windows.hpp"

namespace tessaron {

namespace kaiser {

// How the Kaiser boards' CPU side sees the PPU, stated once for the family:
// their IRQ counters run on the CPU clock, nothing on them looks at the
// PPU, and their reads of their own (ROM at $6000, extra RAM, the $4030
// acknowledge of mapper 303) touch only CPU-side state.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace kaiser

// The holder every Kaiser board derives from.
template <class Self>
using KaiserBoard = BankedHolder<Self, kaiser::kCoupling>;

// A Kaiser board whose IRQ counter runs on the CPU clock. The counter runs
// in spans: each board says how many clocks certainly leave its line as it
// is, and a span is its clocks one after the other, without the virtual
// call (a board may count a span at once instead).
template <class Self>
class KaiserIrqBoard : public KaiserBoard<Self> {
 public:
  bool irq_line = false;

  using BankedHolder<Self, kaiser::kCoupling>::BankedHolder;
  bool wants_cpu_clock() const override { return true; }
  bool irq() const override { return irq_line; }
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override {
    Self& self = static_cast<Self&>(*this);
    for (std::uint32_t k = 0; k < n; ++k) self.Self::cpu_clock(Time{});
  }
};

// ---- boards with a CPU-cycle IRQ ----

// The PRG registers of the mapper-56 variant of the KS-7032 board: four
// 8 KiB banks, each built from a low nibble and a fifth bit.
struct Smb3 {
  std::array<std::uint64_t, 4> prg_low{0, 0, 0, 15};
  std::array<std::uint64_t, 4> prg_high{1, 1, 1, 1};

  template <class A>
  void fields(A& a) {
    a(prg_low, prg_high);
  }
};

// Mappers 142 and 56: a 16-bit up-counter that reloads and raises the IRQ
// when it overflows; mapper 142 adds a ROM bank at $6000, mapper 56 (the
// `smb3` registers present) PRG-RAM there, a fifth PRG bank bit, switchable
// mirroring and 1 KiB CHR banks.
class Ks7032 final : public KaiserIrqBoard<Ks7032> {
 public:
  std::uint8_t select = 0;
  std::uint64_t bank6000 = 0;
  std::uint32_t reload = 0;
  std::uint32_t counter = 0;
  bool counting = false;
  std::optional<Smb3> smb3;

  Ks7032() = default;
  Ks7032(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, select, bank6000, reload, counter, counting, irq_line, smb3);
  }
  Status validate() const;

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;

 private:
  void sync_smb3();
};

// Mapper 40 (NTDEC 2722): a ROM bank fixed at $6000, one switchable bank at
// $C000 and a 13-bit counter whose bit 12 is the IRQ line; submapper 1 adds
// an outer register taken from the address lines of $C000-$DFFF writes.
class Ntdec2722 final : public KaiserIrqBoard<Ntdec2722> {
 public:
  bool multicart = false;
  std::uint16_t outer = 0;
  std::uint64_t inner = 0;
  bool counting = false;
  std::uint16_t counter = 0;

  Ntdec2722() = default;
  Ntdec2722(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, multicart, outer, inner, counting, counter, irq_line);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  std::uint64_t clocks_before_irq_change() const override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;

 private:
  void sync();
};

// Mapper 42: a switchable ROM bank at $6000, the last 32 KiB fixed at
// $8000, an 8 KiB CHR bank and a 15-bit counter whose line is high in its
// top quarter; submapper 2 (Green Beret) has only the $6000 bank register.
class Kaiser42 final : public KaiserIrqBoard<Kaiser42> {
 public:
  bool green_beret = false;
  std::uint64_t bank6000 = 0;
  std::uint16_t counter = 0;
  bool counting = false;

  Kaiser42() = default;
  Kaiser42(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, green_beret, bank6000, counter, counting, irq_line);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  std::uint64_t clocks_before_irq_change() const override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 43: ROM at $5000-$7FFF, a switchable bank at $C000 through a
// scrambling table and a one-shot IRQ 4096 cycles after it is enabled.
class TonyI43 final : public KaiserIrqBoard<TonyI43> {
 public:
  std::uint32_t counter = 0;
  bool counting = false;

  TonyI43() = default;
  TonyI43(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, counter, counting, irq_line);
  }
  Status validate() const;

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  std::uint64_t clocks_before_irq_change() const override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 50 (N-32): ROM bank 15 at $6000, a bank at $C000 from scrambled
// value bits and a 13-bit counter whose bit 12 is the IRQ line.
class N32Mapper50 final : public KaiserIrqBoard<N32Mapper50> {
 public:
  std::uint16_t counter = 0;
  bool counting = false;

  N32Mapper50() = default;
  N32Mapper50(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, counter, counting, irq_line);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  std::uint64_t clocks_before_irq_change() const override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 106: sixteen registers for 8 KiB PRG and 1 KiB CHR banks, and a
// saturating 16-bit up-counter whose end raises the IRQ while enabled.
class Smb3Bootleg106 final : public KaiserIrqBoard<Smb3Bootleg106> {
 public:
  std::uint16_t counter = 0;
  bool enabled = false;

  Smb3Bootleg106() = default;
  Smb3Bootleg106(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, counter, enabled, irq_line);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  std::uint64_t clocks_before_irq_change() const override;
};

// Mapper 303: a 16 KiB bank chosen through an address latch, and a 16-bit
// down-counter with reload, one-shot or repeating, acknowledged by reading
// its status at $4030.
class Kaiser303 final : public KaiserIrqBoard<Kaiser303> {
 public:
  std::uint64_t latched = 0;
  std::uint16_t reload = 0;
  std::uint16_t counter = 0;
  bool timer_enabled = false;
  bool timer_repeat = false;

  Kaiser303() = default;
  Kaiser303(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, latched, reload, counter, timer_enabled, timer_repeat, irq_line);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  std::uint64_t clocks_before_irq_change() const override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 526: 8 KiB PRG and 1 KiB CHR bank registers and a free-running
// 13-bit counter whose bit 12 is the IRQ line.
class Board526 final : public KaiserIrqBoard<Board526> {
 public:
  std::uint16_t counter = 0;

  Board526() = default;
  Board526(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, counter, irq_line);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  std::uint64_t clocks_before_irq_change() const override;
};

// ---- boards without IRQ ----

// Mapper 103: 8 KiB of RAM at $6000 and 8 KiB more over $B800-$D7FF, both
// replaced by ROM for reads in ROM mode (writes always reach the RAM).
class DokiDoki103 final : public KaiserBoard<DokiDoki103> {
 public:
  Bytes low_ram = Bytes(8192, 0);
  Bytes high_ram = Bytes(8192, 0);
  bool rom_only = false;
  std::uint64_t bank6000 = 0;

  DokiDoki103() = default;
  DokiDoki103(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, low_ram, high_ram, rom_only, bank6000);
  }
  Status validate() const;
  void keep_unsaved(const DokiDoki103&) { refill_copies(); }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return answer(addr, rom_only); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // $6000 shows the RAM or the ROM bank; in RAM mode $A000-$DFFF are
  // copies of the RAM over the ROM, kept up to date in both modes.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;

 private:
  std::optional<std::uint16_t> answer(std::uint16_t addr, bool rom_mode) const;
  void refill_copies();
  WindowCopies<2> ram_mode_{0xA000, 0xC000};
};

// Mapper 120: a fixed 32 KiB at $8000 and a switchable ROM bank at $6000.
class Lh15 final : public KaiserBoard<Lh15> {
 public:
  std::uint64_t bank6000 = 0;

  Lh15() = default;
  Lh15(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, bank6000);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 125: a ROM bank at $6000 chosen by writes there, and 8 KiB of RAM
// at $C000-$DFFF.
class Whirlwind125 final : public KaiserBoard<Whirlwind125> {
 public:
  Bytes ram = Bytes(8192, 0);
  std::uint64_t bank6000 = 0;

  Whirlwind125() = default;
  Whirlwind125(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, ram, bank6000);
  }
  Status validate() const;

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 302 (KS-7057): eight 2 KiB PRG banks over $6000-$9FFF, each set
// one nibble at a time.
class Ks7057 final : public KaiserBoard<Ks7057> {
 public:
  std::array<std::uint8_t, 8> small{};

  Ks7057() = default;
  Ks7057(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, small);
  }
  void keep_unsaved(const Ks7057&) { refill(0x6000, 0x9FFF); }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return answer(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // $6000-$9FFF, in 2 KiB banks, are copies.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;

 private:
  std::optional<std::uint16_t> answer(std::uint16_t addr) const;
  void refill(std::uint16_t first, std::uint16_t last);
  WindowCopies<2> copies_{0x6000, 0x8000};
};

// Mapper 304 (09-034A): a ROM bank at $6000 set by one register, and a
// protection range that reads $FF.
class Board09034A final : public KaiserBoard<Board09034A> {
 public:
  std::uint64_t bank6000 = 4;

  Board09034A() = default;
  Board09034A(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, bank6000);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 305: the 32 KiB at $8000 with its 2 KiB pages in reverse order,
// and four switchable 2 KiB banks at $6000-$7FFF.
class Board305 final : public KaiserBoard<Board305> {
 public:
  std::array<std::uint64_t, 4> banks2k{};

  Board305() = default;
  Board305(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, banks2k);
  }
  void keep_unsaved(const Board305&) { refill(0x6000, 0xFFFF); }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return answer(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // Every window, in 2 KiB pieces, is a copy.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;

 private:
  std::optional<std::uint16_t> answer(std::uint16_t addr) const;
  void refill(std::uint16_t first, std::uint16_t last);
  WindowCopies<5> copies_{0x6000, 0x8000, 0xA000, 0xC000, 0xE000};
};

// Mapper 306: the ROM bank at $6000 taken from the address lines of a
// write, the value ignored.
class Kaiser306 final : public KaiserBoard<Kaiser306> {
 public:
  std::uint64_t bank6000 = 8;

  Kaiser306() = default;
  Kaiser306(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, bank6000);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 307: 8 KiB of RAM split over $6000 and $B000, fixed ROM pieces at
// $7000 and $A000, two switchable banks and a CIRAM page per nametable.
class Kaiser307 final : public KaiserBoard<Kaiser307> {
 public:
  Bytes ram = Bytes(8192, 0);
  std::uint8_t select = 0;
  std::array<std::uint8_t, 4> pages{};

  Kaiser307() = default;
  Kaiser307(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, ram, select, pages);
  }
  Status validate() const;
  void keep_unsaved(const Kaiser307&) { refill(0x6000, 0xBFFF); }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return answer(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // $6000 and $A000, each half RAM and half fixed ROM, are copies.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override { return pages[(addr >> 10) & 3]; }

 private:
  std::optional<std::uint16_t> answer(std::uint16_t addr) const;
  void refill(std::uint16_t first, std::uint16_t last);
  WindowCopies<2> copies_{0x6000, 0xA000};
};

// Mapper 309: one switchable 8 KiB bank at $8000 and switchable mirroring.
class Board309 final : public KaiserBoard<Board309> {
 public:
  Board309() = default;
  Board309(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 312: a 16 KiB bank at $8000 chosen by writes to $6000-$7FFF,
// mirroring by writes above $8000.
class Board312 final : public KaiserBoard<Board312> {
 public:
  Board312() = default;
  Board312(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 326: three 8 KiB PRG banks, eight 1 KiB CHR banks and a CIRAM page
// per nametable.
class Board326 final : public KaiserBoard<Board326> {
 public:
  std::array<std::uint8_t, 4> pages{0, 0, 1, 1};

  Board326() = default;
  Board326(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, pages);
  }
  Status validate() const;

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override { return pages[(addr >> 10) & 3]; }
};

// Mapper 346: two 32 KiB banks, each chosen by a write to one exact address.
class Board346 final : public KaiserBoard<Board346> {
 public:
  Board346() = default;
  Board346(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 521: a 16 KiB bank at $8000 and a fixed 16 KiB at $C000 kept as a
// signed byte offset (the PRG length added once when it is negative).
class Board521 final : public KaiserBoard<Board521> {
 public:
  std::int64_t last = 0;

  Board521() = default;
  Board521(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, last);
  }
  Status validate() const;

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 522: 8 KiB of RAM at $C000-$DFFF, the second-last ROM bank at
// $6000 and two switchable banks at $8000 and $A000.
class Kaiser522 final : public KaiserBoard<Kaiser522> {
 public:
  Bytes ram = Bytes(8192, 0);
  std::uint8_t select = 0;
  std::int64_t second_last = 0;

  Kaiser522() = default;
  Kaiser522(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, ram, select, second_last);
  }
  Status validate() const;

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 525: a 16 KiB bank at $8000, the last 16 KiB fixed, eight 1 KiB
// CHR banks at $B000-$B007 and switchable mirroring.
class Board525 final : public KaiserBoard<Board525> {
 public:
  Board525() = default;
  Board525(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

namespace kaiser {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {40, 42, 43, 50, 56, 103, 106, 120, 125, 142, 302, 303, 304, 305, 306,
                                             307, 309, 312, 326, 346, 521, 522, 525, 526};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace kaiser

}  // namespace tessaron
