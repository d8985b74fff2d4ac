/*
 * Emulates an FM sound chip slot by slot: eighteen steps make a pass over nine channels of two
 * operators, and each step appends one melody and rhythm output pair. run turns clocks into steps,
 * run_steps_as groups them into passes, and step_at advances a pipeline in which prepare gathers a
 * slot's register and patch values and later steps turn them into phase, level and output. When
 * nothing can change a register during a pass, it reads a cached table in place of calling
 * prepare, and settle_still then restores the skipped fields. Code that changes registers must
 * clear still_ready, or later passes play old values.
 */
#include "chip/opll.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fmsynth {

// ---- instruments ----

std::array<std::uint8_t, 8> Instrument::to_registers() const {
  // Fields are shifted into place without masks, so a value wider than its field would spill into
  // its neighbour; in_range states the widths this relies on.
  std::array<std::uint8_t, 8> r{};
  for (unsigned h = 0; h < 2; ++h) {
    r[h] = static_cast<std::uint8_t>((am[h] << 7) | (vib[h] << 6) | (eg[h] << 5) | (ksr[h] << 4) | mult[h]);
    r[4 + h] = static_cast<std::uint8_t>((ar[h] << 4) | dr[h]);
    r[6 + h] = static_cast<std::uint8_t>((sl[h] << 4) | rr[h]);
  }
  r[2] = static_cast<std::uint8_t>((ksl[0] << 6) | tl);
  r[3] = static_cast<std::uint8_t>((ksl[1] << 6) | (dc << 4) | (dm << 3) | fb);
  return r;
}

// Reverses to_registers for values in range. Each field is cut to its width, so any eight bytes
// give an instrument that passes in_range. Bit 5 of byte 3 has no field and is lost: 0x37 packs
// back as 0x17.
Instrument Instrument::from_registers(const std::array<std::uint8_t, 8>& r) {
  Instrument p;
  for (unsigned h = 0; h < 2; ++h) {
    p.am[h] = (r[h] >> 7) & 1;
    p.vib[h] = (r[h] >> 6) & 1;
    p.eg[h] = (r[h] >> 5) & 1;
    p.ksr[h] = (r[h] >> 4) & 1;
    p.mult[h] = r[h] & 0x0F;
    p.ar[h] = r[4 + h] >> 4;
    p.dr[h] = r[4 + h] & 0x0F;
    p.sl[h] = r[6 + h] >> 4;
    p.rr[h] = r[6 + h] & 0x0F;
  }
  p.ksl[0] = r[2] >> 6;
  p.tl = r[2] & 0x3F;
  p.ksl[1] = r[3] >> 6;
  p.dc = (r[3] >> 4) & 1;
  p.dm = (r[3] >> 3) & 1;
  p.fb = r[3] & 7;
  return p;
}

bool Instrument::in_range() const {
  // The widths of the register fields each value came from: a saved patch
  // beyond them would index the multiplier table out of bounds or shift by
  // out-of-range counts.
  for (unsigned h = 0; h < 2; ++h) {
    if (am[h] > 1 || vib[h] > 1 || eg[h] > 1 || ksr[h] > 1 || mult[h] > 15 || ksl[h] > 3 || ar[h] > 15 ||
        dr[h] > 15 || sl[h] > 15 || rr[h] > 15)
      return false;
  }
  return tl <= 63 && dc <= 1 && dm <= 1 && fb <= 7;
}

// ---- variants ----

