#include "apu/apu.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "board/console_model.hpp"

namespace tessaron {

namespace {

constexpr std::uint8_t triangle_level(std::uint64_t step) {
  return static_cast<std::uint8_t>(step < 16 ? 15 - step : step - 16);
}

// A table period in CPU cycles, as the APU-cycle reload value the timers count down from.
constexpr std::uint32_t apu_period(std::uint16_t cpu_cycles) {
  return cpu_cycles >= 2 ? cpu_cycles / 2u - 1u : 0u;
}

}  // namespace

const ApuTables& ApuTables::ntsc() {
  static const ApuTables t{
      {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068},
      {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54},
      {{{7457, 1}, {14913, 3}, {22371, 1}, {29828, 4}, {29829, 7}, {29830, 12}}},
      {{{7457, 1}, {14913, 3}, {22371, 1}, {37281, 3}, {37282, 8}}},
  };
  return t;
}

const ApuTables& ApuTables::pal() {
  static const ApuTables t{
      {4, 8, 14, 30, 60, 88, 118, 148, 188, 236, 354, 472, 708, 944, 1890, 3778},
      {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50},
      {{{8313, 1}, {16627, 3}, {24939, 1}, {33252, 4}, {33253, 7}, {33254, 12}}},
      {{{8313, 1}, {16627, 3}, {24939, 1}, {41565, 3}, {41566, 8}}},
  };
  return t;
}

// ---- channel units ----

void Envelope::quarter_clock() {
  if (start) {
    start = false;
    decay = 15;
    divider = volume;
  } else if (divider != 0) {
    --divider;
  } else {
    divider = volume;
    if (decay != 0) {
      --decay;
    } else if (looping) {
      decay = 15;
    }
  }
}

void LengthCounter::load(std::uint8_t value) {
  if (!enabled) return;
  pending = kLengthValues[(value >> 3) & 31];
  at_write = counter;
}

void LengthCounter::settle() {
  if (pending != 0) {
    if (counter == at_write) counter = pending;
    pending = 0;
  }
  halted = halt;
}

void Pulse::update_target() {
  const std::uint32_t change = period >> (sweep_shift & 7);
  if (sweep_negate) {
    const std::uint32_t amount = change + (ones_complement ? 1u : 0u);
    target = period > amount ? period - amount : 0;
  } else {
    target = period + change;
  }
}


void Pulse::sweep_clock() {
  if (target < 2048 && sweep_divider == 0 && sweep_enabled && sweep_shift != 0 && period >= 8) {
    period = target;
    update_target();
    update_output();
  } else if (sweep_divider != 0 && !sweep_reload) {
    --sweep_divider;
    return;
  }
  sweep_divider = sweep_period;
  sweep_reload = false;
}


// ---- construction ----

Apu::Apu(bool parity, std::uint64_t rate, bool pal_tables, bool unexpected, bool late)
    : put(!parity),
      unexpected_reload(unexpected),
      late_stop(late),
      late_reload(unexpected && late),
      tables_(&ApuTables::select(pal_tables)) {
  pulse1.ones_complement = true;
  noise.period = apu_period(tables_->noise_periods[0]);
  dmc.period = apu_period(tables_->dmc_rates[0]);
  history.assign(kHistory, 0.0);
  set_sample_rate(rate);
}

Apu Apu::for_model(const ConsoleModel& model, std::uint64_t rate) {
  Apu apu(model.apu_parity, rate, model.pal_apu_tables, model.dmc_unexpected_reload, model.dmc_late_stop);
  apu.cpu_hz = static_cast<std::uint64_t>(std::llround(model.cpu_clock_hz()));
  apu.dmc.timer = model.dmc_timer_power_on;
  return apu;
}

void Apu::set_sample_rate(std::uint64_t rate) {
  end_quiet();
  sample_rate = rate;
  box_rate = 4 * rate;
  taps.clear();
  if (rate != 0) {
    const double r = static_cast<double>(rate);
    taps = design_fir_lowpass(kTapCount, std::min(0.45 * r, 20000.0), 4.0 * r);
    std::reverse(taps.begin(), taps.end());
  }
  // Room for a few frames of fourfold-rate samples, so that stepping never allocates.
  samples.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(box_rate / 10 + 64, 1u << 20)));
}

// ---- registers ----

