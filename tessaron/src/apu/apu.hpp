#pragma once
// The console's sound unit: two pulse channels, a triangle, a noise channel,
// the delta-modulation channel (DMC) that fetches its sample bytes from CPU
// memory, the frame sequencer with its interrupt, the non-linear mixer and
// the first stage of the output path (averaging into samples at four times
// the host rate, then a decimating low-pass filter).
//
// The Machine steps the Apu once per CPU cycle, hands it CPU writes to
// $4000-$4017, reads $4015 through `read_status`, performs the DMC's sample
// fetches while `dmc_request` is set (passing each byte to `dmc_fetch`) and
// stores the cartridge's expansion-audio sample into `expansion`.
//
// Most cycles change nothing but the timers: after each cycle in which
// something happens, the unit works out how many following cycles are quiet
// (no reload that can change the output, no sequencer step, no countdown)
// and during those only toggles `put` and averages the level. The timers,
// `frame_cycle`, `apu_cycle`, `phase` and `accumulated_cycles` are brought
// up to date when the registers are used, when the state record is read or
// written, and by `catch_up()`; `put`, `irq`, `dmc_request`, `dmc_abort`, the
// outputs and the samples are always current. `fast_path_enabled` = false
// runs every part of every cycle instead, with the same results.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/types.hpp"

namespace tessaron {

struct ConsoleModel;

// Length-counter load values, indexed by the written value >> 3.
inline constexpr std::array<std::uint8_t, 32> kLengthValues = {
    10, 254, 20, 2, 40, 4, 80, 6, 160, 8, 60, 10, 14, 12, 26, 14,
    12, 16, 24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};

// Pulse duty sequences, [duty][step]; the step counts down.
inline constexpr std::uint8_t kDutySequences[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {0, 0, 0, 0, 0, 0, 1, 1},
    {0, 0, 0, 0, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 0, 0},
};

// The duty sequences as one word: bit 8 * duty + step.
inline constexpr std::uint32_t kDutyWord = [] {
  std::uint32_t w = 0;
  for (int d = 0; d < 4; ++d)
    for (int s = 0; s < 8; ++s) w |= static_cast<std::uint32_t>(kDutySequences[d][s]) << (8 * d + s);
  return w;
}();

// The tables that differ between the NTSC and the PAL sound unit. Periods
// are in CPU cycles; a sequencer step is (cycle, action bits): bit 0 quarter
// frame, bit 1 half frame, bit 2 frame interrupt, bit 3 wrap to 0.
struct ApuTables {
  std::array<std::uint16_t, 16> noise_periods;
  std::array<std::uint16_t, 16> dmc_rates;
  std::array<std::pair<std::uint32_t, std::uint32_t>, 6> four_step;
  std::array<std::pair<std::uint32_t, std::uint32_t>, 5> five_step;

  static const ApuTables& ntsc();
  static const ApuTables& pal();
  // The PAL tables when `pal_tables`, else the NTSC ones.
  static const ApuTables& select(bool pal_tables) { return pal_tables ? pal() : ntsc(); }
};

// Volume envelope of the pulse and noise channels.
struct Envelope {
  bool start = false;
  bool looping = false;
  bool constant = false;
  std::uint8_t volume = 0;  // 4 bits; also the divider period
  std::uint8_t divider = 0;
  std::uint8_t decay = 0;  // 0..15

  std::uint8_t level() const { return constant ? volume : decay; }
  void quarter_clock();
  template <class A>
  void fields(A& a) {
    a(start, looping, constant, volume, divider, decay);
  }
};

// Length counter with the reload that a register write leaves for the next
// cycle: a counter clocked between the write and that cycle keeps its value.
struct LengthCounter {
  std::uint8_t counter = 0;
  bool halted = false;   // halt flag in force
  bool enabled = false;  // $4015 bit of the channel
  bool halt = false;     // halt flag as last written
  std::uint8_t pending = 0;   // value loaded by the last write, 0 when none
  std::uint8_t at_write = 0;  // the counter at that write