namespace {

using Regs = std::array<std::uint8_t, 8>;
using Set = std::array<Regs, 15>;

// Row i of a set becomes patches[i], with its bytes in the layout from_registers reads, so both
// row order and byte order matter.
constexpr Set kSetA = {{
    {0x71, 0x61, 0x1E, 0x17, 0xD0, 0x78, 0x00, 0x17}, {0x13, 0x41, 0x1A, 0x0D, 0xD8, 0xF7, 0x23, 0x13},
    {0x13, 0x01, 0x99, 0x00, 0xF2, 0xC4, 0x11, 0x23}, {0x31, 0x61, 0x0E, 0x07, 0xA8, 0x64, 0x70, 0x27},
    {0x32, 0x21, 0x1E, 0x06, 0xE0, 0x76, 0x00, 0x28}, {0x31, 0x22, 0x16, 0x05, 0xE0, 0x71, 0x00, 0x18},
    {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x10, 0x07}, {0x23, 0x21, 0x2D, 0x14, 0xA2, 0x72, 0x00, 0x07},
    {0x61, 0x61, 0x1B, 0x06, 0x64, 0x65, 0x10, 0x17}, {0x41, 0x61, 0x0B, 0x18, 0x85, 0xF7, 0x71, 0x07},
    {0x13, 0x01, 0x83, 0x11, 0xFA, 0xE4, 0x10, 0x04}, {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12},
    {0x61, 0x50, 0x0C, 0x05, 0xC2, 0xF5, 0x20, 0x42}, {0x01, 0x01, 0x55, 0x03, 0xC9, 0x95, 0x03, 0x02},
    {0x61, 0x41, 0x89, 0x03, 0xF1, 0xE4, 0x40, 0x13},
}};
constexpr Set kSetB = {{
    {0x03, 0x21, 0x05, 0x06, 0xE8, 0x81, 0x42, 0x27}, {0x13, 0x41, 0x14, 0x0D, 0xD8, 0xF6, 0x23, 0x12},
    {0x11, 0x11, 0x08, 0x08, 0xFA, 0xB2, 0x20, 0x12}, {0x31, 0x61, 0x0C, 0x07, 0xA8, 0x64, 0x61, 0x27},
    {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28}, {0x02, 0x01, 0x06, 0x00, 0xA3, 0xE2, 0xF4, 0xF4},
    {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x11, 0x07}, {0x23, 0x21, 0x22, 0x17, 0xA2, 0x72, 0x01, 0x17},
    {0x35, 0x11, 0x25, 0x00, 0x40, 0x73, 0x72, 0x01}, {0xB5, 0x01, 0x0F, 0x0F, 0xA8, 0xA5, 0x51, 0x02},
    {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12}, {0x71, 0x23, 0x11, 0x06, 0x65, 0x74, 0x18, 0x16},
    {0x01, 0x02, 0xD3, 0x05, 0xC9, 0x95, 0x03, 0x02}, {0x61, 0x63, 0x0C, 0x00, 0x94, 0xC0, 0x33, 0xF6},
    {0x21, 0x72, 0x0D, 0x00, 0xC1, 0xD5, 0x56, 0x06},
}};
constexpr Set kSetC = {{
    {0x62, 0x21, 0x1A, 0x07, 0xFF, 0x67, 0x00, 0x16}, {0x20, 0x10, 0x45, 0x01, 0xF6, 0x83, 0x80, 0x03},
    {0x13, 0x01, 0x96, 0x00, 0xF2, 0xD3, 0x11, 0x03}, {0x31, 0x61, 0x0B, 0x0F, 0xA8, 0x64, 0x70, 0x17},
    {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x00, 0x28}, {0x20, 0x61, 0x82, 0x0E, 0x9A, 0x61, 0x20, 0x27},
    {0x21, 0x61, 0x1B, 0x07, 0x84, 0x83, 0x10, 0x07}, {0x37, 0x32, 0xCA, 0x02, 0x66, 0x64, 0x40, 0x27},
    {0x41, 0x61, 0x07, 0x03, 0xC5, 0x77, 0x51, 0x07}, {0x36, 0x01, 0x5E, 0x07, 0xF2, 0xF3, 0xF0, 0xF3},
    {0x20, 0x00, 0x18, 0x06, 0xF5, 0xE3, 0x20, 0x13}, {0x17, 0x81, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x03},
    {0x35, 0x64, 0x00, 0x00, 0xFF, 0xF3, 0x70, 0xF5}, {0x0F, 0x31, 0x03, 0x07, 0xFC, 0xE3, 0x3F, 0xFC},
    {0x2A, 0x21, 0x00, 0x07, 0xBF, 0x84, 0x00, 0xF5},
}};
constexpr Set kSetD = {{
    {0x61, 0x61, 0x1B, 0x07, 0x94, 0x54, 0x10, 0x05}, {0xB3, 0xB1, 0x52, 0x04, 0xF3, 0xF2, 0xA0, 0xE9},
    {0x61, 0x21, 0x11, 0x85, 0xF2, 0xF2, 0x50, 0x75}, {0xB3, 0xB2, 0x28, 0x07, 0xF3, 0xF2, 0x90, 0xB4},
    {0x72, 0x31, 0x97, 0x05, 0x51, 0x6F, 0x70, 0x09}, {0x33, 0x30, 0x18, 0x06, 0xF7, 0xF4, 0x50, 0x85},
    {0x71, 0x31, 0x1C, 0x07, 0x51, 0x71, 0x20, 0x26}, {0x71, 0xF4, 0x1B, 0x07, 0x73, 0x3F, 0x00, 0x06},
    {0x70, 0x30, 0x4D, 0x03, 0x42, 0x6F, 0x20, 0x06}, {0x60, 0x20, 0x10, 0x85, 0xF3, 0xF3, 0x20, 0x04},
    {0x61, 0x61, 0x1B, 0x07, 0xC5, 0x96, 0xF0, 0xF6}, {0xF9, 0xF1, 0xDB, 0x00, 0xF5, 0xF3, 0x70, 0xF2},
    {0x60, 0xA2, 0x91, 0x03, 0x94, 0xB1, 0xE0, 0xF7}, {0x30, 0x30, 0x17, 0x06, 0xD3, 0xE1, 0xB0, 0xEB},
    {0x31, 0x36, 0x0D, 0x05, 0xF2, 0xF4, 0x20, 0x99},
}};
// The rows follow the rhythm counter: prepare takes patches[15 + counter], with operator 0 for
// rows 0 to 2 and operator 1 for rows 3 to 5.
constexpr std::array<Regs, 6> kRhythm = {{
    {0x01, 0x00, 0x18, 0x0F, 0xDF, 0x00, 0x6A, 0x00},
    {0x01, 0x00, 0x00, 0x00, 0xC8, 0x00, 0xA7, 0x00},
    {0x05, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x59, 0x00},
    {0x00, 0x01, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x6D},
    {0x00, 0x01, 0x00, 0x00, 0x00, 0xD8, 0x00, 0x48},
    {0x00, 0x01, 0x00, 0x00, 0x00, 0xAA, 0x00, 0x55},
}};

OpllVariant make_variant(const Set& set, bool set_b, const char* name, std::uint32_t id, std::uint8_t style,
                         bool forced) {
  OpllVariant v{};
  for (unsigned i = 0; i < 15; ++i) v.patches[i] = Instrument::from_registers(set[i]);
  for (unsigned i = 0; i < 6; ++i) {
    Regs r = kRhythm[i];
    // Byte 7 holds sl and rr of operator 1, so nothing else differs. The change is made on a copy,
    // as kRhythm serves the other sets too.
    if (set_b && i == 4) r[7] = 0x68;  // this set's snare drum releases differently
    v.patches[15 + i] = Instrument::from_registers(r);
  }
  v.name = name;
  v.id = id;
  v.output_style = style;
  v.rhythm_forced = forced;
  return v;
}

}  // namespace

const std::array<OpllVariant, 6>& OpllVariant::all() {
  // Built on the first call and kept until the program ends, so pointers from by_name stay valid.
  // The fourth argument is an id and not a position: the entry at index 5 has id 6.
  static const std::array<OpllVariant, 6> kAll = {
      make_variant(kSetA, false, "YM2413", 0, 0, false),  make_variant(kSetB, true, "DS1001", 1, 2, true),
      make_variant(kSetA, false, "YM2413B", 2, 1, false), make_variant(kSetC, false, "YMF281", 3, 0, false),
      make_variant(kSetC, false, "YMF281B", 4, 1, false), make_variant(kSetD, false, "YM2423", 6, 0, false),
  };
  return kAll;
}

// Compares whole names, case included. An unknown name gives a null pointer, which the caller must
// test before use.
const OpllVariant* OpllVariant::by_name(std::string_view name) {
  for (const OpllVariant& v : all())
    if (name == v.name) return &v;
  return nullptr;
}

// ---- tables ----

namespace {

std::uint16_t round_capped(double x) {
  const double r = std::nearbyint(x);  // ties to even in the default rounding mode
  // The limits are tested before the cast because converting a double outside the target's range
  // is undefined in C++.
  if (r >= 65535.0) return 65535;
  if (r <= 0.0) return 0;
  return static_cast<std::uint16_t>(r);
}

}  // namespace