void Apu::write_register(std::uint16_t address, std::uint8_t v) {
  end_quiet();
  if (address >= 0x4000 && address <= 0x4007) {
    Pulse& p = address < 0x4004 ? pulse1 : pulse2;
    const std::uint8_t bit = address < 0x4004 ? 1 : 2;
    switch (address & 3) {
      case 0:
        p.duty = v >> 6;
        p.envelope.looping = p.length.halt = (v & 0x20) != 0;
        p.envelope.constant = (v & 0x10) != 0;
        p.envelope.volume = v & 0x0F;
        unsettled |= bit;
        break;
      case 1:
        p.sweep_enabled = (v & 0x80) != 0;
        p.sweep_period = (v >> 4) & 7;
        p.sweep_negate = (v & 0x08) != 0;
        p.sweep_shift = v & 7;
        p.sweep_reload = true;
        break;
      case 2:
        p.period = (p.period & 0x700) | v;
        break;
      default:
        p.period = (p.period & 0xFF) | (static_cast<std::uint32_t>(v & 7) << 8);
        p.length.load(v);
        p.step = 0;
        p.envelope.start = true;
        unsettled |= bit;
        break;
    }
    p.update_target();
    p.update_output();
  } else {
    switch (address) {
      case 0x4008:
        triangle.linear_reload = v & 0x7F;
        triangle.control = triangle.length.halt = (v & 0x80) != 0;
        unsettled |= 4;
        break;
      case 0x400A:
        triangle.period = (triangle.period & 0x700) | v;
        break;
      case 0x400B:
        triangle.period = (triangle.period & 0xFF) | (static_cast<std::uint32_t>(v & 7) << 8);
        triangle.length.load(v);
        triangle.linear_reload_flag = true;
        unsettled |= 4;
        break;
      case 0x400C:
        noise.envelope.looping = noise.length.halt = (v & 0x20) != 0;
        noise.envelope.constant = (v & 0x10) != 0;
        noise.envelope.volume = v & 0x0F;
        unsettled |= 8;
        noise.update_output();
        break;
      case 0x400E:
        noise.mode_shift = (v & 0x80) != 0 ? 6 : 1;
        noise.period = apu_period(tables_->noise_periods[v & 15]);
        noise.update_output();
        break;
      case 0x400F:
        noise.length.load(v);
        noise.envelope.start = true;
        unsettled |= 8;
        noise.update_output();
        break;
      case 0x4010:
        dmc.irq_enabled = (v & 0x80) != 0;
        if (!dmc.irq_enabled) dmc.interrupt = false;
        dmc.looping = (v & 0x40) != 0;
        dmc.period = apu_period(tables_->dmc_rates[v & 15]);
        // A rate written in the cycle the timer reloaded takes effect at once.
        if (dmc.reloaded) dmc.timer = dmc.period;
        break;
      case 0x4011:
        dmc.output = v & 0x7F;
        break;
      case 0x4012:
        dmc.sample_address = static_cast<std::uint16_t>(0xC000 | (v << 6));
        break;
      case 0x4013:
        dmc.sample_length = static_cast<std::uint16_t>(v * 16 + 1);
        break;
      case 0x4015: {
        LengthCounter* lengths[4] = {&pulse1.length, &pulse2.length, &triangle.length, &noise.length};
        for (int i = 0; i < 4; ++i) {
          LengthCounter& l = *lengths[i];
          l.enabled = (v >> i & 1) != 0;
          if (!l.enabled) l.counter = l.pending = 0;
        }
        dmc.interrupt = false;
        if ((v & 0x10) != 0) {
          if (dmc.remaining == 0) {
            dmc.address = dmc.sample_address;
            dmc.remaining = dmc.sample_length;
            enable_hold = 2;
            if (!dmc.buffer) load_countdown = put ? 2 : 3;
          }
        } else {
          if (dmc.remaining != 0) stopped_in = static_cast<std::int64_t>(apu_cycle);
          dmc.remaining = 0;
          ending = 0;
          load_countdown = 0;
        }
        break;
      }
      case 0x4017:
        last_frame_write = v;
        inhibit = (v & 0x40) != 0;
        if (inhibit) frame_irq = false;
        // The sequencer sees the write 3 or 4 cycles later, by the APU-cycle parity.
        pending_frame_write = v;
        pending_delay = put ? 3 : 4;
        break;
      default:
        break;
    }
  }
  level_dirty = true;
  recompute_irq();
}

std::uint8_t Apu::peek_status(std::uint8_t bit5_source) const {
  std::uint8_t s = bit5_source & 0x20;
  if (pulse1.length.counter != 0) s |= 0x01;
  if (pulse2.length.counter != 0) s |= 0x02;
  if (triangle.length.counter != 0) s |= 0x04;
  if (noise.length.counter != 0) s |= 0x08;
  if (dmc.remaining != 0 || ending != 0) s |= 0x10;
  if (frame_irq) s |= 0x40;
  if (dmc.interrupt) s |= 0x80;
  return s;
}