  void load(std::uint8_t value);  // a write of a length index (value >> 3)
  void settle();
  void half_clock() {
    if (counter != 0 && !halted) --counter;
  }
  template <class A>
  void fields(A& a) {
    a(counter, halted, enabled, halt, pending, at_write);
  }
};

struct Pulse {
  bool ones_complement = false;  // pulse 1: its negating sweep subtracts one more
  Envelope envelope;
  LengthCounter length;
  std::uint64_t duty = 0;  // 0..3
  std::uint64_t step = 0;  // 0..7
  std::uint32_t period = 0;  // 11 bits
  std::uint32_t timer = 0;
  bool sweep_enabled = false;
  std::uint8_t sweep_period = 0;
  bool sweep_negate = false;
  std::uint8_t sweep_shift = 0;
  std::uint8_t sweep_divider = 0;
  bool sweep_reload = false;
  std::uint32_t target = 0;  // the sweep's target period, never below 0
  std::uint8_t output = 0;   // 0..15

  void update_target();
  // Without branches: the mixer recomputes both pulses on most events.
  void update_output() {
    const bool on = (period >= 8) & (target <= 2047) & (length.counter != 0) &
                    (((kDutyWord >> (8 * (duty & 3) + (step & 7))) & 1) != 0);
    output = on ? envelope.level() : 0;
  }
  void sweep_clock();
  // One APU cycle of the timer; true when the waveform may have changed.
  bool clock_timer() {
    if (timer != 0) {
      --timer;
      return false;
    }
    timer = period;
    step = (step + 7) & 7;
    return period >= 8 && length.counter != 0;
  }
  template <class A>
  void fields(A& a) {
    a(ones_complement, envelope, length, duty, step, period, timer, sweep_enabled, sweep_period,
      sweep_negate, sweep_shift, sweep_divider, sweep_reload, target, output);
  }
};

struct Triangle {
  LengthCounter length;
  bool control = false;
  std::uint8_t linear_reload = 0;  // 7 bits
  std::uint8_t linear = 0;
  bool linear_reload_flag = false;
  std::uint32_t period = 0;
  std::uint32_t timer = 0;
  std::uint64_t step = 0;  // 0..31
  std::uint8_t output = 15;

  template <class A>
  void fields(A& a) {
    a(length, control, linear_reload, linear, linear_reload_flag, period, timer, step, output);
  }
};

struct Noise {
  Envelope envelope;
  LengthCounter length;
  std::uint8_t mode_shift = 1;  // 6 in short mode
  std::uint32_t period = 0;     // table value / 2 - 1
  std::uint32_t timer = 0;
  std::uint16_t shift = 1;  // 15-bit register
  std::uint8_t output = 0;

  void update_output() { output = ((shift & 1) != 0 || length.counter == 0) ? 0 : envelope.level(); }
  template <class A>
  void fields(A& a) {
    a(envelope, length, mode_shift, period, timer, shift, output);
  }
};

struct Dmc {
  bool irq_enabled = false;
  bool looping = false;
  std::uint32_t period = 0;  // rate / 2 - 1
  std::uint32_t timer = 0;
  std::uint8_t output = 0;  // 7-bit level
  std::uint16_t sample_address = 0xC000;
  std::uint16_t sample_length = 1;
  std::uint16_t address = 0xC000;
  std::uint16_t remaining = 0;  // bytes left
  std::optional<std::uint8_t> buffer;
  std::uint8_t shift = 0;
  std::uint8_t bits = 8;  // bits left in `shift`
  bool silence = true;
  bool interrupt = false;
  bool reloaded = false;  // the timer reloaded in this APU cycle

  template <class A>
  void fields(A& a) {
    a(irq_enabled, looping, period, timer, output, sample_address, sample_length, address, remaining,
      buffer, shift, bits, silence, interrupt, reloaded);
  }
};

// `count` taps of a Blackman-windowed sinc low-pass filter with unit gain at
// 0 Hz, symmetric about (count - 1) / 2.
std::vector<double> design_fir_lowpass(std::size_t count, double cutoff_hz, double rate_hz);

class Apu {
 public:
  static constexpr std::size_t kTapCount = 96;
  static constexpr std::size_t kHistory = kTapCount - 1;

  // `parity` is the model's APU parity (the unit starts with `put` = not
  // parity); `pal_tables` selects the PAL noise, DMC and sequencer tables.
  Apu(bool parity, std::uint64_t sample_rate, bool pal_tables, bool unexpected_reload, bool late_stop);
  // The NTSC unit at 44100 Hz, the fresh value a state record is decoded into.
  Apu() : Apu(false, 44100, false, false, false) {}
  // The Apu a console model is built with (cpu_hz and the DMC timer set as
  // the machine sets them), at `sample_rate`.
  static Apu for_model(const ConsoleModel& model, std::uint64_t sample_rate = 44100);

