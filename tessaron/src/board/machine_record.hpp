#pragma once
// The saved records of the machine: `CpuFields`, the 6502's registers and
// the interrupt state that decides its next step, and `BoardFields`, the
// rest of the console (work RAM, bus latches, interrupt lines and the
// nested records of the PPU, the sound unit, the output filters, the board
// and the devices).

#include <array>
#include <cstdint>
#include <optional>

#include "common/types.hpp"
#include "dispatch/cpu.hpp"

namespace tessaron {

// The CPU at an instruction boundary. The poll latch is stored in a compact
// form: its bits where they differ from the live lines, and its hold bit.
struct CpuFields {
  std::uint8_t a = 0, x = 0, y = 0, s = 0;
  std::uint16_t pc = 0;
  std::uint8_t p = 0x24;
  bool jammed = false;
  bool reset_pending = false;
  bool irq_line = false;     // live lines bit 0
  bool nmi_pending = false;  // live lines bit 1
  std::optional<bool> delayed_i;
  std::optional<bool> latched_irq;
  std::optional<bool> latched_nmi;
  bool latch_hold = false;

  static CpuFields of(const cpu6502::Cpu& cpu);
  // Sets the registers and rebuilds the interrupt state; the per-cycle
  // values (line snapshot, DMA poll records, extra cycles) are cleared.
  // Refuses a status byte the register cannot hold and then changes nothing.
  Status apply_to(cpu6502::Cpu& cpu) const;

  template <class A>
  void fields(A& f) {
    f(a, x, y, s, pc, p, jammed, reset_pending, irq_line, nmi_pending, delayed_i, latched_irq, latched_nmi,
      latch_hold);
  }
  bool operator==(const CpuFields&) const = default;
};

inline constexpr const char* kBadStatusText = "p must have bit 5 set and B (bit 4) clear";

// The machine's record. The nested records are byte strings holding each
// part's complete encoding; here they are views of bytes that live
// elsewhere (the parts' own encodings when saving, the decoded input when
// loading).
struct BoardFields {
  std::array<std::uint8_t, 2048> ram{};
  ByteView ppu, apu, analogue, cart;
  std::array<ByteView, 2> pads;
  std::optional<ByteView> expansion;
  bool microphone = false;
  Time t = 0;
  std::uint8_t data_bus = 0;
  std::uint8_t internal_bus = 0;
  bool undriven = false;
  std::int32_t pad_oe = -1;  // written as 0xFFFFFFFF for none
  std::optional<std::uint8_t> oam_dma_page;
  bool opcode_read = false;
  std::optional<std::uint8_t> strobe;
  bool irq = false;
  bool nmi = false;

  template <class A>
  void fields(A& f) {
    f(ram, ppu, apu, analogue, cart, pads, expansion, microphone, t, data_bus, internal_bus, undriven, pad_oe,
      oam_dma_page, opcode_read, strobe, irq, nmi);
  }
};

}  // namespace tessaron