void Apu::dmc_fetch(std::uint8_t byte) {
  end_quiet();
  dmc_request = false;
  if (unexpected_reload && !late_stop && empty_end == static_cast<std::int64_t>(apu_cycle) && !dmc.buffer) {
    // The output unit already found the buffer empty this cycle: the byte
    // goes straight to the shift register and another fetch follows.
    dmc.shift = byte;
    empty_end = -2;
    dmc.silence = false;
    dmc_request = true;
  } else {
    dmc.buffer = byte;
  }
  dmc.address = dmc.address == 0xFFFF ? 0x8000 : static_cast<std::uint16_t>(dmc.address + 1);
  if (dmc.remaining != 0 && --dmc.remaining == 0) {
    if (dmc.looping) {
      dmc.address = dmc.sample_address;
      dmc.remaining = dmc.sample_length;
    } else {
      stopped_in = static_cast<std::int64_t>(apu_cycle) + (late_stop ? 1 : 0);
      if (late_stop) ending = 3;
      if (dmc.irq_enabled) dmc.interrupt = irq = true;
    }
  }
}

void Apu::reset() {
  write_register(0x4015, 0);
  write_register(0x4017, last_frame_write);
  frame_irq = false;
  irq = false;
  level_dirty = true;
}

Status Apu::validate() const {
  const auto pulse_ok = [](const Pulse& p) {
    return p.duty <= 3 && p.step <= 7 && p.period <= 0x7FF && p.sweep_period <= 7 && p.sweep_shift <= 7;
  };
  const bool ok = pulse_ok(pulse1) && pulse_ok(pulse2) && triangle.step <= 31 && triangle.period <= 0x7FF &&
                  (noise.mode_shift == 1 || noise.mode_shift == 6) && noise.shift <= 0x7FFF &&
                  dmc.output <= 127 && dmc.bits >= 1 && dmc.bits <= 8 && pending_delay <= 4 &&
                  cpu_hz != 0 && box_rate == 4 * sample_rate && taps.size() <= kTapCount &&
                  history.size() == kHistory;
  if (!ok) return Error{"an APU state with values out of range"};
  return {};
}

// ---- the cycle ----

void Apu::quarter_clock() {
  pulse1.envelope.quarter_clock();
  pulse2.envelope.quarter_clock();
  noise.envelope.quarter_clock();
  if (triangle.linear_reload_flag) {
    triangle.linear = triangle.linear_reload;
  } else if (triangle.linear != 0) {
    --triangle.linear;
  }
  if (!triangle.control) triangle.linear_reload_flag = false;
  level_dirty = true;
}

void Apu::half_clock() {
  pulse1.length.half_clock();
  pulse2.length.half_clock();
  triangle.length.half_clock();
  noise.length.half_clock();
  pulse1.sweep_clock();
  pulse2.sweep_clock();
}

void Apu::run_sequencer_step(std::uint32_t actions) {
  if ((actions & 4) != 0) {
    // With interrupts inhibited the flag still rises on the two steps
    // before the wrap, and the wrap step clears it.
    frame_irq = !((actions & 8) != 0 && inhibit);
    irq = frame_irq ? (dmc.interrupt || !inhibit) : dmc.interrupt;
  }
  if ((actions & 1) != 0) quarter_clock();
  if ((actions & 2) != 0) half_clock();
  if ((actions & 8) != 0) frame_cycle = 0;
}

void Apu::apply_frame_write(std::uint8_t value) {
  frame_cycle = 0;
  mode5 = (value & 0x80) != 0;
  if (mode5) {
    quarter_clock();
    half_clock();
  }
}

void Apu::reload_dmc_output() {
  const std::uint64_t previous = apu_cycle - 1;
  dmc.timer = dmc.period;
  dmc.reloaded = true;
  if (!dmc.silence) {
    level_dirty = true;
    if ((dmc.shift & 1) != 0) {
      if (dmc.output < 126) dmc.output += 2;
    } else if (dmc.output > 1) {
      dmc.output -= 2;
    }
  }
  dmc.shift >>= 1;
  if (dmc.bits > 1) {
    --dmc.bits;
    return;
  }
  dmc.bits = 8;
  if (dmc.buffer) {
    dmc.shift = *dmc.buffer;
    dmc.buffer.reset();
    dmc.silence = false;
    if (dmc.remaining != 0) {
      if (enable_hold != 0) {
        reload_waiting = true;
      } else {
        dmc_request = true;
      }
    } else if (stopped_in == static_cast<std::int64_t>(apu_cycle) && late_reload) {
      dmc_request = true;
    } else if (stopped_in == static_cast<std::int64_t>(previous)) {
      dmc_abort = true;
    }
  } else {
    dmc.silence = true;
    if (dmc.remaining != 0) empty_end = static_cast<std::int64_t>(apu_cycle);
  }
}

