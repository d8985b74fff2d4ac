#pragma once
// Latch boards with copy-protection registers (mappers 36, 132, 136, 147,
// 172, 173): a discrete bank latch fed by a small protection chip on the
// $4100 ports. Games load the chip's register, increment or invert it and
// read it back; a write to $8000-$FFFF copies the register to the chip's
// output, which selects the banks. Two chips exist, wired differently by
// each mapper: the TXC chip (36, 132, 173) and the JV001 (136, 147, 172).
//
// The chips' fields are bytes in a state and a loaded one may hold any
// value: the chip uses only the bits it has (the low bit of a flag, three
// or six bits of a register), so every use masks.

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"
#include "state/codec.hpp"

namespace tessaron {

// The TXC protection chip: a 3-bit register loaded from a staging value
// (inverted or not) or incremented.
struct TxcChip {
  std::uint8_t p = 0;  // 3 bits: the staging value
  std::uint8_t r = 0;  // 3 bits: the register
  std::uint8_t output = 0;
  std::uint8_t s = 0;          // 1 bit
  std::uint8_t increment = 0;  // 1 bit
  std::uint8_t invert = 0;     // 1 bit

  template <class A>
  void fields(A& a) {
    a(p, r, output, s, increment, invert);
  }
};

// The JV001 chip: a 6-bit register whose low nibble is loaded (inverted or
// not) or incremented.
struct Jv001 {
  std::uint8_t input = 0;      // 6 bits
  std::uint8_t register_ = 0;  // 6 bits
  std::uint8_t output = 0;
  std::uint8_t mode = 0;       // 1 bit: increment mode
  std::uint8_t invert = 0;     // 1 bit

  template <class A>
  void fields(A& a) {
    a(input, register_, output, mode, invert);
  }
};

// Which chip a board carries; saved as the kind index and that chip's fields.
struct ProtectionChip {
  enum Kind : std::uint32_t { Txc, Jv };
  Kind kind = Txc;
  TxcChip txc;
  Jv001 jv;

  template <class A>
  void fields(A& a) {
    a(state::variant(kind, 2));
    if constexpr (std::is_same_v<A, state::Reader>) {
      if (!a.ok()) return;
    }
    if (kind == Txc)
      a(txc);
    else
      a(jv);
  }
};

// Nothing on these boards looks at the PPU, and a read of the chip only
// shows its registers; above $6000 they read as their core does.
class ProtectedLatch final : public BankedHolder<ProtectedLatch, kCpuSideCoupling> {
 public:
  static constexpr bool kCoreReadsFrom6000 = true;
  // The mapper numbers this factory builds.
  static constexpr std::uint16_t kMappers[] = {36, 132, 136, 147, 172, 173};
  // Builds the board of one of kMappers; hands any other record back.
  static FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

  std::uint16_t board = 0;  // the mapper number: every wiring choice is made on it
  ProtectionChip chip;
  std::uint8_t chr_latch = 0;  // mapper 36: the CHR bank (4 bits)

  ProtectedLatch() = default;
  ProtectedLatch(Cartridge cart, std::uint64_t cpu_cycle_ticks, std::uint16_t mapper);
  template <class A>
  void fields(A& a) {
    a(b, board, chip, chr_latch);
  }
  Status validate() const;

  // The PRG and CHR banks from the chip's output (and mapper 36's latch).
  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

 private:
  void write_port(unsigned port, std::uint8_t value);
};

}  // namespace tessaron