  // One CPU cycle.
  [[gnu::always_inline]] inline void step();
  // The number of cycles from now on that are quiet, and one such cycle
  // (the caller keeps count); when it returns true, the caller calls
  // emit_due before anything else looks at the unit.
  std::uint32_t quiet_run() const;
  [[gnu::always_inline]] inline bool quiet_cycle();
  void emit_due();
  // `n` of the quiet cycles (at most quiet_run()) at once, exactly as `n`
  // quiet_cycle calls with emit_due after each that returns true.
  inline void run_quiet(std::uint32_t n);
  // A lower bound on the cycles from now on in which `irq`, `dmc_request`
  // and `dmc_abort` stay as they are while no register is used: up to the
  // frame sequencer's next step and the end of the DMC's sample byte, none
  // while a countdown or a $4017 write is pending. Brings the timers up to
  // date first, as catch_up does.
  std::uint32_t unseen_run();
  // `n` cycles, exactly as `n` step calls.
  void run(std::uint32_t n);
  // A CPU write to $4000-$4017 ($4014 and $4016 are ignored).
  void write_register(std::uint16_t address, std::uint8_t value);
  // The $4015 byte with bit 5 taken from `bit5_source`, without side effects.
  std::uint8_t peek_status(std::uint8_t bit5_source) const;
  // A $4015 read: the status byte; the frame interrupt clears on the next APU cycle.
  std::uint8_t read_status(std::uint8_t bit5_source) {
    end_quiet();
    frame_irq_clear = true;
    return peek_status(bit5_source);
  }
  // Brings the timers, the sequencer position and the averaging counters,
  // which quiet cycles leave behind, up to the present cycle.
  void catch_up();
  // The byte the DMA unit fetched at `dmc.address` for the DMC.
  void dmc_fetch(std::uint8_t byte);
  // The console's reset button.
  void reset();
  // Changes the host rate and redesigns the FIR; history and averaging carry on.
  void set_sample_rate(std::uint64_t rate);
  // The filtered samples at the host rate since the last call, appended to
  // `out` (which keeps its capacity from frame to frame).
  void take_samples(std::vector<double>& out);
  std::vector<double> take_samples() {
    std::vector<double> out;
    take_samples(out);
    return out;
  }

  const ApuTables& tables() const { return *tables_; }
  // After a state load: the region tables and a cleared sequencer cache.
  void restore_tables(const ApuTables& t) {
    end_quiet();
    consistent_ = false;
    tables_ = &t;
    next_step_ = step_valid_from_ = 0;
    step_mode_ = false;
  }

  // Checks a decoded record: every index, count and divisor in range.
  Status validate() const;

  template <class A>
  void fields(A& a) {
    // The record holds the present values; a decoded one may not match its
    // outputs, so reloads count as changes until the next mix.
    end_quiet();
    consistent_ = false;
    a(put, pulse1, pulse2, triangle, noise, dmc, frame_irq, frame_irq_clear, irq, mode5, inhibit,
      frame_cycle, pending_frame_write, pending_delay, last_frame_write, dmc_request, load_countdown,
      enable_hold, reload_waiting, dmc_abort, apu_cycle, stopped_in, unexpected_reload, empty_end,
      late_stop, late_reload, ending, unsettled, cpu_hz, sample_rate, box_rate, taps, level,
      level_dirty, expansion, accumulated, accumulated_cycles, phase, samples, history);
  }