// The mixer's terms per channel level, computed once; each entry is the
// same expression the mixer formula evaluates, so the sums are bit-identical.
namespace {

struct MixTables {
  std::array<double, 31> pulse{};  // by pulse1 + pulse2
  std::array<double, 256> triangle{}, noise{}, dmc{};
  constexpr MixTables() {
    for (int n = 1; n < 31; ++n) pulse[n] = 95.88 / (8128.0 / static_cast<double>(n) + 100.0);
    for (int v = 0; v < 256; ++v) {
      triangle[v] = v / 8227.0;
      noise[v] = v / 12241.0;
      dmc[v] = v / 22638.0;
    }
  }
};
// Built by the compiler, whose arithmetic on doubles rounds as the
// processor's does, so that no call has to check it was built.
constexpr MixTables kMix;

}  // namespace

void Apu::mix() {
  level_dirty = false;
  consistent_ = true;
  pulse1.update_output();
  pulse2.update_output();
  noise.update_output();
  const MixTables& mt = kMix;
  const unsigned pulses = static_cast<unsigned>(pulse1.output) + pulse2.output;
  const double p = pulses < mt.pulse.size()
                       ? mt.pulse[pulses]
                       : 95.88 / (8128.0 / static_cast<double>(pulses) + 100.0);
  const double tnd = mt.triangle[triangle.output] + mt.noise[noise.output] + mt.dmc[dmc.output];
  const double t = tnd > 0 ? 159.79 / (1.0 / tnd + 100.0) : 0.0;
  level = p + t;
}

bool Apu::step_countdowns(bool apu_tick) {
  if (apu_tick && frame_irq_clear) {
    frame_irq = false;
    frame_irq_clear = false;
    irq = dmc.interrupt;
  }
  if (enable_hold != 0 && --enable_hold == 0 && reload_waiting) {
    reload_waiting = false;
    if (!dmc.buffer && dmc.remaining != 0) dmc_request = true;
  }
  if (ending != 0) --ending;
  if (load_countdown != 0 && --load_countdown == 0 && !dmc.buffer && dmc.remaining != 0) dmc_request = true;

  if (pending_frame_write) {
    if (pending_delay <= 1) {
      const std::uint8_t value = *pending_frame_write;
      pending_frame_write.reset();
      pending_delay = 0;
      apply_frame_write(value);
      return true;
    }
    --pending_delay;
  }
  return false;
}

void Apu::sequencer_lookup() {
  std::uint32_t actions = 0;
  bool found = false;
  std::uint32_t next = std::numeric_limits<std::uint32_t>::max();
  const auto* list = mode5 ? tables_->five_step.data() : tables_->four_step.data();
  const std::size_t count = mode5 ? tables_->five_step.size() : tables_->four_step.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (list[i].first == frame_cycle && !found) {
      actions = list[i].second;
      found = true;
    }
    if (list[i].first > frame_cycle) {
      next = list[i].first;
      break;
    }
  }
  next_step_ = next;
  step_valid_from_ = frame_cycle + 1;
  step_mode_ = mode5;
  if (found) run_sequencer_step(actions);
}

void Apu::settle_lengths() {
  if ((unsettled & 1) != 0) pulse1.length.settle();
  if ((unsettled & 2) != 0) pulse2.length.settle();
  if ((unsettled & 4) != 0) triangle.length.settle();
  if ((unsettled & 8) != 0) noise.length.settle();
  unsettled = 0;
  level_dirty = true;
}

void Apu::step_triangle() {
  triangle.timer = triangle.period;
  if (triangle.linear != 0 && triangle.length.counter != 0) {
    triangle.step = (triangle.step + 1) & 31;
    triangle.output = triangle_level(triangle.step);
    level_dirty = true;
  }
}

void Apu::step_noise() {
  noise.timer = noise.period;
  const unsigned feedback = (noise.shift ^ (noise.shift >> (noise.mode_shift & 15))) & 1;
  noise.shift = static_cast<std::uint16_t>((noise.shift >> 1) | (feedback << 14));
  if (noise.length.counter != 0) level_dirty = true;
}

// ---- quiet cycles ----

namespace {

// Reloads until a pulse's duty output changes, by [duty][step]: the step
// counts down, and every sequence holds both levels.
constexpr std::array<std::array<std::uint8_t, 8>, 4> kReloadsToFlip = [] {
  std::array<std::array<std::uint8_t, 8>, 4> t{};
  for (int d = 0; d < 4; ++d) {
    for (int s = 0; s < 8; ++s) {
      int j = 1;
      while (j < 8 && kDutySequences[d][(s - j) & 7] == kDutySequences[d][s]) ++j;
      t[d][s] = static_cast<std::uint8_t>(j);
    }
  }
  return t;
}();

constexpr std::uint64_t kNever = std::uint64_t{1} << 40;

// Runs a reloading down-counter `n` clocks on; returns how many times it reloaded.
[[gnu::always_inline]] inline std::uint64_t advance_timer(std::uint32_t& timer, std::uint32_t period, std::uint64_t n) {
  if (n <= timer) {
    timer -= static_cast<std::uint32_t>(n);
    return 0;
  }
  n -= static_cast<std::uint64_t>(timer) + 1;
  const std::uint64_t len = static_cast<std::uint64_t>(period) + 1;
  std::uint64_t reloads = 1;
  if (n >= 4 * len) {
    reloads += n / len;
    n %= len;
  } else {
    while (n >= len) {
      n -= len;
      ++reloads;
    }
  }
  timer = period - static_cast<std::uint32_t>(n);
  return reloads;
}

}  // namespace

