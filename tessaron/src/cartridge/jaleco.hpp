#pragma once
// Jaleco boards: SS88006 (mapper 18), JF-17 (72 and 92), the board of
// mapper 78, and the $6000-register boards of mappers 86 and 140. The sound
// chips some of these cartridges carry are not emulated: their registers
// are ignored.

#include <array>
#include <cstdint>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

namespace jaleco {

// How the Jaleco boards see the PPU, stated once for the family: mapper
// 18's counter runs on the CPU clock and nothing on them looks at the PPU.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace jaleco

// Mapper 18: bank numbers written a nibble at a time, switchable PRG-RAM
// and a CPU-cycle IRQ down-counter 16, 12, 8 or 4 bits wide.
class Ss88006 final : public BankedHolder<Ss88006, jaleco::kCoupling> {
 public:
  std::array<std::uint8_t, 3> prg_registers{};
  std::array<std::uint8_t, 8> chr_registers{};
  std::array<std::uint32_t, 4> reload{};  // one nibble each, lowest first
  std::uint32_t counter = 0;
  std::uint32_t mask = 0xFFFF;
  bool counting = false;
  bool irq_line = false;

  Ss88006() = default;
  Ss88006(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, prg_registers, chr_registers, reload, counter, mask, counting, irq_line);
  }

  // The counter width one of 4, 8, 12 or 16 bits.
  Status validate() const;

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  bool wants_cpu_clock() const override { return true; }
  // Only the masked low bits count down, wrapping inside the mask; the line
  // rises on every counted cycle that finds them at 0.
  void cpu_clock(Time) override {
    if (!counting) return;
    if ((counter & mask) == 0) irq_line = true;
    counter = (counter & ~mask) | ((counter - 1) & mask);
  }
  bool irq() const override { return irq_line; }
  // The counter runs in spans; the mask is one less than a power of two,
  // so a span wraps the masked bits as its cycles one by one do.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override {
    if (!counting) return;
    const std::uint32_t low = counter & mask;
    if (n > low) irq_line = true;
    counter = (counter & ~mask) | ((low - n) & mask);
  }
  // A raised line stays up until a write; a stopped counter raises none.
  std::uint64_t clocks_before_irq_change() const override {
    if (!counting || irq_line) return kIrqNeverChanges;
    return counter & mask;
  }
};

// Mappers 72 and 92: a latch (with bus conflicts) that switches the PRG
// bank on a rise of its bit 7 and the CHR bank on a rise of bit 6.
class Jf17 final : public BankedHolder<Jf17, jaleco::kCoupling> {
 public:
  bool fixed_first = false;  // mapper 92: the switched bank sits at $C000
  std::uint8_t latch = 0;

  Jf17() = default;
  Jf17(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, fixed_first, latch);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 78: one latch (with bus conflicts) for the 16 KiB PRG bank, the
// 8 KiB CHR bank and the mirroring, which is horizontal/vertical on some
// boards and one-screen on others.
class Jaleco78 final : public BankedHolder<Jaleco78, jaleco::kCoupling> {
 public:
  bool hv_mirroring = false;

  Jaleco78() = default;
  Jaleco78(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, hv_mirroring);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 86: a 32 KiB PRG and 8 KiB CHR register at $6000-$6FFF; the
// speech chip's register at $7000 is ignored.
class Jaleco86 final : public BankedRecordBoard<Jaleco86, jaleco::kCoupling> {
 public:
  Jaleco86() = default;
  Jaleco86(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 140: a 32 KiB PRG and 8 KiB CHR register at $6000-$7FFF.
class Jaleco140 final : public BankedRecordBoard<Jaleco140, jaleco::kCoupling> {
 public:
  Jaleco140() = default;
  Jaleco140(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

namespace jaleco {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {18, 72, 78, 86, 92, 140};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace jaleco

}  // namespace tessaron
