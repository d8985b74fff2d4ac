#pragma once
// The console around one cartridge board: the CPU's bus with its 2 KiB of
// work RAM, the master clock, the 2A03's OAM and DMC DMA unit, the IRQ and
// NMI lines, the controller-port strobe and read timing, the frame loop and
// the reset button.
//
// Every bus access of the 6502 core is one CPU cycle: the clock advances,
// the APU steps, the devices get their pending strobe or read notice, the
// PPU runs up to the access (PPU registers are reached at the model's point
// inside the cycle), the access is made, the board sees it and the
// interrupt lines are sampled.
//
// `BasicMachine` is generic over the picture processor and the device ports
// so that tests can put exact stand-ins there; `Machine` (board/machine.hpp)
// is the console with the real parts. A `PpuT` offers what `Ppu` offers the
// machine: construction from (ConsoleTiming, BoardPtr, decay seconds),
// `run_until`, `read_register`, `write_register`, `soft_reset` and the fields
// `cart`, `time`, `frame`, `status`, `nmi`, `palette`, `dot`. `PortsT` holds
// `pads` (two pointers to devices) and `expansion` (a pointer, may be
// empty), and `PortsT::standard()`.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "apu/apu.hpp"
#include "board/console_model.hpp"
#include "cartridge/banked.hpp"
#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"
#include "dispatch/cpu.hpp"
#include "fds_auto/fds_auto.hpp"

namespace tessaron {

template <class PpuT, class PortsT>
class BasicMachine {
 public:
  using Ppu = PpuT;
  using Ports = PortsT;

  // A console of `model` around `board`, at power-on: the first step runs
  // the CPU's reset sequence.
  BasicMachine(const ConsoleModel& model, BoardPtr board);

  // ---- the CPU's bus: each call is one CPU cycle (a read may first spend DMA cycles) ----
  // Built into the caller (defined below): the short way is a handful of instructions.
  [[gnu::always_inline]] inline std::uint8_t cpu_read(std::uint16_t addr, cpu6502::InterruptState& state);
  void cpu_write(std::uint16_t addr, std::uint8_t value, cpu6502::InterruptState& state);

  // The CPU's call at the end of a taken branch back within its page: the
  // turns of a wait loop may be counted as done instead of run (see
  // repeat_wait_loop).
  [[gnu::always_inline]] inline void wait_loop_turn(const cpu6502::Cpu& core);

  // One CPU step (an instruction, an interrupt or reset sequence, or a jammed cycle).
  void step_instruction() { run_steps(1); }
  // Runs until the PPU has finished `n` more frames; the last instruction
  // may run past the frame's end.
  void run_frames(std::uint64_t n);
  // Runs `n` CPU steps.
  void run_steps(std::uint64_t n) {
    begin_run();
    steps_left_ = n;
    while (steps_left_ != 0) {
      --steps_left_;
      step();
    }
    end_run();
  }
  // The console's reset button.
  void reset();

  // Rebuilds the output filters for the host rate.
  void set_sample_rate(std::uint64_t rate);
  // The filtered samples since the last call, appended to `out`.
  void take_audio(std::vector<double>& out);
  std::vector<double> take_audio() {
    std::vector<double> out;
    take_audio(out);
    return out;
  }

  Board& board() { return *ppu.cart; }
  const Board& board() const { return *ppu.cart; }

  // ---- the parts of one cycle (public for the DMA tests and the disk changer) ----
  // The clock part of a cycle; returns the new `t`.
  [[gnu::always_inline]] inline Time tick(std::uint16_t addr, bool is_read);
  // The address decode of a read whose cycle ends at `time`.
  [[gnu::always_inline]] inline std::uint8_t read_decode(std::uint16_t addr, Time time);
  // One byte fetched by the DMA unit while the CPU is halted on `cpu_addr`.
  std::uint8_t dma_read(std::uint16_t dma_addr, std::uint16_t cpu_addr, Time time);
  // Samples the interrupt lines after a cycle.
  [[gnu::always_inline]] inline void poll_interrupts(cpu6502::InterruptState& state);