std::array<std::uint16_t, 256> OPLL::build_log_sin_table() {
  std::array<std::uint16_t, 256> t{};
  // A quarter sine as attenuation, 256 units for each halving, sampled mid-entry so that sin is
  // never 0 and the logarithm stays finite. Entry 0 is 2137 and entry 255, next to the peak, is 0.
  for (unsigned i = 0; i < 256; ++i) t[i] = round_capped(-256.0 * std::log2(std::sin((i + 0.5) * std::numbers::pi / 512.0)));
  return t;
}

std::array<std::uint16_t, 256> OPLL::build_exp_table() {
  std::array<std::uint16_t, 256> t{};
  // Turns the low eight bits of an attenuation back into an amplitude: entry 0 is 2042 and entry
  // 255 is 1024. The bits above them become a right shift in step_at.
  for (unsigned i = 0; i < 256; ++i) t[i] = round_capped(1024.0 * std::exp2((255.0 - i) / 256.0));
  return t;
}

// ---- lifecycle ----

OPLL::OPLL(const OpllVariant& v) : variant(&v), log_sin(build_log_sin_table()), exp(build_exp_table()) { reset(); }

void OPLL::reset() {
  // Only the OpllRegisters part is overwritten, so the variant and the two tables survive a reset.
  // The still table is derived from registers and must be built again.
  static_cast<OpllRegisters&>(*this) = OpllRegisters{};
  still_ready = false;
  if (variant && variant->rhythm_forced) {
    rhythm = 0x20;
    rhythm_enable = 0x80;
  }
}

void OPLL::run(std::uint64_t n) {
  cycles += n;
  // One step takes four clocks. The rest is carried over, so splitting a run changes nothing: with
  // 3 left over, 6 more clocks make 9, which is two steps and a new rest of 1.
  const std::uint64_t total = leftover + n;
  leftover = total % 4;
  run_steps(total / 4);
}

// Returns null for a usable state, or a text naming the first bad value. The limits keep table
// indexes and shift counts in step_at within bounds, so a state loaded from elsewhere should pass
// here before it runs.
const char* OPLL::check() const {
  if (!variant) return "an OPLL without a variant";
  if (!user_patch.in_range()) return "an OPLL user instrument out of range";
  if (cycle > 17) return "an OPLL slot step above 17";
  for (unsigned n = 0; n < 9; ++n) {
    if (instrument[n] > 15) return "an OPLL instrument above 15";
    if (fnum[n] > 511 || block[n] > 7) return "an OPLL F-number or block out of range";
  }
  for (std::uint32_t s : eg_state)
    if (s > 3) return "an OPLL envelope state above 3";
  if (next_mult > 15 || prep_ksl_index > 15 || prep_ksl > 3 || next_fb > 7 || next_block > 7 || prep_block > 7 ||
      eg_timer_low > 3 || op_shift > 15 || eg_rate > 63 || eg_rate_high > 15 || eg_step > 1 || eg_step_low > 1 ||
      leftover > 3)
    return "an OPLL pipeline value out of range";
  return nullptr;
}

// ---- one step ----

