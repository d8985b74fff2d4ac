#pragma once
// A cycle-level model of the OPLL family of FM sound chips: nine
// two-operator channels, fifteen built-in instruments and one user
// instrument, and a rhythm mode in which channels 7-9 play five percussion
// voices. The chip visits its 18 operator slots one per step (four clock
// cycles) and every step advances a pipeline in which the stages work on
// different slots; every quantity is an integer, so the output is exact.
//
// The host stores a byte in `bus` and sets bit 0 of `write_a` (address) or
// `write_d` (data) between runs; the chip takes the write over in its
// following steps. `run` appends one (melody, rhythm) pair per step to
// `output`, which the host takes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fmsynth {

// One patch. Two-entry fields: entry 0 the modulator, entry 1 the carrier.
struct Instrument {
  std::array<std::uint32_t, 2> am{}, vib{}, eg{}, ksr{}, mult{}, ksl{}, ar{}, dr{}, sl{}, rr{};
  std::uint32_t tl = 0, dc = 0, dm = 0, fb = 0;

  // The eight bytes of registers $00-$07.
  std::array<std::uint8_t, 8> to_registers() const;
  static Instrument from_registers(const std::array<std::uint8_t, 8>& r);
  // Whether every field fits the register bits it comes from.
  bool in_range() const;

  template <class A>
  void fields(A& a) {
    a(tl, dc, dm, fb, am, vib, eg, ksr, mult, ksl, ar, dr, sl, rr);
  }
  bool operator==(const Instrument&) const = default;
};

// A chip variant: its patch set and behaviour flags.
struct OpllVariant {
  // 0-14: instruments 1-15; 15-20: bass drum modulator, hi-hat, tom, bass
  // drum carrier, snare drum, top cymbal.
  std::array<Instrument, 21> patches;
  const char* name;
  std::uint32_t id;
  std::uint8_t output_style;  // 0, 1 or 2: how the output multiplexer presents values
  bool rhythm_forced;         // rhythm mode cannot be left

  // The variant of this exact name ("YM2413", "DS1001", "YM2413B",
  // "YMF281", "YMF281B", "YM2423"), or null.
  static const OpllVariant* by_name(std::string_view name);
  static const std::array<OpllVariant, 6>& all();
};

inline constexpr std::array<std::uint32_t, 18> filled18(std::uint32_t v) {
  std::array<std::uint32_t, 18> a{};
  for (auto& e : a) e = v;
  return a;
}

// Every field of the chip after the variant, at its power-on value (except
// the rhythm registers, which the variant decides).
struct OpllRegisters {
  std::uint64_t cycles = 0;
  std::uint64_t leftover = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> output;
  std::uint32_t cycle = 0;
  std::uint32_t bus = 0;
  std::uint32_t write_a = 0;
  std::uint32_t write_d = 0;
  bool write_a_en = false;
  bool write_d_en = false;
  bool address_valid = false;
  bool data_pending = false;
  std::uint32_t mode_address = 0;
  std::uint32_t address = 0;
  std::uint32_t data = 0;
  std::array<std::uint32_t, 9> fnum{}, block{}, key_on{}, sustain_on{}, volume{}, instrument{};
  std::uint32_t rhythm = 0;
  std::uint32_t test = 0;
  Instrument user_patch;
  std::uint32_t eg_counter = 0, eg_counter_prev = 0, eg_timer = 0, eg_timer_low = 0, eg_timer_carry = 0,
                eg_timer_first_one = 0, eg_timer_shift = 0, eg_timer_seen_one = 0;
  std::array<std::uint32_t, 18> eg_state = filled18(3);
  std::array<std::uint32_t, 18> eg_level = filled18(127);
  std::uint32_t eg_key = 0, eg_key_event = 0, eg_near_max = 0, eg_rate = 0, eg_rate_max = 0, eg_rate_zero = 0,
                eg_step = 0, eg_step_low = 0, eg_rate_high = 0, eg_sustain = 0, eg_ksltl = 0, eg_out = 127,
                eg_mute = 0;
  std::uint32_t pg_out = 0, pg_inc = 0;
  std::array<std::uint32_t, 18> pg_phase{};
  std::uint32_t pg_phase_next = 0;
  std::array<std::int32_t, 9> fb1{}, fb2{};
  std::int32_t fb_sum = 0;
  std::uint32_t op_mod = 0, op_sign = 0, op_logsin = 0, op_exp = 0, op_shift = 0;
  std::int32_t ch_out = 0;
  std::int32_t rhythm_hold1 = 0, rhythm_hold2 = 0, rhythm_hold3 = 0, rhythm_hold4 = 0, rhythm_hold5 = 0;
  std::uint32_t lfo_counter = 0, vib_position = 0, am_value = 0, am_step = 0, am_down = 0, am_carry = 0, am_out = 0;
  std::uint32_t tl_value = 0, dc_history = 0, dm_history = 0, next_fb = 0, next_am = 0, next_vib = 0;
  std::uint32_t prep_eg = 0, prep_ksr = 0, prep_ksr_base = 0, prep_ksl_index = 0, prep_block = 0;
  std::uint32_t next_mult = 0, prep_ksl = 0;
  std::array<std::uint32_t, 3> prep_rates{};
  std::uint32_t next_sl = 0, next_fnum = 0, next_block = 0;
  std::uint32_t rhythm_enable = 0;
  std::uint32_t noise = 0;
  std::uint32_t rhythm_step = 6;
  std::uint32_t hh_bit2 = 0, hh_bit3 = 0, hh_bit7 = 0, hh_bit8 = 0, tc_bit3 = 0, tc_bit5 = 0;
  std::int32_t out_melody = 0, out_rhythm = 0;
};