  // ---- the PPU's catch-up ----
  // The PPU may run behind the CPU: `ppu_due` is where running it on every
  // cycle would have it, and it catches up to there before anything can
  // see the difference (its registers, the NMI output, the frame counter,
  // the devices, and the board as its ppu_coupling answer allows). Every
  // public call that runs the machine returns with the PPU caught up.
  // Runs the PPU to `ppu_due` and works out the next time it must catch up.
  void sync_ppu() {
    if (ppu.time < ppu_due) ppu.run_until(ppu_due);
    if (lazy_) refresh_ppu_deadline();
  }

  // ---- state: plain fields ----
  ConsoleModel model;
  Ppu ppu;  // owns the board
  AnalogueStage analogue;
  Apu apu;
  Ports ports;
  std::uint64_t cpu_cycle_ticks;
  std::array<std::uint8_t, 2048> ram{};
  Time t = 0;  // end of the last CPU cycle
  std::int64_t ppu_access_offset;  // where in a cycle, from its end, PPU registers are reached
  std::int32_t pad_oe = -1;        // port that still owes its device the read notice
  std::optional<std::uint8_t> oam_dma_page;
  std::optional<std::uint8_t> strobe;  // bits 0-2 of the last $4016 write, awaiting delivery
  std::array<std::uint8_t, 2> port_open_bus{};
  bool microphone = false;
  bool has_microphone = false;
  bool undriven = false;
  bool each_read_clocks_port = false;
  bool dma_on_opcode_only = false;
  bool opcode_read = false;
  bool irq = false;
  bool nmi = false;
  bool board_snoops_reads = false;
  bool board_wants_read_values = false;
  bool board_wants_cpu_clock = false;
  bool board_clocks_in_spans = false;
  bool expansion_audio = false;
  std::uint8_t data_bus = 0;      // the external data bus: the open-bus value
  std::uint8_t internal_bus = 0;  // the CPU's internal bus ($4015 reads included)
  cpu6502::Cpu cpu;
  std::uint64_t instructions = 0;
  // Off: the PPU catches up on every CPU cycle (a switch for tests; both
  // ways give the same results).
  bool lazy_ppu_enabled = true;
  // Off: every read cycle takes all the steps (a switch for tests; both
  // ways give the same results).
  bool quick_reads_enabled = true;
  // Off: the CPU runs every turn of a wait loop (a switch for tests; both
  // ways give the same results). The turns are only skipped where reads take
  // the short way.
  bool wait_loops_enabled = true;
  // The turns of wait loops counted as done without running them, since
  // the machine was built (not saved; for tests and measurements).
  std::uint64_t wait_loop_turns = 0;
  // Off: a board that can run its counters and sound in spans is clocked on
  // every cycle instead, and reads take the short way only as for a board
  // that cannot (a switch for tests; both ways give the same results).
  bool board_spans_enabled = true;
  std::uint64_t board_span_cycles = 0;  // the cycles the board has run in spans (a count for tests)
  Time ppu_due = 0;
  Time ppu_deadline = kAlwaysDue;  // the PPU catches up once ppu_due passes this
  std::optional<Cartridge> cartridge;
  // The automatic disk changer, while the host has it on for a disk game;
  // it sees every CPU read and write after the access.
  std::optional<FdsAuto> fds_auto;

 private:
  // The rarely taken parts of a cycle, out of line so that the common path stays short.
  void deliver_strobe();
  void deliver_read_notice(std::uint16_t addr, bool is_read);
  std::uint8_t read_ppu_register(std::uint16_t addr, Time time);
  std::uint8_t read_io(std::uint16_t addr);  // $4000-$401F
  void write_ppu_register(std::uint16_t addr, std::uint8_t value, std::uint8_t previous);
  void write_io(std::uint16_t addr, std::uint8_t value);  // $4000-$401F
  void dma_before_read(std::uint16_t addr, cpu6502::InterruptState& state);
  // A read cycle with every step (cpu_read takes a shorter way for most).
  [[gnu::noinline]] std::uint8_t read_cycle(std::uint16_t addr, cpu6502::InterruptState& state);
  // A read outside the short way's windows: the watched window's way, else read_cycle.
  [[gnu::noinline]] std::uint8_t read_outside_windows(std::uint16_t addr, cpu6502::InterruptState& state);

  // The board's core when it answers every read unchanged (see Board::plain_cpu_reads).
  const Banked* plain_reads_ = nullptr;
  // The PPU catches up before a read the board answers: the read may change what it fetches.
  bool sync_before_board_reads_ = true;