  // ---- the saved record, in its order ----
  bool put = true;  // APU-cycle parity, toggled at the start of every step
  Pulse pulse1, pulse2;
  Triangle triangle;
  Noise noise;
  Dmc dmc;
  bool frame_irq = false;        // $4015 bit 6
  bool frame_irq_clear = false;  // set by a $4015 read, done on the next APU cycle
  bool irq = false;              // the interrupt line as the Machine samples it
  bool mode5 = false;
  bool inhibit = false;
  std::uint32_t frame_cycle = 0;
  std::optional<std::uint8_t> pending_frame_write;
  std::uint32_t pending_delay = 0;
  std::uint8_t last_frame_write = 0;
  bool dmc_request = false;  // the DMC asks the DMA unit for a sample byte
  std::uint32_t load_countdown = 0;
  std::uint32_t enable_hold = 0;
  bool reload_waiting = false;
  bool dmc_abort = false;  // the DMA unit must spend one extra stall cycle
  std::uint64_t apu_cycle = 0;
  std::int64_t stopped_in = -2;
  bool unexpected_reload = false;
  std::int64_t empty_end = -2;
  bool late_stop = false;
  bool late_reload = false;
  std::uint32_t ending = 0;
  std::uint8_t unsettled = 0;
  std::uint64_t cpu_hz = 1789773;
  std::uint64_t sample_rate = 44100;
  std::uint64_t box_rate = 4 * 44100;
  std::vector<double> taps;
  double level = 0;
  bool level_dirty = true;
  double expansion = 0;  // the cartridge's expansion-audio sample, set each cycle
  double accumulated = 0;
  std::uint64_t accumulated_cycles = 0;
  std::uint64_t phase = 0;
  std::vector<double> samples;  // averaged samples at the fourfold rate, not yet filtered
  std::vector<double> history;  // the last 95 of them, the filter's memory

  // Off: every part of the unit runs on every cycle (the reference the quiet
  // cycles are checked against). Not saved.
  bool fast_path_enabled = true;

 private:
  // A cycle in which something may happen: the units' full cycle, then the
  // count of quiet cycles that follow. False when the plain per-cycle path
  // also did the averaging.
  bool event_cycle();
  [[gnu::always_inline]] inline void cycle_units();
  [[gnu::always_inline]] inline std::uint32_t quiet_cycles() const;
  [[gnu::always_inline]] inline std::uint64_t pulse_event_ticks(const Pulse& p) const;
  [[gnu::always_inline]] inline std::uint64_t noise_event_ticks() const;
  [[gnu::always_inline]] inline void advance_quiet();
  // Ends the quiet span at the present cycle, before a change from outside.
  void end_quiet() {
    catch_up();
    quiet_ = quiet_len_ = 0;
    emit_in_ = emit_span_ = 1;
  }
  std::uint32_t cycles_to_emit();
  void apply_frame_write(std::uint8_t value);
  void run_sequencer_step(std::uint32_t actions);
  void quarter_clock();
  void half_clock();
  // The rarely taken parts of a step, out of line so that the common path stays short.
  bool step_countdowns(bool apu_tick);  // true when a $4017 write took effect
  void sequencer_lookup();
  void settle_lengths();
  void step_triangle();
  void step_noise();
  void reload_dmc_output();
  void emit_sample();
  void mix();
  void recompute_irq() { irq = dmc.interrupt || (frame_irq && !inhibit); }

  const ApuTables* tables_;
  // Sequencer look-up cache: the cycle of the next step, the cycle from
  // which the look-up holds and the mode it was made for.
  std::uint32_t next_step_ = 0;
  std::uint32_t step_valid_from_ = 0;
  bool step_mode_ = false;
  std::vector<double> work_;  // history followed by the first samples being filtered

  // Quiet span: cycles left, and its length when it began (the difference
  // is the number of cycles `catch_up` still has to account for).
  std::uint32_t quiet_ = 0;
  std::uint32_t quiet_len_ = 0;
  // Sample averaging: the cycles left until `phase` next reaches `cpu_hz`,
  // and that count when it was last set (`phase` and `accumulated_cycles`
  // are as of then).
  std::uint32_t emit_in_ = 1;
  std::uint32_t emit_span_ = 1;
  // ceil(cpu_hz / box_rate), for the pair it was computed for.
  std::uint64_t emit_ceil_ = 0, emit_ceil_hz_ = 0, emit_ceil_rate_ = 0;
  // The outputs and `level` are what a mix would compute from the state now.
  bool consistent_ = false;