class OPLL : public OpllRegisters {
 public:
  const OpllVariant* variant = nullptr;
  std::array<std::uint16_t, 256> log_sin{};
  std::array<std::uint16_t, 256> exp{};

  // An empty chip (no variant): what a state load decodes into.
  OPLL() = default;
  explicit OPLL(const OpllVariant& v);

  // Advances n clock cycles: one slot step per 4, the remainder kept.
  void run(std::uint64_t n);
  // Back to power-on; the variant and the tables stay.
  void reset();
  // One slot step.
  void step();

  // Host writes: the byte goes on the bus and the write's strobe starts.
  void write_address(std::uint8_t v) {
    bus = v;
    write_a |= 1;
  }
  void write_data(std::uint8_t v) {
    bus = v;
    write_d |= 1;
  }

  static std::array<std::uint16_t, 256> build_log_sin_table();
  static std::array<std::uint16_t, 256> build_exp_table();

  // Null when every value that indexes a table or an array, or is used as
  // a shift count, is in range; else what is not.
  const char* check() const;

  // The record: the variant's name, then the other 99 fields in order. A
  // reader (a walker with `fail`) looks the name up and rebuilds the tables.
  template <class A>
  void fields(A& a) {
    std::string name = variant ? variant->name : "";
    a(name);
    if constexpr (requires(A& r) { r.fail(std::string()); }) {
      if (!a.ok()) return;
      const OpllVariant* v = OpllVariant::by_name(name);
      if (!v) {
        a.fail("no part named " + name);
        return;
      }
      variant = v;
      log_sin = build_log_sin_table();
      exp = build_exp_table();
      still_ready = false;
    }
    a(cycles, leftover, output, cycle, bus, write_a, write_d, write_a_en, write_d_en, address_valid, data_pending,
      mode_address, address, data, fnum, block, key_on, sustain_on, volume, instrument, rhythm, test, user_patch,
      eg_counter, eg_counter_prev, eg_timer, eg_timer_low, eg_timer_carry, eg_timer_first_one, eg_timer_shift,
      eg_timer_seen_one, eg_state, eg_level, eg_key, eg_key_event, eg_near_max, eg_rate, eg_rate_max,
      eg_rate_zero, eg_step, eg_step_low, eg_rate_high, eg_sustain, eg_ksltl, eg_out, eg_mute, pg_out, pg_inc,
      pg_phase, pg_phase_next, fb1, fb2, fb_sum, op_mod, op_sign, op_logsin, op_exp, op_shift, ch_out,
      rhythm_hold1, rhythm_hold2, rhythm_hold3, rhythm_hold4, rhythm_hold5, lfo_counter, vib_position, am_value,
      am_step, am_down, am_carry, am_out, tl_value, dc_history, dm_history, next_fb, next_am, next_vib, prep_eg,
      prep_ksr, prep_ksr_base, prep_ksl_index, prep_block, next_mult, prep_ksl, prep_rates, next_sl, next_fnum,
      next_block, rhythm_enable, noise, rhythm_step, hh_bit2, hh_bit3, hh_bit7, hh_bit8, tc_bit3, tc_bit5,
      out_melody, out_rhythm);
  }

 private:
  const Instrument& channel_patch(unsigned n) const {
    return instrument[n] == 0 ? user_patch : variant->patches[instrument[n] - 1];
  }
  using Output = std::pair<std::int32_t, std::int32_t>;
  // What a slot's step takes from the registers and the patches: the
  // envelope-side and phase-side values it prepares and what its key and
  // rate choice read.
  struct SlotPrep {
    std::uint32_t tl, eg, ksr, ksl, ksr_base, ksl_index, block;
    std::array<std::uint32_t, 3> rates;
    std::uint32_t ksltl;
    std::uint32_t key, sustain, rate_ks, rate_off, release_7;
    std::uint32_t fnum, fblock, mult, vib, am, sl, fb, dc, dm, inc;
    std::uint32_t rhythm_step;
  };
  // A pass of steps either may change anything, or runs still: no register
  // changes in it, with the rhythm flag off or on throughout, and each
  // slot's prepared values come from `still`, made once for the registers.
  enum class Pass { busy, still, still_rhythm };
  std::array<SlotPrep, 18> still{};
  bool still_ready = false;  // `still` is made from the present registers
  bool still_rhythm = false;  // ... with the rhythm flag on

  SlotPrep prepare(unsigned c, bool R, std::uint32_t r0, std::uint32_t rs) const;
  void prepare_still(bool R);
  // Whether a write strobe is on its way through the chip.
  bool strobes() const {
    return (write_a | write_d | static_cast<std::uint32_t>(write_a_en) | static_cast<std::uint32_t>(write_d_en)) != 0;
  }
  void keep_envelope_side(const SlotPrep& p);
  void keep_phase_side(const SlotPrep& p);
  bool pending_write_made() const;
  bool can_run_still();
  void settle_still(unsigned first, unsigned k);
  void write_registers(unsigned c);
  void write_channel_register(unsigned c);
  void run_steps(std::uint64_t n);
  template <bool MelodyOnly>
  void run_steps_as(std::uint64_t n);
  template <bool MelodyOnly, Pass P>
  unsigned run_pass(Output* outs, unsigned m);
  template <unsigned C, bool MelodyOnly, Pass P>
  void step_at(Output& previous);
};

}  // namespace fmsynth