  static constexpr Time kAlwaysDue = std::numeric_limits<Time>::min();
  PpuCoupling coupling_ = PpuCoupling::Always;  // as the board answers, Always when its snooped reads may reach the PPU
  bool lazy_ = false;  // the PPU currently runs behind the CPU between catch-ups

  void step() {
    before_step();
    cpu.step(*this);
  }
  void before_step() {
    if (dma_on_opcode_only) opcode_read = true;
    ++instructions;
  }
  // Before a run: takes up the switches and any change made from outside.
  void begin_run() {
    ppu_due = t;
    refresh_ppu_deadline();
    // A board that sees the value of every read takes the short way only
    // through the windows it offers, where no read reaches it; one that
    // answers every read unchanged but watches the values keeps every read
    // cycle whole, and so does one that sees every cycle, snoops reads or
    // has its own sound, unless it runs in spans over the short reads.
    board_spans_ = board_spans_enabled && board_clocks_in_spans;
    quick_possible_ = quick_reads_enabled && (!board_wants_read_values || !plain_reads_) &&
                      (board_spans_ || (!expansion_audio && !board_snoops_reads && !board_wants_cpu_clock));
    quick_left_ = quick_granted_ = 0;
    quick_windows_stale_ = true;
    refresh_quick(cpu.state);
    wait_loops_ = wait_loops_enabled && quick_possible_;
    turn_mark_valid_ = false;  // memory or the CPU may have been changed from outside
  }
  // After a run: the cycles of the short way are accounted for, the PPU
  // caught up; a bus call from outside a run takes all the steps.
  void end_run() {
    settle_quick();
    quick_left_ = quick_granted_ = 0;
    steps_left_ = 0;
    wait_loops_ = false;
    sync_ppu();
  }
  // The per-cycle part: the PPU owes up to `time`, and catches up when that
  // passes the deadline.
  [[gnu::always_inline]] void owe_ppu(Time time) {
    ppu_due = time;
    if (time > ppu_deadline) [[unlikely]] {
      if (ppu.time < time) ppu.run_until(time);
      if (lazy_) refresh_ppu_deadline();
    }
  }
  void refresh_ppu_deadline();
  // Works out `quick_left_`: how many of the following cycles a read may
  // take the short way in (see cpu_read), none when it cannot.
  void refresh_quick(const cpu6502::InterruptState& state) {
    if (quick_possible_) refresh_quick_bound(state);
  }
  void refresh_quick_bound(const cpu6502::InterruptState& state);
  // `n` cycles from now, cut to those that leave a board in spans its IRQ
  // line and end no later than the PPU's deadline; none once it is due.
  std::int64_t bounded_cycles(std::int64_t n);
  void refresh_quick_windows();
  // The short way leaves the clock, the APU's quiet cycles and a board that
  // runs in spans behind; this brings them up to the last cycle. Every cycle
  // that takes all the steps and the end of every run do it first.
  void settle_quick() {
    if (quick_granted_ != quick_left_) [[unlikely]] settle_quick_cycles();
  }
  [[gnu::noinline]] void settle_quick_cycles();
  // The board's span over `n` short-way cycles, its sound mixed cycle by
  // cycle into the APU's quiet cycles.
  void run_board_span(std::uint32_t n);
  // The board's span over `n` full read cycles that only the APU and the
  // board have work in (see repeat_wait_loop).
  void run_board_cycles(std::uint32_t n);
  // What a read of each 8 KiB of the CPU's space takes the short way from:
  // the bytes and the mask of the address bits that index them, or no bytes
  // when reads there take all the steps. Work RAM always; the board's
  // memory while it answers reads unchanged and the whole window lies
  // inside it, or the windows it offers as direct_read_windows. Only the
  // board's own code can move its windows, and it moves them only in writes,
  // PPU register accesses, dots the PPU runs and between runs: the windows
  // are rebuilt before the bound is next worked out after any of those.
  using QuickWindow = CpuReadWindow;
  std::array<QuickWindow, 8> quick_windows_{};
  // While the disk changer runs, the window of the BIOS entry point it
  // watches for is here instead: its other reads take a way nearly as short
  // (read_outside_windows) and the entry point's fetch takes all the steps.
  QuickWindow watched_window_;
  bool quick_windows_stale_ = true;
  Time quick_windows_ppu_time_ = 0;  // ppu.time when they were built
  std::int64_t quick_left_ = 0;     // short-way cycles still allowed
  std::int64_t quick_granted_ = 0;  // quick_left_ as last settled
  bool quick_possible_ = false;     // set for each run: without it quick_left_ stays 0
  bool board_spans_ = false;        // set for each run: the board runs in spans over the short way