void Apu::catch_up() {
  if (emit_span_ != emit_in_) {
    const std::uint64_t e = emit_span_ - emit_in_;
    phase += e * box_rate;
    accumulated_cycles += e;
    emit_span_ = emit_in_;
  }
  if (quiet_len_ != quiet_) advance_quiet();
}

// The timers and counters over the quiet cycles since the span began.
inline void Apu::advance_quiet() {
  const std::uint32_t d = quiet_len_ - quiet_;
  quiet_len_ = quiet_;
  // The quiet cycles began with the parity `put` had before them.
  const bool first_put = put != ((d & 1) != 0);
  const std::uint32_t ticks = first_put ? (d + 1) / 2 : d / 2;
  frame_cycle += d;
  apu_cycle += ticks;
  dmc.reloaded = false;  // no quiet cycle reloads the DMC timer
  dmc.timer -= ticks;    // nor reaches its reload
  advance_timer(triangle.timer, triangle.period, d);  // a quiet triangle does not step
  pulse1.step = (pulse1.step - advance_timer(pulse1.timer, pulse1.period, ticks)) & 7;
  pulse2.step = (pulse2.step - advance_timer(pulse2.timer, pulse2.period, ticks)) & 7;
  for (std::uint64_t r = advance_timer(noise.timer, noise.period, ticks); r != 0; --r) {
    const unsigned feedback = (noise.shift ^ (noise.shift >> (noise.mode_shift & 15))) & 1;
    noise.shift = static_cast<std::uint16_t>((noise.shift >> 1) | (feedback << 14));
  }
}

bool Apu::event_cycle() {
  // The units catch up with the quiet cycles; the averaging counters can wait
  // for the next sample.
  if (quiet_len_ != quiet_) advance_quiet();
  cycle_units();
  if (!fast_path_enabled) {
    catch_up();
    accumulated += level + expansion;
    ++accumulated_cycles;
    phase += box_rate;
    if (phase >= cpu_hz) emit_sample();
    emit_in_ = emit_span_ = 1;
    return false;
  }
  quiet_ = quiet_len_ = quiet_cycles();
  return true;
}

std::uint32_t Apu::unseen_run() {
  catch_up();
  if (((enable_hold | ending | load_countdown) != 0) | frame_irq_clear | pending_frame_write.has_value() |
      (mode5 != step_mode_))
    return 0;
  // Any sequencer step may raise or lower the frame interrupt.
  const std::uint32_t at = frame_cycle + 1 - step_valid_from_;
  const std::uint32_t span = next_step_ - step_valid_from_;
  if (at >= span) return 0;
  std::uint64_t n = span - at;
  // The output unit asks for the next byte (or stops) only as it takes the
  // buffer, at the reload that finds one bit left; without a buffer it
  // falls silent and asks for nothing.
  if (dmc.buffer) {
    const std::uint64_t bits_before = dmc.bits > 1 ? dmc.bits - 1u : 0u;
    const std::uint64_t ticks = static_cast<std::uint64_t>(dmc.timer) + 1 + bits_before * (dmc.period + 1ull);
    n = std::min(n, 2 * ticks - (put ? 2 : 1));
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 1u << 30));
}

void Apu::run(std::uint32_t n) {
  while (n != 0) {
    const std::uint32_t q = std::min(quiet_, n);
    if (q != 0) {
      run_quiet(q);
      n -= q;
    } else {
      step();
      --n;
    }
  }
}

// APU cycles until the pulse's next reload that can change the mix; kNever
// when none can (a silent pulse only counts and steps).
inline std::uint64_t Apu::pulse_event_ticks(const Pulse& p) const {
  if (p.period < 8 || p.length.counter == 0) return kNever;
  const std::uint64_t first = static_cast<std::uint64_t>(p.timer) + 1;
  if (!consistent_) return first;
  if (p.target > 2047 || p.envelope.level() == 0) return kNever;
  const std::uint64_t more = kReloadsToFlip[p.duty & 3][p.step & 7] - 1u;
  return first + more * (static_cast<std::uint64_t>(p.period) + 1);
}