namespace {

// The channel whose values step c prepares. Steps 11 to 16 give channels 6, 7, 8 twice, first for
// operator 0 and then for operator 1; these are the steps where rhythm patches take over.
constexpr std::uint8_t CH[18] = {1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8, 0};
// Multipliers are stored doubled so that setting 0 can mean one half; phase_increment halves the
// product again.
constexpr std::uint32_t MUL2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
constexpr std::int32_t KSL[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
// Row r has r ones among its four columns, which spreads the extra envelope steps of in-between
// rates over time.
constexpr std::uint8_t STEP[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
// The rhythm register bit that keys each counter value. Values 0 and 3 share bit 4, being the two
// operators of channel 6.
constexpr std::uint8_t RBIT[6] = {4, 0, 2, 4, 3, 1};

// The operator that step c prepares: half(11) is 12 / 3 = 4, so 0, and half(14) is 15 / 3 = 5, so
// 1.
constexpr unsigned half(unsigned c) { return ((c + 1) / 3) % 2; }

}  // namespace

[[gnu::always_inline]] inline void OPLL::write_channel_register(unsigned c) {
  still_ready = false;
  // Slots 9 to 15 repeat channels 0 to 6, so address 0x1B, met at slot 11, writes channel 2.
  const unsigned k = c < 9 ? c : c - 9;
  const std::uint32_t d = data & 0xFF;
  switch (address & 0xF0) {
    case 0x10:
      fnum[k] = (fnum[k] & 0x100) | d;
      break;
    case 0x20:
      block[k] = (d >> 1) & 7;
      key_on[k] = (d >> 4) & 1;
      fnum[k] = (fnum[k] & 0xFF) | ((d & 1) << 8);
      sustain_on[k] = (d >> 5) & 1;
      break;
    case 0x30:
      volume[k] = d & 0x0F;
      instrument[k] = d >> 4;
      break;
    default:
      break;
  }
}

[[gnu::always_inline]] inline void OPLL::write_registers(unsigned c) {
  if (!strobes()) {
    // No strobe on its way: all that can happen is the pending channel
    // write meeting its step, and the strobe lines stay as they are.
    if (data_pending && c == (address & 0x0F)) write_channel_register(c);
    return;
  }
  if (write_a_en) {
    // An address write also cancels a channel write that has not met its slot yet, because
    // data_pending is overwritten here. A caller has to let up to a pass go by after a data write
    // before sending the next address.
    address_valid = bus < 0x40;
    if (bus >= 0x40) {
      data_pending = false;
      mode_address = 0;
    } else {
      address = bus;
      if (write_d_en) data = bus;
      data_pending = write_d_en;
      // The added 0x10 marks a mode address as present, so that register 0 differs from none.
      mode_address = bus < 0x10 ? (bus | 0x10) : 0;
    }
  } else {
    bool latched = false;
    // New data is taken before the pending test, but data_pending is raised only after it, so a
    // first write that arrives on its own slot waits for the next pass.
    if (address_valid && write_d_en) {
      data = bus;
      latched = true;
    }
    if (data_pending && c == (address & 0x0F)) write_channel_register(c);
    if (latched) data_pending = true;
  }
  // Bit 0 set with bit 1 clear marks a strobe that has just begun. The enable takes effect in the
  // next step, and the shift moves the bit on, so one strobe bit gives one enabled step.
  write_a_en = (write_a & 3) == 1;
  write_a = (write_a & 0x7F) * 2;
  write_d_en = (write_d & 3) == 1;
  write_d = (write_d & 0x7F) * 2;
}

[[gnu::always_inline]] inline std::uint32_t phase_increment(std::uint32_t fnum, std::uint32_t block,
                                                            std::uint32_t mult, std::uint32_t vib,
                                                            std::uint32_t vib_position) {
  // Doubling keeps an extra bit for the vibrato offset. With fnum 256, block 4 and mult 1, f is
  // 512 and the result 4096; at vibrato position 2, f becomes 512 + 4 and the result 4128.
  std::uint32_t f = fnum * 2;
  if (vib) {
    switch (vib_position & 7) {
      case 1:
      case 3: f += f >> 8; break;
      case 2: f += f >> 7; break;
      case 5:
      case 7: f -= f >> 8; break;
      case 6: f -= f >> 7; break;
      default: break;
    }
  }
  return (MUL2[mult] * ((f << block) >> 1)) >> 1;
}

// What slot C's step takes from the registers and the patches, given the
// rhythm counter before (R0) and after (RS) its step's update.
[[gnu::always_inline]] inline OPLL::SlotPrep OPLL::prepare(unsigned c, bool R, std::uint32_t r0,
                                                          std::uint32_t rs) const {
  SlotPrep p;
  // Step c prepares envelope entry c and phase entry c + 1, counted round 18. These are the same
  // operator: the two generators keep their arrays one place apart.
  const unsigned n = CH[c];
  // envelope side
  {
    unsigned h = half(c);
    const Instrument* patch;
    std::uint32_t t = 0;
    bool t_set = false;
    // The counter restarts in this very step, so r0 still holds its old value and the first rhythm
    // slot needs its own test. From step 12 on, r0 counts 0 to 4 and picks patches 16 to 20.
    if (c == 11 && R) {
      patch = &variant->patches[15];
      h = 0;
      t = patch->tl;
      t_set = true;
    } else if (r0 <= 4) {
      patch = &variant->patches[16 + r0];
      if (r0 < 2) {
        // These two slots are the first operators of channels 7 and 8, which sound by themselves
        // in rhythm mode. Their level comes from the half of the volume register where a melody
        // channel keeps its instrument.
        t = instrument[n] * 4;
        t_set = true;
      }
    } else {
      patch = &channel_patch(n);
    }
    if (!t_set) t = h == 1 ? volume[n] * 4 : patch->tl;
    p.tl = t;
    p.eg = patch->eg[h];
    p.ksr = patch->ksr[h];
    p.ksl = patch->ksl[h];
    p.rates = {patch->ar[h], patch->dr[h], patch->rr[h]};
    p.ksr_base = block[n] * 2 + (fnum[n] >> 8);
    p.ksl_index = fnum[n] >> 5;
    p.block = block[n];
  }
  // key-scaled level plus total level
  {
    // With ksl_index 8 and block 4, k is 56 + 32 - 64 = 24; ksl 3 gives 48, ksl 2 gives 24 and ksl
    // 1 gives 12. Low notes make k negative, and the clamp turns that into no attenuation.
    const std::int32_t k = KSL[p.ksl_index] + static_cast<std::int32_t>(p.block) * 8 - 64;
    const std::uint32_t ks = p.ksl ? (static_cast<std::uint32_t>(std::max(k, 0)) * 2) >> (3 - p.ksl) : 0;
    p.ksltl = ks + p.tl * 2;
  }
  const unsigned h = half(c);
  // what the key and rate choice take
  p.key = (key_on[n] & 1) | (rs <= 5 ? (rhythm >> RBIT[rs]) & 1 : 0);
  p.sustain = sustain_on[n];
  p.rate_ks = p.ksr ? p.ksr_base : p.ksr_base >> 2;
  // A first operator stops stepping once its key is up, so the tone keeps its colour while the
  // second operator fades. Counter values 1 and 2 are excepted, as those first operators are heard
  // themselves and must fade.
  p.rate_off = !(h == 1 || p.key || rs == 1 || rs == 2);
  p.release_7 = !p.key && h == 1 && !p.sustain && !p.eg;
  // phase side
  {
    // The phase side uses the counter after its update, so it needs no test for step 11: rs is
    // already 0 there and gives patch 15.
    const Instrument& patch = rs <= 5 ? variant->patches[15 + rs] : channel_patch(n);
    p.fnum = fnum[n];
    p.fblock = block[n];
    p.mult = patch.mult[h];
    p.vib = patch.vib[h];
    p.am = patch.am[h];
    p.sl = patch.sl[h];
    p.fb = patch.fb;
    p.dc = patch.dc;
    p.dm = patch.dm;
    p.inc = phase_increment(p.fnum, p.fblock, p.mult, 0, 0);
  }
  p.rhythm_step = rs;
  return p;
}

// The fields that hold a step's prepared values.
[[gnu::always_inline]] inline void OPLL::keep_envelope_side(const SlotPrep& p) {
  tl_value = p.tl;
  prep_eg = p.eg;
  prep_ksr = p.ksr;
  prep_ksl = p.ksl;
  prep_rates = p.rates;
  prep_ksr_base = p.ksr_base;
  prep_ksl_index = p.ksl_index;
  prep_block = p.block;
}

[[gnu::always_inline]] inline void OPLL::keep_phase_side(const SlotPrep& p) {
  // The next step reads these fields, so step_at must take the old values before this call.
  next_fnum = p.fnum;
  next_block = p.fblock;
  next_mult = p.mult;
  next_vib = p.vib;
  next_am = p.am;
  next_sl = p.sl;
  next_fb = p.fb;
}

// The rhythm counter of a pass on which nothing writes: channel 7's
// modulator starts it when the rhythm flag is on, and it stops at 6.
void OPLL::prepare_still(bool R) {
  // Starting from 6 holds with rhythm on too: a count begun at step 11 is back at 6 by step 17.
  std::uint32_t rs = 6;
  for (unsigned c = 0; c < 18; ++c) {
    const std::uint32_t r0 = rs;
    rs = r0 + 1 < 6 ? r0 + 1 : 6;
    if (c == 11 && R) rs = 0;
    still[c] = prepare(c, R, r0, rs);
  }
  still_rhythm = R;
  still_ready = true;
}

// A channel write stays pending after it is made: its slot writes the same
// value again each time round. Whether it has been made, so that writing it
// again changes nothing.
bool OPLL::pending_write_made() const {
  const unsigned c = address & 0x0F;
  const unsigned k = c < 9 ? c : c - 9;
  const std::uint32_t d = data & 0xFF;
  switch (address & 0xF0) {
    case 0x10: return (fnum[k] & 0xFF) == d;
    case 0x20:
      return block[k] == ((d >> 1) & 7) && key_on[k] == ((d >> 4) & 1) && (fnum[k] >> 8) == (d & 1) &&
             sustain_on[k] == ((d >> 5) & 1);
    case 0x30: return volume[k] == (d & 0x0F) && instrument[k] == (d >> 4);
    default: return true;
  }
}

// Whether the pass from the present slot on can run still: no write strobe
// on its way, no channel write pending that is not made yet, the test bits
// clear and the rhythm-enable line within its eight bits, so that nothing
// in the pass changes a register; and the values the previous step handed
// on are the ones the still table gives for it.
bool OPLL::can_run_still() {
  if (strobes() || test != 0 || rhythm_enable > 0xFF || cycle > 17) return false;
  if (data_pending && !pending_write_made()) return false;
  const bool R = rhythm_enable & 0x80;
  if (!still_ready || still_rhythm != R) prepare_still(R);
  // Catches registers that changed after the previous step had prepared its values. Those stored
  // values are older than the table, so a busy pass has to run before the two agree.
  const SlotPrep& q = still[cycle == 0 ? 17 : cycle - 1];
  return rhythm_step == q.rhythm_step && next_fnum == q.fnum && next_block == q.fblock && next_mult == q.mult &&
         next_vib == q.vib && next_am == q.am && next_sl == q.sl && next_fb == q.fb && eg_ksltl == q.ksltl;
}

// After a still pass of K steps from slot FIRST: the fields the skipped
// stores would have left.
void OPLL::settle_still(unsigned first, unsigned k) {
  // A pass ends at slot 17 at the latest, so this is a valid slot. Fields that step_at updates in
  // both kinds of pass, such as the envelope and phase arrays, are already current.
  const unsigned last = first + k - 1;
  const SlotPrep& p = still[last];
  keep_envelope_side(p);
  eg_ksltl = p.ksltl;
  keep_phase_side(p);
  rhythm_step = p.rhythm_step;
  cycle = last == 17 ? 0 : last + 1;
  // The rhythm-enable line holds its top bit and shifts it down a step at a
  // time.
  rhythm_enable = (rhythm_enable & 0x80) ? ((rhythm_enable >> k) | (0xFFu << (7 - std::min(k, 7u)))) & 0xFF
                                         : rhythm_enable >> k;
}

// One step of slot C: each step is built for its slot, so that every choice
// made by the slot number is made by the compiler; and once more for the
// variants whose multiplexer puts out melody values only. A still pass
// (see can_run_still) takes what the registers and patches give each slot
// from the still table and leaves the fields that hold it to settle_still.
template <unsigned C, bool MelodyOnly, OPLL::Pass P>
[[gnu::always_inline]] inline void OPLL::step_at(Output& previous) {
  constexpr unsigned c = C;
  constexpr bool is_still = P != Pass::busy;
  constexpr unsigned before = c == 0 ? 17 : c - 1;
  const std::uint8_t style = MelodyOnly ? 2 : variant->output_style;
  // 1. output of the previous step
  previous = {out_melody, out_rhythm};
  // 2-3.
  if (c == 0) am_out = (am_value >> 3) & 0x0F;
  // The top bit holds the flag and each shift copies it down, so bit 6 serves below as the flag
  // delayed by one step.
  if (!is_still) rhythm_enable = (rhythm_enable >> 1) | (rhythm_enable & 0x80);
  // 4. mode registers
  if (!is_still && (mode_address & 0x10) && write_d_en) {
    // Mode registers take effect before this step prepares its slot, unlike channel registers,
    // which are written at the end of a step and first seen in the next one.
    still_ready = false;
    const std::uint32_t v = bus;
    const unsigned r = mode_address & 0x0F;
    if (r < 8) {
      auto regs = user_patch.to_registers();
      regs[r] = static_cast<std::uint8_t>(v);
      user_patch = Instrument::from_registers(regs);
    } else if (r == 0x0E) {
      rhythm = (v & 0x3F) | (variant->rhythm_forced ? 0x20 : 0);
      rhythm_enable = (rhythm_enable & 0x7F) | (((rhythm >> 5) & 1) << 7);
    } else if (r == 0x0F) {
      test = v & 0x0F;
    }
  }
  const std::uint32_t test_bits = is_still ? 0 : test;
  const bool R = is_still ? P == Pass::still_rhythm : (rhythm_enable >> 7) & 1;
  // The line has already shifted in this step, so without a mode write bits 7 and 6 are equal.
  // That is why a still pass can use R for both.
  const bool R1 = is_still ? R : (rhythm_enable >> 6) & 1;
  // What the previous step handed on.
  std::uint32_t had_fnum, had_block, had_mult, had_vib, had_am, had_sl, had_fb, had_ksltl;
  // Must come before this step's own preparation, which overwrites these fields in a busy pass.
  if (is_still) {
    const SlotPrep& q = still[before];
    had_fnum = q.fnum;
    had_block = q.fblock;
    had_mult = q.mult;
    had_vib = q.vib;
    had_am = q.am;
    had_sl = q.sl;
    had_fb = q.fb;
    had_ksltl = q.ksltl;
  } else {
    had_fnum = next_fnum;
    had_block = next_block;
    had_mult = next_mult;
    had_vib = next_vib;
    had_am = next_am;
    had_sl = next_sl;
    had_fb = next_fb;
    had_ksltl = eg_ksltl;
  }
  // 5-6. rhythm counter and envelope-side preparation
  SlotPrep fresh;
  if (!is_still) {
    const std::uint32_t r0 = rhythm_step;
    rhythm_step = r0 + 1 < 6 ? r0 + 1 : 6;
    if (c == 11 && R) rhythm_step = 0;
    fresh = prepare(c, R, r0, rhythm_step);
    keep_envelope_side(fresh);
  }
  const SlotPrep& p = is_still ? still[c] : fresh;
  // 7. output multiplexer
  {
    const std::int32_t t = ch_out;
    // Non-negative values move up by one, so the output goes from -1 to 1 with no 0 between. For
    // the pipeline's range of -256 to 255, i0 is just the sign: 1 or -1.
    const std::int32_t a = t >= 0 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + 1) : t;
    const std::int32_t i0 = (t >> 8) + (t >= 0 ? 1 : 0);
    // Slots 0 to 2, 6 to 8 and 12 to 14 carry the nine melody channels. With rhythm on the first
    // three fall away, as they hold channels 6 to 8.
    const bool m_off = ((c / 3) & 1) || (R1 && (c <= 2 || c >= 15));
    const bool r_off = !R1 || (c >= 6 && c <= 8) || (c >= 11 && c <= 15);
    switch (style) {
      case 2:
        out_melody = m_off ? 0 : a;
        out_rhythm = 0;
        break;
      case 1:
        out_melody = m_off ? 0 : t;
        out_rhythm = r_off ? 0 : t;
        break;
      default:
        out_melody = m_off ? i0 : a;
        out_rhythm = r_off ? i0 : a;
        break;
    }
  }
  // 8. phase generator
  pg_phase[(c + 17) % 18] = pg_phase_next + pg_inc;
  bool ismod = ((c + 3) / 3) & 1;
  // In rhythm mode the first operators of channels 7 and 8 have keys of their own, so their phase
  // must not restart with the second operator's event.
  if (R1 && (c == 13 || c == 14)) ismod = false;
  {
    const std::uint32_t p = pg_phase[c];
    // Bit 0 is this operator's own key event, raised one step ago. Bit 15 is fifteen steps older
    // and belongs to the second operator of the same channel, so both phases of a melody pair
    // restart on one event.
    pg_phase_next = ((test_bits & 4) || ((eg_key_event >> (ismod ? 15 : 0)) & 1)) ? 0 : p;
    // Slots 16 and 17 use these bits later in the pass, while slot 13 itself mixes them with the
    // tc_ bits slot 17 left in the pass before.
    if (c == 13) {
      hh_bit2 = (p >> 11) & 1;
      hh_bit3 = (p >> 12) & 1;
      hh_bit7 = (p >> 16) & 1;
      hh_bit8 = (p >> 17) & 1;
    }
    if (c == 17 && R) {
      tc_bit3 = (p >> 12) & 1;
      tc_bit5 = (p >> 14) & 1;
    }
    pg_out = (p >> 9) & 0xFFFF;
    if (R) {
      const std::uint32_t rm = (hh_bit2 ^ hh_bit7) | (hh_bit3 ^ tc_bit5) | (tc_bit3 ^ tc_bit5);
      if (c == 17) {
        pg_out = 0x100 | (rm << 9);
      } else if (c == 16) {
        // With hh_bit8 set, a clear noise bit gives 0x300 and a set one 0x200, so noise moves the
        // position within one half wave.
        pg_out = (hh_bit8 << 9) | ((hh_bit8 ^ (noise & 1)) << 8);
      } else if (c == 13) {
        pg_out = (rm << 9) | (rm != (noise & 1) ? 0xD0 : 0x34);
      }
    }
  }
  // 9. modulation input and output class
  const bool g = half(c) == 0 || (R && (c == 15 || c == 16));
  std::uint32_t m;
  if (R1 && (c == 16 || c == 17)) {
    m = 0;
  } else {
    m = ((c / 3) & 1) ? op_mod * 2 : 0;
    // The two sources never mix, as op_mod is taken only where ismod is false. Feedback 7 uses the
    // average in full, each lower setting halves it, and 0 is off.
    if (ismod && had_fb != 0) m |= static_cast<std::uint32_t>(fb_sum >> (7 - had_fb));
  }
  // 10. operator pipeline
  std::int32_t out;
  // Table values stay below 2048, so a shift of 12 or more leaves 0. Both a fully faded entry and
  // the flattened half of a wave are silenced this way.
  if (eg_mute) {
    out = static_cast<std::int32_t>(op_exp >> (op_shift | 12));
  } else {
    // Bit 2 of the histories and bit 1 of op_sign belong to the operator now leaving the pipeline,
    // which was prepared three steps ago and looked up two steps ago.
    const std::uint32_t hist = g ? dc_history : dm_history;
    const bool s = (op_sign >> 1) & 1;
    out = static_cast<std::int32_t>(op_exp >> (op_shift | ((hist & 4) && s ? 12 : 0)));
    // The negative half is inverted bit by bit and not negated, so 0 becomes -1 and 100 becomes
    // -101.
    if (s) out = ~out;
  }
  {
    // Adding logarithms stands for multiplying. With op_logsin 0 and eg_out 16, j is 256, so
    // exp[0] = 2042 is shifted by 1 into 1021 in the next step. The cap keeps op_shift within 15.
    const std::uint32_t j = std::min<std::uint32_t>(op_logsin + eg_out * 16, 4095);
    op_exp = exp[j & 0xFF];
    op_shift = j >> 8;
    const std::uint32_t x = m + pg_out;
    // Bit 8 marks the falling quarter, which reads the table backwards: x = 0x100 reads entry 255,
    // next to the peak. Bit 9 becomes the sign.
    op_logsin = (x & 0x100) ? log_sin[~x & 0xFF] : log_sin[x & 0xFF];
    op_sign = ((op_sign * 2) & 0xFF) | ((x >> 9) & 1);
  }
  {
    // The sum serves slot c + 1 in the next step. That slot's output leaves the pipeline at step c
    // + 3, so this index must match the c % 9 used for storing below.
    const unsigned k = (c + 3) % 9;
    fb_sum = static_cast<std::int32_t>((std::int64_t{fb1[k]} + fb2[k]) >> 1);
  }
  if (!g) {
    const unsigned k = c % 9;
    fb2[k] = fb1[k];
    fb1[k] = out;
  }
  op_mod = static_cast<std::uint32_t>(out) & 0x1FF;
  // 11. rhythm holds and channel value
  std::int32_t held = 0;
  if (style != 2) {
    // Rhythm sounds leave the pipeline in steps 15 to 17, 0 and 1. Their copies fill later steps
    // that carry no melody value, so each of the five comes out twice in a pass.
    switch (c) {
      case 15: rhythm_hold1 = out >> 3; break;
      case 16: rhythm_hold2 = out >> 3; break;
      case 17: rhythm_hold3 = out >> 3; break;
      case 0: rhythm_hold4 = out >> 3; break;
      case 1: rhythm_hold5 = out >> 3; break;
      case 2: held = rhythm_hold1; break;
      case 3: held = rhythm_hold2; break;
      case 4: held = rhythm_hold3; break;
      case 8: held = rhythm_hold4; break;
      case 9: held = rhythm_hold5; break;
      default: break;
    }
  }
  ch_out = g ? out >> 3 : (R ? held : 0);
  // 12. phase increment for the next step's slot
  if (is_still && !had_vib)
    pg_inc = still[before].inc;
  else
    pg_inc = phase_increment(had_fnum, had_block, had_mult, had_vib, vib_position);
  // 13. total attenuation
  eg_out = (test_bits & 1) ? 0
                           : std::min<std::uint32_t>(127, (had_am ? am_out : 0) + had_ksltl + eg_level[(c + 17) % 18]);
  // 14. key-scaled level of the prepared slot
  if (!is_still) eg_ksltl = p.ksltl;
  // 15. envelope timer
  const std::uint32_t big_n = (eg_counter & 3) == 3;
  {
    // The 18-bit timer rotates one bit per step and adds one serially through the saved carry.
    // big_n limits the addition to one pass in four; the others only rotate.
    const std::uint32_t old = eg_timer;
    const std::uint32_t sum = (old & 1) + (c == 0 ? big_n : (big_n ? eg_timer_carry : 0));
    eg_timer_carry = sum >> 1;
    eg_timer = (old >> 1) | ((sum & 1) << 17);
    if (test_bits & 8) eg_timer = (eg_timer & ~(1u << 16)) | (((bus >> 2) & 1) << 16);
    // The step in which the first 1 shows up tells how many low bits of the timer are 0. Each
    // later place comes up half as often, which makes a rate four lower half as fast.
    if (!eg_timer_seen_one && ((eg_timer >> 16) & 1)) eg_timer_first_one = c;
    if (c != 0) {
      eg_counter_prev = eg_counter;
      eg_timer_seen_one |= (eg_timer >> 16) & 1;
      // big_n was taken before this change and so holds for the whole pass, while odd in the
      // envelope update below already sees the new count in slot 17.
      if (c == 17) eg_counter = (eg_counter + 1) & 0xFF;
    } else {
      if (eg_counter_prev & 1) {
        // At slot 0 the timer has turned full circle, so its low bits are in place.
        eg_timer_low = old & 3;
        eg_timer_shift = eg_timer_first_one < 14 ? eg_timer_first_one : 0;
        eg_timer_first_one = 0;
      }
      eg_timer_seen_one = 0;
      eg_counter_prev = eg_counter;
    }
  }
  // 16. envelope update of the entry two steps back
  {
    // The key, near and event bits of this entry were shifted in two steps ago and now sit at bit
    // 1. Level 0 is loudest and 127 silent.
    const unsigned p = (c + 16) % 18;
    const std::uint32_t level = eg_level[p];
    const std::uint32_t state = eg_state[p];
    eg_mute = level == 127;
    const bool event = (eg_key_event >> 1) & 1;
    const bool key = (eg_key >> 1) & 1;
    const bool near = (eg_near_max >> 1) & 1;
    const bool odd = eg_counter & 1;
    const std::uint32_t ns = (big_n && eg_step) ? 1 : 0;
    std::uint32_t d;
    switch (eg_rate_high) {
      // From group 12 up, steps come from eg_counter and not from the timer: one unit in each
      // fourth or second pass for 12, each second or single pass for 13, one or two units a pass
      // for 14 and two for 15.
      case 12: d = (eg_step_low == 0 ? big_n : odd) ? 1 : ns; break;
      case 13: d = (eg_step_low || odd) ? 1 : ns; break;
      case 14: d = eg_step_low == 0 ? 1 : 2 + ns; break;
      case 15: d = 2 + ns; break;
      default: d = ns; break;
    }
    std::uint32_t base, add = 0, next = 0, new_state;
    bool fixed = false;
    if (state == 0) {
      base = (event && eg_rate_max) ? 0 : level;
      if (!eg_rate_max && key && level != 0) {
        const std::uint32_t sh = eg_rate_high < 12 ? eg_step : eg_rate_high + eg_step_low - 11;
        // Adding the inverted share modulo 256 subtracts it and one more: level 64 with sh 1 gives
        // 64 >> 4 = 4, 4 ^ 0xFF = 251, and (64 + 251) & 0xFF = 59. The steps shrink as the level
        // nears 0. Group 15 never gets here, so sh is at most 4.
        add = sh < 1 ? 0 : ((level >> (5 - sh)) ^ 0xFF);
        next = 0;
      } else {
        next = level == 0 ? 1 : 0;
      }
    } else {
      // From 124 up the level snaps to 127, so steps of 2 cannot run past the end and eg_mute,
      // which needs exactly 127, is reached.
      base = (event && eg_rate_max) ? 0 : (near && !event) ? 127 : level;
      if (state == 1) {
        if (event || near) {
          // Decay ends when the top four bits of the level equal sl: sl 3 is met at level 24.
          next = (level >> 3) == eg_sustain ? 2 : 1;
        } else if ((level >> 3) == eg_sustain) {
          next = 2;
        } else {
          add = d;
          next = 1;
        }
      } else if (!near && !event) {
        add = d;
        new_state = key ? state : 3;
        base = level;
        fixed = true;
      } else if (!near && event) {
        new_state = 0;
        fixed = true;
      }
    }
    if (!fixed) new_state = event ? 0 : key ? (state <= 1 ? next : state) : 3;
    eg_level[p] = (base + add) & 0xFF;
    eg_state[p] = new_state;
  }
  // 17. step condition of the entry rated in the previous step
  {
    const std::uint32_t r = eg_rate;
    eg_step = 0;
    eg_step_low = STEP[r & 3][eg_timer_low];
    // Rate 0 has its own flag, since key scaling can lift eg_rate above 0. For r = 41, group 10,
    // steps come at shift 2 and, because the lowest bit is set, also at shift 4.
    if (r < 48 && eg_rate_zero == 0) {
      const std::uint32_t y = ((r >> 2) + eg_timer_shift) & 0x0F;
      if (y == 12)
        eg_step = 1;
      else if (y == 14)
        eg_step = r & 1;
      else if (y == 13)
        eg_step = (r >> 1) & 1;
    }
    eg_rate_high = r >> 2;
    eg_rate_max = (r >> 2) == 15;
  }
  // 18. keys and rate of the prepared slot
  {
    eg_key = ((eg_key * 2) & 0xFF) | p.key;
    const bool near_now = eg_level[c] >= 124 && eg_level[c] <= 127;
    eg_near_max = ((eg_near_max * 2) & 0xFF) | (near_now ? 1 : 0);
    eg_key_event *= 2;
    std::uint32_t rate;
    const std::uint32_t state = eg_state[c];
    switch (state) {
      case 0: rate = p.rates[0]; break;
      case 1: rate = p.rates[1]; break;
      case 2: rate = p.eg ? 0 : p.rates[2]; break;
      default:
        // A new key on a released entry that still sounds first fades it at rate 12. Only from
        // level 124 up is the event raised, which starts the attack and restarts the phase.
        if (near_now && p.key) {
          eg_key_event |= 1;
          rate = p.rates[0];
        } else {
          rate = p.sustain ? 5 : p.rates[2];
        }
        break;
    }
    if (p.rate_off) rate = 0;
    if (p.key) {
      if (state == 3 && !near_now) rate = 12;
    } else if (p.release_7) {
      rate = 7;
    }
    eg_rate_zero = rate == 0;
    eg_sustain = had_sl;
    const std::uint32_t ks = p.rate_ks;
    const std::uint32_t sum = ks + rate * 4;
    // Sums past the end keep the low two bits: rate 15 with rate_ks 10 gives 70, stored as 62.
    eg_rate = sum >= 64 ? 60 + (ks & 3) : sum;
  }
  // 19. LFOs
  {
    std::uint32_t carry_in = 0;
    if (c == 17) {
      am_step = (lfo_counter & 0x3F) == 0x3F;
      if ((test_bits & 8) || (lfo_counter & 0x3FF) == 0x3FF) vib_position = (vib_position + 1) & 7;
      lfo_counter = (lfo_counter + 1) & 0xFFFF;
      am_carry = 0;
    } else if ((am_step || (test_bits & 8)) && c <= 8) {
      // am_value has nine bits, and only the first nine steps of a pass add to it. A 1 at slot 0
      // alone counts up; a 1 in each of the nine bits adds 0x1FF, which is minus one.
      carry_in = c == 0 ? 1 : am_down;
    } else if (c > 8) {
      am_carry = 0;
    }
    if (c == 0) {
      // The value swings between 0 and 0x69 = 105, the first value on the way up with all four
      // mask bits set. It is tested in slot 0, where its bits are in place; am_out takes an eighth
      // of it, 0 to 13.
      if (am_down && (am_value & 0x7F) == 0)
        am_down = 0;
      else if (!am_down && (am_value & 0x69) == 0x69)
        am_down = 1;
    }
    const std::uint32_t old = am_value;
    const std::uint32_t sum = am_carry + (am_value & 1) + carry_in;
    am_carry = sum >> 1;
    am_value = (am_value >> 1) | ((sum & 1) << 8);
    if (test_bits & 2) {
      lfo_counter = 0;
      vib_position = 0;
      am_down = 0;
      am_value = (old >> 1) & 0xFF;
    }
  }
  // 20. noise
  {
    // A 23-bit shift register, advanced each step. From all zeros the exclusive or could only give
    // more zeros, so a 1 is fed in.
    const std::uint32_t bit = ((test_bits & 2) || noise == 0) ? 1 : ((noise ^ (noise >> 14)) & 1);
    noise = (noise >> 1) | (bit << 22);
  }
  // 21. phase-side preparation of the prepared slot
  if (!is_still) keep_phase_side(p);
  dc_history = ((dc_history * 2) | p.dc) & 0xFF;
  dm_history = ((dm_history * 2) | p.dm) & 0xFF;
  // 22.
  if (!is_still) {
    write_registers(c);
    cycle = c == 17 ? 0 : c + 1;
  }
}

void OPLL::step() { run_steps(1); }

void OPLL::run_steps(std::uint64_t n) {
  if (variant->output_style == 2) {
    run_steps_as<true>(n);
  } else {
    run_steps_as<false>(n);
  }
}

// The steps from the present slot on to the end of the pass or the M-th,
// each built for its slot; returns how many ran.
template <bool MelodyOnly, OPLL::Pass P>
[[gnu::always_inline]] inline unsigned OPLL::run_pass(Output* outs, unsigned m) {
  // Enters at the present slot and falls through to slot 17, so a pass never wraps. m must be at
  // least 1, since the count is tested after a step has run.
  unsigned k = 0;
  switch (cycle) {
      case 0:
        step_at<0, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 1:
        step_at<1, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 2:
        step_at<2, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 3:
        step_at<3, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 4:
        step_at<4, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 5:
        step_at<5, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 6:
        step_at<6, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 7:
        step_at<7, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 8:
        step_at<8, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 9:
        step_at<9, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 10:
        step_at<10, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 11:
        step_at<11, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 12:
        step_at<12, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 13:
        step_at<13, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 14:
        step_at<14, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 15:
        step_at<15, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 16:
        step_at<16, MelodyOnly, P>(outs[k]);
        if (++k == m) break;
        [[fallthrough]];
      case 17:
        step_at<17, MelodyOnly, P>(outs[k]);
        ++k;
        break;
      default:
        break;  // a slot past the last: check() refuses such a state
  }
  return k;
}

// A pass at a time. A pass gathers its outputs in a local list, which the
// compiler knows cannot overlap the chip's fields, and appends them after
// it.
template <bool MelodyOnly>
void OPLL::run_steps_as(std::uint64_t n) {
  std::array<Output, 18> outs;
  while (n != 0) {
    const unsigned m = n < 18 ? static_cast<unsigned>(n) : 18;
    unsigned k;
    // Decided once per pass, as no step of a still pass changes a register. Busy steps advance
    // cycle themselves; a still pass needs settle_still for that.
    if (can_run_still()) {
      const unsigned first = cycle;
      k = still_rhythm ? run_pass<MelodyOnly, Pass::still_rhythm>(outs.data(), m)
                       : run_pass<MelodyOnly, Pass::still>(outs.data(), m);
      settle_still(first, k);
    } else {
      k = run_pass<MelodyOnly, Pass::busy>(outs.data(), m);
    }
    // Happens only when cycle is past 17. The remaining steps are dropped, as the loop would
    // otherwise never end.
    if (k == 0) return;
    const std::size_t base = output.size();
    output.resize(base + k);
    std::copy(outs.begin(), outs.begin() + k, output.begin() + static_cast<std::ptrdiff_t>(base));
    n -= k;
  }
}

}  // namespace fmsynth
