#pragma once
// A 64 KiB flat bus for CPU tests: counts cycles, records every access and
// drives the IRQ and NMI inputs on scripted cycles.

#include <array>
#include <cstdio>
#include <ostream>
#include <cstdint>
#include <limits>
#include <vector>

#include "dispatch/cpu.hpp"

namespace cputest {

struct Access {
  std::uint16_t addr;
  std::uint8_t value;
  bool write;
  bool operator==(const Access&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Access& a) {
  char text[24];
  std::snprintf(text, sizeof text, "%s($%04X, $%02X)", a.write ? "W" : "R", a.addr, a.value);
  return os << text;
}

inline Access R(std::uint16_t a, std::uint8_t v = 0) { return {a, v, false}; }
inline Access W(std::uint16_t a, std::uint8_t v) { return {a, v, true}; }

struct ScriptBus {
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  std::array<std::uint8_t, 65536> mem{};
  std::uint64_t cycle = 0;
  // The IRQ input is high after cycles irq_from .. irq_until - 1.
  std::uint64_t irq_from = kNever, irq_until = kNever;
  // The NMI input rises after this cycle.
  std::uint64_t nmi_at = kNever;
  // The read of this cycle is reported as delayed by a DMA stall.
  std::uint64_t halt_cycle = kNever;
  bool irq = false;
  bool tracing = false;
  std::vector<Access> trace;

  std::uint8_t cpu_read(std::uint16_t a, cpu6502::InterruptState& s) {
    ++cycle;
    s.dma_halted = cycle == halt_cycle;
    const std::uint8_t v = mem[a];
    if (tracing) trace.push_back({a, v, false});
    poll(s);
    return v;
  }
  void cpu_write(std::uint16_t a, std::uint8_t v, cpu6502::InterruptState& s) {
    ++cycle;
    mem[a] = v;
    if (tracing) trace.push_back({a, v, true});
    poll(s);
  }
  void poll(cpu6502::InterruptState& s) {
    const bool want = cycle >= irq_from && cycle < irq_until;
    if (want != irq) {
      irq = want;
      s.set_irq(want);
    }
    if (cycle == nmi_at) s.raise_nmi();
  }

  void load(std::uint16_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) mem[at++] = b;
  }
  void vectors(std::uint16_t nmi, std::uint16_t reset, std::uint16_t irq_vec) {
    load(0xFFFA, {std::uint8_t(nmi), std::uint8_t(nmi >> 8), std::uint8_t(reset), std::uint8_t(reset >> 8),
                  std::uint8_t(irq_vec), std::uint8_t(irq_vec >> 8)});
  }
};

}  // namespace cputest
