#pragma once
// How the machine runs a bus cycle. Included where a BasicMachine is
// instantiated (board/machine.cpp for the real console, and tests).

#include <type_traits>

#include "board/basic_machine.hpp"
#include "ppu/sync.hpp"

namespace tessaron {

template <class PpuT, class PortsT>
BasicMachine<PpuT, PortsT>::BasicMachine(const ConsoleModel& m, BoardPtr b)
    : model(m),
      ppu(m.timing, b ? std::move(b) : BoardPtr(std::make_unique<EmptyBoard>()), m.open_bus_decay_seconds),
      analogue(AnalogueStage::for_model(m)),
      apu(Apu::for_model(m)),
      ports(PortsT::standard()),
      cpu_cycle_ticks(m.timing.cpu_divider),
      ppu_access_offset(static_cast<std::int64_t>(m.timing.register_point) -
                        static_cast<std::int64_t>(m.timing.cpu_divider)) {
  Board& cart = board();
  board_snoops_reads = cart.snoops_reads();
  board_wants_read_values = cart.wants_read_values();
  board_wants_cpu_clock = cart.wants_cpu_clock();
  board_clocks_in_spans = cart.clocks_in_spans();
  plain_reads_ = cart.plain_cpu_reads();
  sync_before_board_reads_ = (!plain_reads_ || board_wants_read_values) && cart.cpu_reads_change_ppu();
  // Snooped reads below $4020 are made without a catch-up.
  coupling_ = board_snoops_reads && cart.cpu_reads_change_ppu() ? PpuCoupling::Always : cart.ppu_coupling();
  expansion_audio = model.expansion_audio && cart.has_expansion_audio();
  if (expansion_audio) cart.enable_expansion_audio();

  ppu.palette = model.palette_power_on;
  ppu.status = static_cast<std::uint8_t>(model.ppu_status_power_on & 0xE0);
  ppu.time = model.ppu_time_power_on;
  ppu.dot = model.ppu_dot_power_on;

  refresh_ppu_deadline();

  ram.fill(model.ram_fill);
  port_open_bus = {static_cast<std::uint8_t>(model.port1_float_bits | 0xE0),
                   static_cast<std::uint8_t>(model.port2_float_bits | 0xE0)};
  has_microphone = model.has_microphone;
  each_read_clocks_port = model.each_read_clocks_port;
  dma_on_opcode_only = model.dma_on_opcode_only;

  cpu.power_on(model.power_on_a, model.power_on_x, model.power_on_y);
  cpu.ane_constant = model.ane_constant;
  cpu.lxa_constant = model.lxa_constant;
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::refresh_ppu_deadline() {
  lazy_ = false;
  ppu_deadline = kAlwaysDue;
  if constexpr (std::is_same_v<PpuT, tessaron::Ppu>) {
    if (!lazy_ppu_enabled || coupling_ == PpuCoupling::Always) return;
    lazy_ = true;
    Time s = std::min(ppu_sync::next_nmi_or_frame(ppu), ppu_sync::next_event(ppu));
    if (coupling_ == PpuCoupling::A12Rise) {
      const std::uint32_t rises = board().a12_rises_before_irq();
      if (rises == Board::kAnyPpuFetch) {
        ppu_deadline = kAlwaysDue;  // every cycle catches up and asks again
        return;
      }
      if (rises) s = std::min(s, ppu_sync::next_a12_rise(ppu, rises));
    }
    ppu_deadline = s;
  }
}

// The parts of a bus cycle (clock and APU, decode, interrupt lines) are
// built into each access: a call apiece costs more than most of them do.
template <class PpuT, class PortsT>
inline Time BasicMachine<PpuT, PortsT>::tick(std::uint16_t addr, bool is_read) {
  t += static_cast<Time>(cpu_cycle_ticks);
  if (expansion_audio) apu.expansion = board().audio_sample();
  apu.step();
  if (apu.put && strobe) [[unlikely]] deliver_strobe();
  if (pad_oe >= 0) [[unlikely]] deliver_read_notice(addr, is_read);
  return t;
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::deliver_strobe() {
  sync_ppu();  // the devices see the PPU as of the last cycle
  const std::uint8_t latch = *strobe;
  strobe.reset();
  for (auto& pad : ports.pads) pad->write((latch & 1) != 0, ppu);
  if (ports.expansion) ports.expansion->write(latch, ppu);
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::deliver_read_notice(std::uint16_t addr, bool is_read) {
  const unsigned port = static_cast<unsigned>(pad_oe);
  // Without the flag, a run of reads of one port register clocks the device once, after the run.
  const bool same_port_read = is_read && addr == 0x4016 + port;
  if (!same_port_read || each_read_clocks_port) {
    sync_ppu();
    ports.pads[port]->after_read(ppu);
    if (ports.expansion) ports.expansion->after_read(port, ppu);
    pad_oe = -1;
  }
}

template <class PpuT, class PortsT>
std::uint8_t BasicMachine<PpuT, PortsT>::read_port(unsigned port, std::uint8_t open_bus) {
  sync_ppu();  // devices such as light guns sense the picture up to now
  pad_oe = static_cast<std::int32_t>(port);
  std::uint8_t v = ports.pads[port]->read(ppu);
  if (ports.expansion) v |= ports.expansion->read(port, ppu);
  v |= static_cast<std::uint8_t>(open_bus & port_open_bus[port]);
  if (port == 0 && microphone && has_microphone) v |= 0x04;
  return v;
}

template <class PpuT, class PortsT>
inline std::uint8_t BasicMachine<PpuT, PortsT>::read_decode(std::uint16_t addr, Time time) {
  if ((addr & 0xE000) == 0x2000) [[unlikely]] return read_ppu_register(addr, time);
  owe_ppu(time);
  if (addr >= 0x4020) {
    // A read the board answers itself may change what the PPU fetches.
    if (lazy_ && sync_before_board_reads_) [[unlikely]] sync_ppu();
    const auto w = plain_reads_ ? plain_reads_->cpu_read(addr) : board().cpu_read(addr, time);
    std::uint8_t v;
    if (!w) {
      v = data_bus;
      undriven = true;
    } else {
      // The high byte names the bits the cartridge leaves floating.
      v = static_cast<std::uint8_t>((*w & 0xFF) | (data_bus & (*w >> 8)));
      data_bus = v;
    }
    if (board_wants_read_values) board().observe_read(addr, v, time);
    return v;
  }
  if (board_snoops_reads) (void)board().cpu_read(addr, time);
  if (addr < 0x2000) {
    data_bus = ram[addr & 0x7FF];
    return data_bus;
  }
  return read_io(addr);
}

template <class PpuT, class PortsT>
std::uint8_t BasicMachine<PpuT, PortsT>::read_ppu_register(std::uint16_t addr, Time time) {
  const unsigned reg = addr & 7;
  quick_windows_stale_ = true;  // the PPU may read through the board
  sync_ppu();
  ppu.run_until(time + ppu_access_offset);
  std::uint8_t v = ppu.read_register(reg);
  ppu_due = time;
  sync_ppu();
  // Sprite overflow and sprite-0 hit are seen as of the cycle's end.
  if (reg == 2) v = static_cast<std::uint8_t>((v & ~0x60) | (ppu.status & 0x60));
  if (board_snoops_reads) (void)board().cpu_read(addr, time);
  data_bus = v;
  return v;
}

template <class PpuT, class PortsT>
std::uint8_t BasicMachine<PpuT, PortsT>::read_io(std::uint16_t addr) {
  if (addr == 0x4015) {
    // The status byte travels on the CPU's internal bus only.
    return apu.read_status(internal_bus);
  }
  if (addr == 0x4016 || addr == 0x4017) {
    data_bus = read_port(addr - 0x4016u, data_bus);
    return data_bus;
  }
  return data_bus;
}

template <class PpuT, class PortsT>
std::uint8_t BasicMachine<PpuT, PortsT>::dma_read(std::uint16_t dma_addr, std::uint16_t cpu_addr, Time time) {
  const bool dma_on_registers = (dma_addr & 0xFFE0) == 0x4000;
  const bool halted_on_registers = (cpu_addr & 0xFFE0) == 0x4000;
  undriven = dma_on_registers;
  std::uint8_t v;
  if (dma_on_registers) {
    // The DMA unit cannot reach the 2A03's own registers: the bus floats.
    v = data_bus;
    if (!halted_on_registers) owe_ppu(time);
  } else {
    v = read_decode(dma_addr, time);
  }
  if (!halted_on_registers) return v;

  // While the CPU is halted on $4000-$401F the register decoder is enabled
  // and sees the low five bits of the DMA address.
  const unsigned reg = dma_addr & 0x1F;
  if (reg == 0x16 || reg == 0x17) {
    ppu_due = time;
    const std::uint8_t c = read_port(reg - 0x16u, v);
    data_bus = c;
    return undriven ? c : v;
  }
  if (reg == 0x15) return apu.read_status(v);
  return v;
}

template <class PpuT, class PortsT>
inline void BasicMachine<PpuT, PortsT>::poll_interrupts(cpu6502::InterruptState& state) {
  Board& cart = board();
  if (board_wants_cpu_clock) cart.cpu_clock(t);
  const bool irq_level = apu.irq || cart.irq();
  if (irq_level != irq) [[unlikely]] {
    irq = irq_level;
    state.set_irq(irq_level);
  }
  const bool nmi_level = ppu.nmi;
  if (nmi_level != nmi) [[unlikely]] {
    nmi = nmi_level;
    if (nmi_level) state.raise_nmi();
  }
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::stall_cycle(std::uint16_t addr, cpu6502::InterruptState& state) {
  tick(addr, true);
  internal_bus = read_decode(addr, t);
  poll_interrupts(state);
  state.advance_dma_poll();
}

template <class PpuT, class PortsT>
std::uint8_t BasicMachine<PpuT, PortsT>::dma_fetch(std::uint16_t dma_addr, std::uint16_t cpu_addr) {
  tick(dma_bus_address(dma_addr, cpu_addr), true);
  return dma_read(dma_addr, cpu_addr, t);
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::run_dma(std::uint16_t addr, cpu6502::InterruptState& state) {
  const bool dmc_seen = apu.dmc_request;
  const std::optional<std::uint8_t> oam = oam_dma_page;
  oam_dma_page.reset();
  unsigned i = oam ? 0 : 256;

  stall_cycle(addr, state);  // the halt cycle
  bool dmc_wanted = dmc_seen || apu.dmc_request;
  unsigned dmc_age = dmc_seen ? 1 : 0;
  bool holding = false;  // an OAM byte read, not yet written
  std::uint8_t held = 0;

  while (i < 256 || holding || dmc_wanted) {
    // Reads happen on APU cycles (put set when the cycle begins), writes between them.
    if (apu.put) {
      if (dmc_wanted && dmc_age >= 2) {
        const std::uint8_t b = dma_fetch(apu.dmc.address, addr);
        apu.dmc_fetch(b);
        poll_interrupts(state);
        dmc_wanted = false;
      } else if (i < 256 && !holding) {
        held = dma_fetch(static_cast<std::uint16_t>((*oam << 8) | i), addr);
        holding = true;
        poll_interrupts(state);
        ++i;
      } else {
        tick(addr, true);
        internal_bus = read_decode(addr, t);
        poll_interrupts(state);
      }
    } else if (holding) {
      tick(0x2004, false);
      const std::uint8_t previous = data_bus;
      data_bus = held;
      sync_ppu();
      ppu.run_until(t + ppu_access_offset);
      ppu.write_register(4, held, false, previous, 0);
      ppu_due = t;
      sync_ppu();
      board().cpu_write(0x2004, held, t);
      quick_windows_stale_ = true;
      poll_interrupts(state);
      holding = false;
    } else {
      tick(addr, true);
      internal_bus = read_decode(addr, t);
      poll_interrupts(state);
    }
    state.advance_dma_poll();
    if (dmc_wanted)
      ++dmc_age;
    else if (apu.dmc_request)
      dmc_age = 0;
    if (apu.dmc_request) dmc_wanted = true;
  }
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::settle_quick_cycles() {
  const std::int64_t n = quick_granted_ - quick_left_;
  quick_granted_ = quick_left_;
  t += n * static_cast<Time>(cpu_cycle_ticks);
  ppu_due = t;
  if (board_spans_) {
    run_board_span(static_cast<std::uint32_t>(n));
  } else {
    apu.run_quiet(static_cast<std::uint32_t>(n));
  }
}

// Each cycle's APU average takes the board's sample as the cycle began (the
// one after the cycle before), as tick hands it over on a full cycle.
template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::run_board_span(std::uint32_t n) {
  board_span_cycles += n;
  Board& cart = board();
  if (!expansion_audio) {
    cart.run_cycles(n, nullptr);
    apu.run_quiet(n);
    return;
  }
  SpanMix mix(apu, n);
  cart.run_cycles(n, &mix);
  mix.finish();
}

// `n` full cycles in which only the APU and the board do something: the
// board runs in spans over the APU's quiet cycles, and each other cycle is
// as tick and poll_interrupts make it (the board's sample as the cycle
// begins, the APU's step, the board's clock).
template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::run_board_cycles(std::uint32_t n) {
  Board& cart = board();
  while (n != 0) {
    const std::uint32_t q = std::min(apu.quiet_run(), n);
    if (q != 0) {
      run_board_span(q);
      n -= q;
    } else {
      if (expansion_audio) apu.expansion = cart.audio_sample();
      apu.step();
      cart.run_cycles(1, nullptr);
      --n;
    }
  }
}

template <class PpuT, class PortsT>
std::int64_t BasicMachine<PpuT, PortsT>::bounded_cycles(std::int64_t n) {
  if (ppu_deadline <= t) return 0;
  // A board in spans: none of its clocks in them may move its IRQ line.
  if (board_spans_)
    n = static_cast<std::int64_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(n), board().clocks_before_irq_change()));
  // Every cycle ends no later than the PPU's deadline (a division only when it comes first).
  const Time ticks = static_cast<Time>(cpu_cycle_ticks);
  if (ppu_deadline - t < n * ticks) n = (ppu_deadline - t) / ticks;
  return n;
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::refresh_quick_bound(const cpu6502::InterruptState& state) {
  // What stays fixed for a run is in quick_possible_ (begin_run).
  quick_left_ = quick_granted_ = 0;
  if (apu.dmc_abort || apu.dmc_request || oam_dma_page || pad_oe >= 0 || strobe) return;
  // A read after a DMA stall clears the stall flag the CPU sees.
  if (state.dma_halted) return;
  // Lines that would change at the next sampling leave it to a full cycle.
  if (irq != (apu.irq || board().irq()) || nmi != ppu.nmi) return;
  if (ppu_deadline <= t) return;
  const std::int64_t n = bounded_cycles(apu.quiet_run());
  if (n == 0) return;
  if (quick_windows_stale_ || ppu.time != quick_windows_ppu_time_) [[unlikely]] {
    refresh_quick_windows();
    quick_windows_stale_ = false;
    quick_windows_ppu_time_ = ppu.time;
  }
  quick_left_ = quick_granted_ = n;
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::refresh_quick_windows() {
  quick_windows_[0] = {ram.data(), 0x7FF};
  const std::span<QuickWindow, 5> board_windows(quick_windows_.data() + 3, 5);
  if (plain_reads_) {
    plain_reads_->cpu_read_windows(board_windows);
  } else {
    board().direct_read_windows(board_windows);
  }
  watched_window_ = {};
  if (fds_auto) {
    const std::size_t k = FdsAuto::kCheckDiskEntry >> 13;
    watched_window_ = quick_windows_[k];
    quick_windows_[k] = {};
  }
}

template <class PpuT, class PortsT>
std::uint8_t BasicMachine<PpuT, PortsT>::read_outside_windows(std::uint16_t addr, cpu6502::InterruptState& state) {
  // The disk changer's watched window: the short way but for the entry point.
  if (watched_window_.bytes != nullptr && (addr & 0xE000) == (FdsAuto::kCheckDiskEntry & 0xE000) &&
      addr != FdsAuto::kCheckDiskEntry && quick_left_ > 0) {
    --quick_left_;
    opcode_read = false;
    const std::uint8_t v = watched_window_.bytes[addr & watched_window_.mask];
    data_bus = internal_bus = v;
    return v;
  }
  return read_cycle(addr, state);
}

template <class PpuT, class PortsT>
std::uint8_t BasicMachine<PpuT, PortsT>::read_cycle(std::uint16_t addr, cpu6502::InterruptState& state) {
  settle_quick();
  if (apu.dmc_abort || apu.dmc_request || oam_dma_page) [[unlikely]] {
    dma_before_read(addr, state);
  } else {
    state.dma_halted = false;
    opcode_read = false;
  }
  tick(addr, true);
  const std::uint8_t v = read_decode(addr, t);
  internal_bus = v;
  poll_interrupts(state);
  if (fds_auto) [[unlikely]] {
    // The frame count needs no catch-up: the PPU's deadline never passes
    // the dot that steps it.
    fds_auto->on_bus_access(board(), ram, ppu.frame, false, addr, v);
  }
  refresh_quick(state);
  return v;
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::dma_before_read(std::uint16_t addr, cpu6502::InterruptState& state) {
  bool stalled = false;
  if (apu.dmc_abort) {
    apu.dmc_abort = false;
    state.advance_dma_poll();
    stall_cycle(addr, state);
    stalled = true;
  }
  if ((oam_dma_page || apu.dmc_request) && (!dma_on_opcode_only || opcode_read)) {
    if (!stalled) state.advance_dma_poll();
    run_dma(addr, state);
    stalled = true;
  }
  state.dma_halted = stalled;
  opcode_read = false;
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::cpu_write(std::uint16_t addr, std::uint8_t value, cpu6502::InterruptState& state) {
  settle_quick();
  quick_windows_stale_ = true;  // the board sees every write
  apu.dmc_abort = false;  // a write cycle cannot host the extra stall
  tick(addr, false);
  const std::uint8_t previous = data_bus;
  data_bus = internal_bus = value;
  if ((addr & 0xE000) == 0x2000) [[unlikely]] {
    write_ppu_register(addr, value, previous);
  } else {
    owe_ppu(t);
    if (addr < 0x2000) ram[addr & 0x7FF] = value;
  }
  if ((addr & 0xFFE0) == 0x4000) [[unlikely]] write_io(addr, value);
  if (lazy_ && addr >= 0x4020) [[unlikely]] {
    // The write may switch the banks or the mirroring the PPU fetches
    // through, or the board's IRQ.
    if (ppu.time < ppu_due) ppu.run_until(ppu_due);
    board().cpu_write(addr, value, t);
    refresh_ppu_deadline();
  } else {
    board().cpu_write(addr, value, t);
  }
  poll_interrupts(state);
  if (fds_auto) [[unlikely]] {
    // The frame count needs no catch-up: the PPU's deadline never passes
    // the dot that steps it.
    fds_auto->on_bus_access(board(), ram, ppu.frame, true, addr, value);
  }
  refresh_quick(state);
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::write_ppu_register(std::uint16_t addr, std::uint8_t value, std::uint8_t previous) {
  const unsigned reg = addr & 7;
  quick_windows_stale_ = true;  // the PPU may write through the board
  Time at = t + ppu_access_offset;
  // An OAM address write reaches the NTSC PPU 8 ticks early.
  if (reg == 3 && !model.timing.oamaddr_write_on_time) at -= 8;
  sync_ppu();
  ppu.run_until(at);
  ppu.write_register(reg, value, true, previous, ppu.time - at);
  ppu_due = t;
  sync_ppu();
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::write_io(std::uint16_t addr, std::uint8_t value) {
  if (addr == 0x4014) {
    oam_dma_page = value;
  } else if (addr == 0x4016) {
    strobe = static_cast<std::uint8_t>(value & 7);
  } else if (addr <= 0x4013 || addr == 0x4015 || addr == 0x4017) {
    // $4018-$401F are not APU registers.
    apu.write_register(addr, value);
  }
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::run_frames(std::uint64_t n) {
  begin_run();
  const std::uint64_t target = ppu.frame + n;
  steps_left_ = std::numeric_limits<std::uint64_t>::max();
  cpu.run(*this, [this, target] {
    if (ppu.frame >= target) return false;
    before_step();
    return true;
  });
  end_run();
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::repeat_wait_loop() {
  const std::int64_t cycles = turn_mark_quick_ - quick_left_;
  const std::uint64_t steps = instructions - turn_mark_instructions_;
  const std::uint64_t most = steps_left_ / steps;
  // The turns the short way still allows.
  std::uint64_t turns = std::min(static_cast<std::uint64_t>(quick_left_ / cycles), most);
  quick_left_ -= static_cast<std::int64_t>(turns) * cycles;
  // Past them, the turns' cycles are full read cycles in which only the APU
  // and a board that runs in spans do something (any other board that sees
  // the clock or the reads, or mixes its own sound, would too; the disk
  // changer only looks at reads that never take the short way): whole turns
  // up to the first cycle in which the APU could move its IRQ line or ask
  // for DMA, the board could move its IRQ line, or the PPU must catch up.
  const bool apu_and_spans_only = board_spans_ || (!expansion_audio && !board_wants_cpu_clock && !board_snoops_reads);
  if (turns < most && apu_and_spans_only) {
    settle_quick();
    const Time ticks = static_cast<Time>(cpu_cycle_ticks);
    const std::int64_t n = ppu_deadline > t ? bounded_cycles(apu.unseen_run()) : 0;
    const std::uint64_t more = std::min(static_cast<std::uint64_t>(n / cycles), most - turns);
    if (more != 0) {
      const std::int64_t run = static_cast<std::int64_t>(more) * cycles;
      t += run * ticks;
      ppu_due = t;
      if (board_spans_) {
        run_board_cycles(static_cast<std::uint32_t>(run));
      } else {
        apu.run(static_cast<std::uint32_t>(run));
      }
      turns += more;
      refresh_quick(cpu.state);
    }
  }
  instructions += turns * steps;
  steps_left_ -= turns * steps;
  wait_loop_turns += turns;
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::reset() {
  sync_ppu();
  apu.reset();
  if (model.ppu_reset_with_console) ppu.soft_reset();
  board().reset(t);
  cpu.state.reset_pending = true;
  refresh_ppu_deadline();
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::set_sample_rate(std::uint64_t rate) {
  apu.set_sample_rate(rate);
  analogue = AnalogueStage::for_model(model, static_cast<double>(rate));
}

template <class PpuT, class PortsT>
void BasicMachine<PpuT, PortsT>::take_audio(std::vector<double>& out) {
  const std::size_t from = out.size();
  apu.take_samples(out);
  analogue.process_in_place(std::span<double>(out).subspan(from));
}

}  // namespace tessaron