  // ---- wait loops ----
  // A turn of a wait loop whose cycles were all short-way reads changed
  // nothing but the counts: its bytes come from memory that only full
  // cycles change, and the bus latches hold its last read, the same in
  // every turn. When the CPU comes back to the same course with only such
  // cycles since the last mark (the clock has not moved), the following
  // turns repeat it exactly: first as short-way cycles, then as full read
  // cycles in which only the APU (and a board that runs in spans) has
  // something to do, until either could move its IRQ line, the APU could
  // ask for DMA, or the PPU must catch up; and only while the run's steps
  // last. (The frame a run stops at needs no check: the PPU, which counts
  // frames, only runs in full cycles.)
  [[gnu::noinline]] void repeat_wait_loop();
  std::uint64_t steps_left_ = 0;      // steps the run may still take after this one
  bool wait_loops_ = false;           // set for each run
  bool turn_mark_valid_ = false;      // the mark below was set in this run
  Time turn_mark_t_ = 0;              // t, quick_left_ and instructions at the last mark
  std::int64_t turn_mark_quick_ = 0;
  std::uint64_t turn_mark_instructions_ = 0;
  cpu6502::Course turn_mark_course_;

  std::uint8_t read_port(unsigned port, std::uint8_t open_bus);
  std::uint16_t dma_bus_address(std::uint16_t dma_addr, std::uint16_t cpu_addr) const {
    return (cpu_addr & 0xFFE0) == 0x4000 ? static_cast<std::uint16_t>(0x4000 | (dma_addr & 0x1F)) : dma_addr;
  }
  std::uint8_t dma_fetch(std::uint16_t dma_addr, std::uint16_t cpu_addr);
  void stall_cycle(std::uint16_t addr, cpu6502::InterruptState& state);
  void run_dma(std::uint16_t addr, cpu6502::InterruptState& state);
};

// Most cycles are reads with nothing to do besides the read itself: no
// DMA, no device notice owed, no catch-up due, no board that watches reads
// or the clock (or one that runs in spans, its IRQ line steady over them),
// a quiet APU cycle, from work RAM or the memory of a board that answers
// reads unchanged. `quick_left_` counts how many such cycles may follow,
// worked out after every cycle that takes all the steps and before every
// run (nothing else changes what it depends on). They only read and count:
// the clock, the APU's quiet cycles (with the samples they end) and the
// board's span are brought up to date by settle_quick before anything else
// looks at them. Nothing in them reaches the board or runs the PPU or
// changes an IRQ line, so the interrupt lines stay as the last full cycle
// left them and their sampling changes nothing.
template <class PpuT, class PortsT>
inline std::uint8_t BasicMachine<PpuT, PortsT>::cpu_read(std::uint16_t addr, cpu6502::InterruptState& state) {
  const QuickWindow w = quick_windows_[addr >> 13];
  if (w.bytes == nullptr) [[unlikely]]
    return read_outside_windows(addr, state);
  if (--quick_left_ < 0) [[unlikely]] {
    quick_left_ = 0;
    return read_cycle(addr, state);
  }
  opcode_read = false;
  const std::uint8_t v = w.bytes[addr & w.mask];
  data_bus = internal_bus = v;
  return v;
}

template <class PpuT, class PortsT>
inline void BasicMachine<PpuT, PortsT>::wait_loop_turn(const cpu6502::Cpu& core) {
  if (!wait_loops_) return;
  const cpu6502::Course course = core.course();
  // The clock stands still over short-way cycles: every full cycle moves it.
  if (t == turn_mark_t_ && quick_left_ < turn_mark_quick_ && turn_mark_valid_ && course == turn_mark_course_)
      [[unlikely]]
    repeat_wait_loop();
  turn_mark_valid_ = true;
  turn_mark_t_ = t;
  turn_mark_quick_ = quick_left_;
  turn_mark_instructions_ = instructions;
  turn_mark_course_ = course;
}

}  // namespace tessaron
