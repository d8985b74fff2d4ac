#pragma once
// The MMC1: four 5-bit registers loaded one bit per write through a serial
// port at $8000-$FFFF. One record type serves every board built on it; its
// `kind` chooses the variant: mapper 1 (plain), 155 (the MMC1A), 105 (the
// competition board with its timer and start-up lock), and three kinds
// other boards build: a multicart whose console reset moves to the next
// 128 KiB game, a clone with its PRG register bits rearranged, and the MMC1
// personality of a multi-chip board, which places its banks through that
// board's outer registers (`Host`).

#include <cstdint>

#include "cartridge/banked.hpp"
#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "cartridge/host.hpp"
#include "common/types.hpp"

namespace tessaron {

// The timer and lock of the mapper-105 board.
struct Mmc1Event {
  bool unlocked = false;     // CHR register 0 bit 4 went from 0 to 1 after saw_running
  bool saw_running = false;  // CHR register 0 bit 4 has been seen clear
  bool timer_held = false;   // CHR register 0 bit 4: timer held at 0, IRQ cleared
  std::uint32_t counter = 0;
  std::uint32_t target = 0x28000000;
  template <class A>
  void fields(A& a) {
    a(unlocked, saw_running, timer_held, counter, target);
  }
};

// The variant of an MMC1 board, with the payload of the variants that have
// one (only the payload of the current variant is in the record).
struct Mmc1Kind {
  enum Type : std::uint32_t { Plain, Mmc1a, Event, ResetMulticart, Huang116Remap, Host };
  Type type = Plain;
  Mmc1Event event;     // Event
  std::uint64_t game = 0;  // ResetMulticart: the 128 KiB block in use
  tessaron::Host host;     // Host

  template <class A>
  void fields(A& a) {
    a(state::variant(type, 6));
    if constexpr (std::is_same_v<A, state::Reader>) {
      if (!a.ok()) return;
    }
    if (type == Event) a(event);
    if (type == ResetMulticart) a(game);
    if (type == Host) a(host);
  }
};

class Mmc1 final : public BankedHolder<Mmc1> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  Mmc1Kind kind;
  bool fixed_32k = false;  // submapper 5: one fixed 32 KiB PRG bank
  std::uint32_t ram_bank_shift = 0;
  std::uint64_t ram_bank_mask = 0;
  bool snrom = false;  // PRG-RAM disabled while CHR register 0 bit 4 is set
  std::uint8_t shift = 0;
  std::uint8_t count = 0;
  Time last_write_t = -1;
  std::uint8_t control = 0x0C;
  std::uint8_t chr0 = 0;
  std::uint8_t chr1 = 0;
  std::uint8_t prg_bank = 0;
  bool irq_line = false;  // the IRQ line (the Event kind only)

  Mmc1() = default;
  // The board of `kind` at power-on: the wiring detected from the RAM and
  // CHR sizes, the banks laid out once.
  Mmc1(Cartridge cart, std::uint64_t cpu_cycle_ticks, Mmc1Kind kind);
  // The mapper-105 board.
  static Mmc1 new_event(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(b, kind, fixed_32k, ram_bank_shift, ram_bank_mask, snrom, shift, count, last_write_t, control, chr0, chr1,
      prg_bank, irq_line);
  }
  Status validate() const;

  // The layout of every window, mirroring and the PRG-RAM window.
  void sync_banks();

  bool wants_cpu_clock() const override { return kind.type == Mmc1Kind::Event; }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
  void cpu_clock(Time t) override;
  bool irq() const override { return irq_line; }
  // The Event kind's timer only counts, and runs in spans.
  bool clocks_in_spans() const override { return kind.type == Mmc1Kind::Event; }
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override;

 private:
  void event_step();
  // Whether CHR register 0 bit 4 picks the 256 KiB half of the PRG.
  bool chr0_picks_prg_half() const;
  // sync_banks, then for the Event kind CHR on 8 KiB bank 0.
  void relayout();
  void place_prg(unsigned window, std::uint64_t size_kib, std::uint64_t bank);
  void place_chr(unsigned window, std::uint64_t count, std::uint64_t bank);
};

namespace mmc1 {

// The MMC1 board of the record's mapper (1, 105 or 155).
Result<BoardPtr> make_board(Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace mmc1

}  // namespace tessaron