// The same for the noise channel: its output follows bit 0 of the shift
// register, which after j <= 14 shifts is the present bit j.
inline std::uint64_t Apu::noise_event_ticks() const {
  if (noise.length.counter == 0) return kNever;
  const std::uint64_t first = static_cast<std::uint64_t>(noise.timer) + 1;
  if (!consistent_) return first;
  if (noise.envelope.level() == 0) return kNever;
  const unsigned s = noise.shift;
  const unsigned differ = (s ^ ((s & 1) != 0 ? 0x7FFFu : 0u)) & 0x7FFEu;
  if (differ == 0) return first;
  const std::uint64_t more = static_cast<unsigned>(std::countr_zero(differ)) - 1u;
  return first + more * (static_cast<std::uint64_t>(noise.period) + 1);
}

// The cycles after this one in which no unit does more than count down.
inline std::uint32_t Apu::quiet_cycles() const {
  if (((enable_hold | ending | load_countdown | unsettled) != 0) | frame_irq_clear | level_dirty |
      pending_frame_write.has_value() | (mode5 != step_mode_))
    return 0;
  // The sequencer position stays inside the span its cached look-up holds for.
  const std::uint32_t at = frame_cycle + 1 - step_valid_from_;
  const std::uint32_t span = next_step_ - step_valid_from_;
  if (at >= span) return 0;
  std::uint64_t quiet = span - at;
  if (triangle.linear != 0 && triangle.length.counter != 0) quiet = std::min<std::uint64_t>(quiet, triangle.timer);
  // APU cycles until the first of the channels' changes; the next cycle is an APU cycle when `put` is set.
  const std::uint64_t ticks =
      std::min(std::min(static_cast<std::uint64_t>(dmc.timer) + 1, pulse_event_ticks(pulse1)),
               std::min(pulse_event_ticks(pulse2), noise_event_ticks()));
  quiet = std::min(quiet, 2 * ticks - (put ? 2 : 1));
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(quiet, 1u << 30));
}

inline void Apu::cycle_units() {
  const bool apu_tick = put;
  put = !put;
  dmc.reloaded = false;

  bool frame_write_applied = false;
  if (((enable_hold | ending | load_countdown) != 0) | (apu_tick & frame_irq_clear) | pending_frame_write.has_value()) {
    frame_write_applied = step_countdowns(apu_tick);
  }
  // Frame sequencer: the step list is searched only when the position leaves
  // the span [step_valid_from_, next_step_) the cached look-up holds for, or
  // the mode changed.
  if (!frame_write_applied) {
    ++frame_cycle;
    if ((frame_cycle - step_valid_from_ >= next_step_ - step_valid_from_) | (mode5 != step_mode_)) sequencer_lookup();
  }
  // Length reloads and halt changes written in the previous cycle.
  if (unsettled != 0) settle_lengths();

  // The triangle's timer runs at the CPU rate.
  if (triangle.timer != 0) {
    --triangle.timer;
  } else {
    step_triangle();
  }

  if (apu_tick) {
    if (pulse1.clock_timer()) level_dirty = true;
    if (pulse2.clock_timer()) level_dirty = true;
    if (noise.timer != 0) {
      --noise.timer;
    } else {
      step_noise();
    }
    ++apu_cycle;
    if (dmc.timer != 0) {
      --dmc.timer;
    } else {
      reload_dmc_output();
    }
  }

  if (level_dirty) mix();
}

namespace {

[[gnu::noinline]] void append_grown(std::vector<double>& list, double value) { list.push_back(value); }

}  // namespace

// ceil((cpu_hz - phase) / box_rate): the cycles until `phase` reaches
// `cpu_hz`, when no cycle in between can get there. Otherwise 1, and the
// next cycle checks again as a plain cycle would.
std::uint32_t Apu::cycles_to_emit() {
  if (phase >= cpu_hz || box_rate >= cpu_hz) return 1;
  if (box_rate == 0) return 1u << 30;
  const std::uint64_t need = cpu_hz - phase;
  if (phase < box_rate) {
    // After a sample the count is the ceiling of cpu_hz / box_rate or one less.
    if (emit_ceil_hz_ != cpu_hz || emit_ceil_rate_ != box_rate) {
      emit_ceil_ = (cpu_hz + box_rate - 1) / box_rate;
      emit_ceil_hz_ = cpu_hz;
      emit_ceil_rate_ = box_rate;
    }
    const std::uint64_t k = emit_ceil_ - 1;
    return static_cast<std::uint32_t>(k * box_rate >= need ? k : k + 1);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>((need + box_rate - 1) / box_rate, 1u << 30));
}