  friend class SpanMix;
};

// The averaging over `n` of the quiet cycles (at most quiet_run()) whose
// expansion samples a cartridge board hands over as it runs them: hold(k,
// s) for the next k cycles, which take s as `expansion`, or take(s) for
// one; then finish(), once all `n` are handed over. Exactly as `n`
// quiet_cycle calls with `expansion` set before each and emit_due after
// each that returns true.
class SpanMix {
 public:
  SpanMix(Apu& apu, std::uint32_t n)
      : apu_(apu), n_(n), level_(apu.level), sum_(apu.accumulated), last_(apu.expansion), left_(apu.emit_in_) {}
  [[gnu::always_inline]] void hold(std::uint32_t k, double sample) {
    last_ = sample;
    const double add = level_ + sample;
    while (left_ != 0 && k >= left_) {
      k -= left_;
      add_times(add, left_);
      emit();
    }
    add_times(add, k);
    left_ -= k;
  }
  [[gnu::always_inline]] void take(double sample) {
    last_ = sample;
    sum_ += level_ + sample;
    if (--left_ == 0) emit();
  }
  void finish() {
    apu_.accumulated = sum_;
    apu_.emit_in_ = left_;
    apu_.expansion = last_;
    apu_.quiet_ -= n_;
    if (n_ & 1) apu_.put = !apu_.put;
  }

 private:
  // `k` cycles of the same value: added one after the other as the cycles
  // would add them (a product would round differently), four a turn.
  [[gnu::always_inline]] void add_times(double add, std::uint32_t k) {
    double sum = sum_;
    for (std::uint32_t i = k >> 2; i != 0; --i) {
      sum += add;
      sum += add;
      sum += add;
      sum += add;
    }
    switch (k & 3) {
      case 3:
        sum += add;
        [[fallthrough]];
      case 2:
        sum += add;
        [[fallthrough]];
      case 1:
        sum += add;
        break;
      default:
        break;
    }
    sum_ = sum;
  }
  // The cycle just added ends a sample.
  void emit() {
    apu_.accumulated = sum_;
    apu_.emit_due();
    sum_ = apu_.accumulated;
    left_ = apu_.emit_in_;
  }

  Apu& apu_;
  std::uint32_t n_;
  double level_;
  double sum_;
  double last_;
  std::uint32_t left_;
};

// The cycles from now on that are quiet: `step` only toggles the parity,
// averages the level and counts down to the next sample in them.
inline std::uint32_t Apu::quiet_run() const { return quiet_; }

// One of those cycles, as `step` does it, but for the sample it may end:
// true when one is due, which `emit_due` then takes.
inline bool Apu::quiet_cycle() {
  --quiet_;
  put = !put;
  accumulated += level + expansion;
  return --emit_in_ == 0;
}

inline void Apu::run_quiet(std::uint32_t n) {
  quiet_ -= n;
  if (n & 1) put = !put;
  const double add = level + expansion;
  while (n != 0) {
    // The cycles up to the next sample, or all of them.
    const bool ends = emit_in_ != 0 && emit_in_ <= n;
    const std::uint32_t m = ends ? emit_in_ : n;
    double sum = accumulated;
    std::uint32_t k = 0;
    for (; k + 4 <= m; k += 4) {
      sum += add;
      sum += add;
      sum += add;
      sum += add;
    }
    for (; k < m; ++k) sum += add;
    accumulated = sum;
    emit_in_ -= m;
    n -= m;
    if (ends) emit_due();
  }
}

// One CPU cycle. A quiet cycle only toggles the parity and averages the
// level; the other cycles run out of line.
inline void Apu::step() {
  if (quiet_ != 0) {
    --quiet_;
    put = !put;
  } else if (!event_cycle()) {
    return;
  }
  // Box averaging into samples at four times the host rate.
  accumulated += level + expansion;
  if (--emit_in_ == 0) emit_due();
}

// The console's analogue output: an optional first-order low-pass followed
// by a chain of first-order high-pass filters, cutoffs from the console model.
struct AnalogueStage {
  std::vector<double> highs;  // one coefficient per high-pass filter
  std::vector<std::pair<double, double>> high_state;  // previous input, previous output
  std::optional<double> low;
  double low_out = 0;

  static AnalogueStage make(double rate, std::span<const double> high_cutoffs, std::optional<double> low_cutoff);
  static AnalogueStage for_model(const ConsoleModel& model, double rate = 44100);
  // Filters the samples in place.
  void process_in_place(std::span<double> samples);
  std::vector<double> process(std::span<const double> samples) {
    std::vector<double> out(samples.begin(), samples.end());
    process_in_place(out);
    return out;
  }

  // Checks a decoded record: one state pair per coefficient.
  Status validate() const;

  template <class A>
  void fields(A& a) {
    a(highs, high_state, low, low_out);
  }
};

}  // namespace tessaron
