#pragma once
// Unlicensed boards without a family of their own: multicarts with outer
// and inner bank registers (41, 46, 104, 167, 487), the Camerica boards (71,
// 232), the Action 52 board (228), the exercise-bike board with an IRQ
// counter and protected CHR-RAM (168), and single-latch boards of the Color
// Dreams kind (11, 38, 79, 113, 144, 216).

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"
#include "cartridge/discrete.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

namespace unlicensed {

// How these boards see the PPU, stated once for the family: nothing on them
// looks at the PPU (mapper 168's counter runs on the CPU clock), and their
// reads of their own (fixed answers, a missing chip) change nothing.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace unlicensed

// Mapper 11: one latch at $8000-$FFFF, a 32 KiB PRG bank and an 8 KiB CHR
// bank; bus conflicts on submapper 2.
class Board11 final : public BusConflictBoard<Board11, unlicensed::kCoupling> {
 public:
  Board11() = default;
  Board11(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 144: the mapper-11 latch, but the ROM alone drives data bit 0
// during the write. The bus-conflict flag is kept in the record only.
class Board144 final : public BusConflictBoard<Board144, unlicensed::kCoupling> {
 public:
  Board144() = default;
  Board144(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 38: the latch at $7000-$7FFF; no PRG-RAM.
class Board38 final : public BankedRecordBoard<Board38, unlicensed::kCoupling> {
 public:
  Board38() = default;
  Board38(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mappers 79 and 113: the latch at $4100 (A8 set in $4100-$5FFF).
class Board79 final : public BankedHolder<Board79, unlicensed::kCoupling> {
 public:
  bool mapper113 = false;  // wider banks and a mirroring bit

  Board79() = default;
  Board79(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, mapper113);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 216: banks from the address of a $8000-$FFFF write, and fixed
// answers at $5000 and $6000.
class Board216 final : public BankedRecordBoard<Board216, unlicensed::kCoupling> {
 public:
  Board216() = default;
  Board216(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 41: the outer register is the address of a $6000-$67FF write; the
// inner CHR bits are latched at $8000-$FFFF only while it allows.
class Caltron41 final : public BankedHolder<Caltron41, unlicensed::kCoupling> {
 public:
  std::uint16_t outer = 0;
  std::uint8_t inner = 0;

  Caltron41() = default;
  Caltron41(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, outer, inner);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;

 private:
  void power_on();
  void sync();
};

// Mapper 46: an outer register at $6000-$7FFF and an inner one at
// $8000-$FFFF.
class RumbleStation46 final : public BankedHolder<RumbleStation46, unlicensed::kCoupling> {
 public:
  std::uint8_t outer = 0;
  std::uint8_t inner = 0;

  RumbleStation46() = default;
  RumbleStation46(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, outer, inner);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;

 private:
  void sync();
};

// Mappers 71 and 232: a 16 KiB bank at $8000 with the last bank fixed at
// $C000; mapper 232 picks a 64 KiB block first.
class Camerica final : public BankedHolder<Camerica, unlicensed::kCoupling> {
 public:
  bool quattro = false;  // mapper 232
  bool aladdin = false;  // mapper 232 submapper 1: block bits swapped
  std::uint8_t outer = 0;
  std::uint8_t inner = 0;

  Camerica() = default;
  Camerica(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, quattro, aladdin, outer, inner);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 104: a self-locking 256 KiB outer bank and a 16 KiB inner bank.
class Pegasus104 final : public BankedHolder<Pegasus104, unlicensed::kCoupling> {
 public:
  std::uint8_t outer = 0;
  std::uint8_t inner = 0;

  Pegasus104() = default;
  Pegasus104(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, outer, inner);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 167: four registers whose XORed bits form the 16 KiB bank.
class Board167 final : public BankedHolder<Board167, unlicensed::kCoupling> {
 public:
  std::array<std::uint8_t, 4> regs{};

  Board167() = default;
  Board167(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, regs);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 168: 64 KiB of CHR-RAM whose battery-backed upper half stays
// unreachable until the game lifts the protection, and a free-running
// CPU-cycle counter whose bit 10 is the IRQ line, run in spans counted at
// once.
class Racermate final : public BankedHolder<Racermate, unlicensed::kCoupling> {
 public:
  bool held = false;
  bool chr_protected = true;
  std::uint16_t counter = 0;
  bool irq_line = false;

  Racermate() = default;
  Racermate(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, held, chr_protected, counter, irq_line);
  }

  bool wants_cpu_clock() const override { return true; }
  bool clocks_in_spans() const override { return true; }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time t) override;
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override;
  bool irq() const override { return irq_line; }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<ByteView> battery_data() override;
  void set_battery_ram(ByteView bytes) override;
  bool load_battery(ByteView bytes) override;

 private:
  // Whether a pattern-table access is cut off by the protection.
  bool hidden(std::uint16_t addr) const { return chr_protected && b.chr_offsets[(addr >> 10) & 7] >= 0x8000; }
};

// Mapper 228: banks decoded from the address of a $8000-$FFFF write; on a
// 1.5 MiB board chip 2 is missing and reads as open bus.
class Action52 final : public BankedHolder<Action52, unlicensed::kCoupling> {
 public:
  bool three_chips = false;
  bool open_bus = false;

  Action52() = default;
  Action52(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, three_chips, open_bus);
  }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // The core's windows, but no ROM window while the missing chip is selected.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 487: an outer register at $4180 and an inner one at $4100 or, once
// the outer register says so, at $8000-$FFFF.
class Nina08 final : public BankedHolder<Nina08, unlicensed::kCoupling> {
 public:
  std::uint8_t outer = 0;
  std::uint8_t inner_prg = 0;
  std::uint8_t inner_chr = 0;

  Nina08() = default;
  Nina08(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, outer, inner_prg, inner_chr);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

 private:
  void sync();
};

namespace unlicensed {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {11, 38, 41, 46, 71, 79, 104, 113, 144, 167, 168, 216, 228, 232, 487};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace unlicensed

}  // namespace tessaron