void Apu::emit_due() {
  const std::uint64_t span = emit_span_;
  phase += span * box_rate;
  accumulated_cycles += span;
  if (phase >= cpu_hz) {
    phase -= cpu_hz;
    const double value = accumulated / static_cast<double>(accumulated_cycles);
    // The list has room for a few frames; growing it is out of line, so
    // that the common path keeps to the registers it needs.
    if (samples.size() != samples.capacity()) [[likely]] {
      samples.push_back(value);
    } else {
      append_grown(samples, value);
    }
    accumulated = 0;
    accumulated_cycles = 0;
  }
  // The common case, right after a sample: the ceiling of cpu_hz / box_rate
  // or one less (the cached pair is only set while box_rate < cpu_hz).
  if (phase < box_rate && emit_ceil_rate_ == box_rate && emit_ceil_hz_ == cpu_hz) {
    const std::uint64_t k = emit_ceil_ - 1;
    emit_in_ = emit_span_ = static_cast<std::uint32_t>(phase + k * box_rate >= cpu_hz ? k : k + 1);
    return;
  }
  emit_in_ = emit_span_ = cycles_to_emit();
}

void Apu::emit_sample() {
  phase -= cpu_hz;
  samples.push_back(accumulated / static_cast<double>(accumulated_cycles));
  accumulated = 0;
  accumulated_cycles = 0;
}

// ---- output path ----

std::vector<double> design_fir_lowpass(std::size_t count, double cutoff_hz, double rate_hz) {
  std::vector<double> taps(count);
  if (count == 0) return taps;
  constexpr double pi = std::numbers::pi;
  const double fc = cutoff_hz / rate_hz;
  // The centre lies halfway between the two middle taps for an even count,
  // so that the response is symmetric.
  const double centre = static_cast<double>(count - 1) / 2.0;
  const double span = count > 1 ? static_cast<double>(count - 1) : 1.0;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double e = static_cast<double>(i) - centre;
    const double ideal = e == 0 ? 2.0 * fc : std::sin(2.0 * pi * fc * e) / (pi * e);
    const double x = static_cast<double>(i) / span;
    const double window = 0.42 - 0.5 * std::cos(2.0 * pi * x) + 0.08 * std::cos(4.0 * pi * x);
    taps[i] = window * ideal;
    sum += taps[i];
  }
  if (sum != 0) {
    for (double& t : taps) t /= sum;
  }
  return taps;
}

namespace {

using Pair2 = double __attribute__((vector_size(16)));
using Quad = double __attribute__((vector_size(32)));

// Outputs j .. j + 4 * lanes - 1 of the filter below, in four registers of
// `lanes` doubles; each lane adds its own terms one after another in tap order.
template <class V>
[[gnu::always_inline]] inline void fir_group(const double* tap, std::size_t n_taps, const double* y, std::size_t len,
                                             std::size_t j, double* out) {
  constexpr std::size_t lanes = sizeof(V) / sizeof(double);
  V a0{}, a1{}, a2{}, a3{};
  V t{}, x0, x1, x2, x3;
  const auto term = [&](double tk, const double* x) {
    for (std::size_t l = 0; l < lanes; ++l) t[l] = tk;
    std::memcpy(&x0, x, sizeof x0);
    std::memcpy(&x1, x + lanes, sizeof x1);
    std::memcpy(&x2, x + 2 * lanes, sizeof x2);
    std::memcpy(&x3, x + 3 * lanes, sizeof x3);
    a0 += t * x0;
    a1 += t * x1;
    a2 += t * x2;
    a3 += t * x3;
  };
  const double* y0 = y + j;
  std::size_t k = 0;
  for (; k + 4 <= n_taps; k += 4, ++y0) {
    term(tap[k], y0);
    term(tap[k + 1], y0 + len);
    term(tap[k + 2], y0 + 2 * len);
    term(tap[k + 3], y0 + 3 * len);
  }
  for (; k < n_taps; ++k) term(tap[k], y + (k & 3) * len + j + (k >> 2));
  std::memcpy(out + j, &a0, sizeof a0);
  std::memcpy(out + j + lanes, &a1, sizeof a1);
  std::memcpy(out + j + 2 * lanes, &a2, sizeof a2);
  std::memcpy(out + j + 3 * lanes, &a3, sizeof a3);
}

// Outputs `count` filtered values: output j is the sum over k of tap[k] *
// z[4j + k], added in tap order. `y` holds z split into its four phases,
// y[m * len + i] = z[4i + m], so that the terms of neighbouring outputs lie
// side by side and eight outputs are summed at once, two to a register;
// each lane still adds its own terms one after another in tap order.
// `from` outputs are done already.
void fir_decimate(const double* tap, std::size_t n_taps, const double* y, std::size_t len, std::size_t count,
                  double* out, std::size_t from = 0) {
  std::size_t j = from;
  for (; j + 8 <= count; j += 8) fir_group<Pair2>(tap, n_taps, y, len, j, out);
  for (; j < count; ++j) {
    double acc = 0;
    for (std::size_t k = 0; k < n_taps; ++k) acc += tap[k] * y[(k & 3) * len + j + (k >> 2)];
    out[j] = acc;
  }
}

#if defined(__x86_64__)
// The same sixteen outputs at a time, four to a 256-bit register. Only the
// separate multiply and add of the plain form: no fused multiply-add, which
// would round once instead of twice.
__attribute__((target("avx"))) void fir_decimate_wide(const double* tap, std::size_t n_taps, const double* y,
                                                       std::size_t len, std::size_t count, double* out) {
  std::size_t j = 0;
  for (; j + 16 <= count; j += 16) fir_group<Quad>(tap, n_taps, y, len, j, out);
  fir_decimate(tap, n_taps, y, len, count, out, j);
}

bool has_wide_vectors() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
#endif

void fir_decimate_best(const double* tap, std::size_t n_taps, const double* y, std::size_t len, std::size_t count,
                       double* out) {
#if defined(__x86_64__)
  static const bool wide = has_wide_vectors();
  if (wide) {
    fir_decimate_wide(tap, n_taps, y, len, count, out);
    return;
  }
#endif
  fir_decimate(tap, n_taps, y, len, count, out);
}

}  // namespace

void Apu::take_samples(std::vector<double>& out) {
  const std::size_t used = samples.size() - samples.size() % 4;
  const std::size_t groups = used / 4;
  const std::size_t n_taps = std::min(taps.size(), kTapCount);
  if (history.size() != kHistory) {
    // Only a foreign record can get here: the missing oldest values are silence.
    std::vector<double> h(kHistory, 0.0);
    const std::size_t kept = std::min(history.size(), kHistory);
    std::copy(history.end() - static_cast<std::ptrdiff_t>(kept), history.end(),
              h.end() - static_cast<std::ptrdiff_t>(kept));
    history = std::move(h);
  }
  const std::size_t from = out.size();
  out.resize(from + groups);

  // The filter runs over the last 95 samples of earlier calls followed by the
  // whole groups of four gathered since; output j's window starts at index
  // 4j + 3 of that sequence, which is split into its four phases.
  // Phase i of the first kHead rows lies in the history, the rest in the new samples.
  static_assert(kHistory % 4 == 3);
  constexpr std::size_t kHead = kHistory / 4;
  const std::size_t len = groups + kHead;
  work_.resize(4 * len);
  for (std::size_t i = 0; i < kHead; ++i) {
    for (std::size_t m = 0; m < 4; ++m) work_[m * len + i] = history[4 * i + m + 3];
  }
  for (std::size_t i = kHead; i < len; ++i) {
    for (std::size_t m = 0; m < 4; ++m) work_[m * len + i] = samples[4 * i + m + 3 - kHistory];
  }
  fir_decimate_best(taps.data(), n_taps, work_.data(), len, groups, out.data() + from);

  // The last 95 values of the sequence become the history.
  if (used >= kHistory) {
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(used - kHistory),
              samples.begin() + static_cast<std::ptrdiff_t>(used), history.begin());
  } else if (used != 0) {
    std::copy(history.begin() + static_cast<std::ptrdiff_t>(used), history.end(), history.begin());
    std::copy(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(used),
              history.end() - static_cast<std::ptrdiff_t>(used));
  }
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(used));
}

AnalogueStage AnalogueStage::make(double rate, std::span<const double> high_cutoffs, std::optional<double> low_cutoff) {
  constexpr double pi = std::numbers::pi;
  const double dt = 1.0 / rate;
  AnalogueStage s;
  for (double f : high_cutoffs) {
    const double rc = 1.0 / (2.0 * pi * f);
    s.highs.push_back(rc / (rc + dt));
    s.high_state.emplace_back(0.0, 0.0);
  }
  if (low_cutoff) {
    const double rc = 1.0 / (2.0 * pi * *low_cutoff);
    s.low = dt / (dt + rc);
  }
  return s;
}

AnalogueStage AnalogueStage::for_model(const ConsoleModel& model, double rate) {
  return make(rate, model.high_pass_hz, model.low_pass_hz);
}

void AnalogueStage::process_in_place(std::span<double> samples) {
  const std::size_t n = std::min(highs.size(), high_state.size());
  for (double& s : samples) {
    double x = s;
    if (low) {
      low_out += *low * (x - low_out);
      x = low_out;
    }
    for (std::size_t i = 0; i < n; ++i) {
      auto& [p, q] = high_state[i];
      const double y = highs[i] * (x + q - p);
      p = x;
      q = y;
      x = y;
    }
    s = x;
  }
}

}  // namespace tessaron

namespace tessaron {

Status AnalogueStage::validate() const {
  if (highs.size() != high_state.size()) return Error{"an audio filter state with mismatched filter counts"};
  return {};
}

}  // namespace tessaron
