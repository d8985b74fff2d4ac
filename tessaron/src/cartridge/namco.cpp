/*
 * Emulates three families of bank-switching boards, chosen by mapper number in make_board().
 * Namco108 stores its registers and rebuilds the whole map in sync(), while Namco210 and Namco163
 * set just the bank a write names. Namco163 also has an IRQ counter and wavetable sound, advanced
 * by cpu_clock() one cycle at a time or by run_cycles() in spans; both must leave the same state.
 * Its chip RAM holds waveforms and channel registers alike, and is saved after the PRG RAM.
 */
#include "cartridge/namco.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "apu/apu.hpp"

namespace tessaron {

namespace {

// The 8 KiB bank `back` banks before the end of PRG (1 = the last), the
// count of whole 8 KiB banks taken as a modulus so that a PRG shorter than
// `back` banks wraps to a non-negative bank.
std::uint64_t bank_from_end(const Banked& b, std::uint64_t back) {
  const std::uint64_t n = b.prg.size() / 8192;
  if (n == 0) return 0;
  // The outer modulus matters when `back` is a multiple of n: with four banks, back 4 gives (4 -
  // 0) % 4 = 0, and back 6 gives 2.
  return (n - back % n) % n;
}

}  // namespace

// ---- Namco 108 family ----

Namco108::Namco108(Cartridge cart, std::uint64_t ticks, Namco108Kind k, bool page_from_writes)
    : BankedHolder(std::move(cart), ticks), kind(k), one_screen(page_from_writes) {
  unbanked = b.cartridge.info.submapper == 1;
  b.prg_ram_enabled = false;
  if (one_screen) b.mirroring = Mirroring::OneScreen0;
  sync();
}

Status Namco108::validate() const {
  if (bank_select > 7) return Error{"a state with bank register " + std::to_string(bank_select) + " of 8"};
  return b.validate();
}

void Namco108::sync() {
  const auto& r = registers;
  if (unbanked) {
    b.set_prg_bank(0, 32, 0);
  } else {
    b.set_prg_bank(0, 8, r[6] & 0x0F);
    b.set_prg_bank(1, 8, r[7] & 0x0F);
    b.set_prg_bank(2, 8, bank_from_end(b, 2));
    b.set_prg_bank(3, 8, bank_from_end(b, 1));
  }
  if (kind == Namco108Kind::Mapper76) {
    // Mapper 76 uses registers 2-5 for four 2 KiB banks and ignores registers 0 and 1.
    for (unsigned k = 0; k < 4; ++k) b.set_chr_bank(2 * k, 2, r[2 + k] & 0x3F);
    return;
  }
  // Registers 0 and 1 count in 1 KiB units with the low bit dropped, so $0D becomes 2 KiB bank 6.
  b.set_chr_bank(0, 2, (r[0] & 0x3E) >> 1);
  b.set_chr_bank(2, 2, (r[1] & 0x3E) >> 1);
  // Mapper 88 takes the upper four windows from the second 64 KiB of CHR: register value 5 selects
  // bank 69.
  const std::uint64_t high = kind == Namco108Kind::Mapper88 ? 64 : 0;
  for (unsigned k = 0; k < 4; ++k) b.set_chr_bank(4 + k, 1, (r[2 + k] & 0x3F) + high);
}

void Namco108::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) return;
  // This comes before the $A000 check because the page follows writes anywhere in $8000-$FFFF.
  if (one_screen) b.mirroring = one_screen_page(value & 0x40);
  if (addr >= 0xA000) return;
  // An even address only chooses the register for later odd writes; no bank changes until data
  // arrives.
  if (!(addr & 1)) {
    bank_select = value & 7;
  } else {
    registers[bank_select & 7] = value;
    sync();
  }
}

// ---- mapper 210 ----

Namco210::Namco210(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  const CartridgeInfo& info = b.cartridge.info;
  if (info.submapper == 2) {
    mirroring_control = true;
  } else if (info.submapper == 1) {
    mirroring_control = false;
  } else {
    // Other submappers go by the battery: with one, $C000 controls the RAM; without one, $E000
    // controls mirroring.
    mirroring_control = !b.battery;
  }
  b.prg_ram_enabled = false;
  // No write reaches window 3, so the last bank stays at $E000.
  b.set_prg_bank(3, 8, b.last_prg_bank(8));
}

void Namco210::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  if (addr < 0xC000) {
    // Each 2 KiB of address space names one 1 KiB CHR window: $9000 sets window 2.
    b.set_chr_bank((addr >> 11) & 7, 1, value);
    return;
  }
  switch (addr & 0xF800) {
    case 0xC000:
      if (!mirroring_control) b.prg_ram_enabled = (value & 1) && !b.prg_ram.empty();
      break;
    case 0xE000:
      b.set_prg_bank(0, 8, value & 0x3F);
      if (mirroring_control) {
        static constexpr Mirroring kBy[4] = {Mirroring::OneScreen0, Mirroring::Vertical, Mirroring::OneScreen1,
                                             Mirroring::Horizontal};
        b.mirroring = kBy[value >> 6];
      }
      break;
    case 0xE800:
      b.set_prg_bank(1, 8, value & 0x3F);
      break;
    case 0xF000:
      b.set_prg_bank(2, 8, value & 0x3F);
      break;
    default:
      break;
  }
}

// ---- Namco 163 ----

Namco163::Namco163(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  const std::uint8_t sub = b.cartridge.info.submapper;
  expansion_audio = namco::namco163_audible(sub);
  gain = namco::namco163_gain(sub);
  b.set_prg_bank(3, 8, b.last_prg_bank(8));
}

Status Namco163::validate() const {
  if (channel > 7) return Error{"a state with sound channel " + std::to_string(channel) + " of 8"};
  // A count of zero would be decremented past the zero test in cpu_clock().
  if (update == 0 || update > 15) return Error{"a state with a sound update count outside 1-15"};
  // A cartridge without CHR memory still passes with offset 0.
  const std::uint64_t limit = std::max<std::size_t>(b.chr.size(), 1);
  for (std::uint64_t o : nametable_offsets)
    if (o >= limit) return Error{"a state with a nametable outside CHR memory"};
  if (!std::isfinite(gain) || !std::isfinite(expansion)) return Error{"a state with a sound level that is not a number"};
  return b.validate();
}

std::uint8_t Namco163::chip_port() {
  const std::uint8_t v = chip_ram[chip_address & 0x7F];
  // Bit 7 turns on the automatic step and survives it, while the address wraps within seven bits:
  // $FF goes to $80.
  if (chip_address & 0x80) chip_address = static_cast<std::uint8_t>(0x80 | ((chip_address + 1) & 0x7F));
  return v;
}

std::optional<std::uint16_t> Namco163::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x6000) return b.cpu_read(addr);
  switch (addr & 0xF800) {
    case 0x4800:
      return chip_port();
    case 0x5000:
      return static_cast<std::uint16_t>(counter & 0xFF);
    case 0x5800:
      return static_cast<std::uint16_t>((irq_enabled ? 0x80 : 0) | ((counter >> 8) & 0x7F));
    default:
      return std::nullopt;
  }
}

void Namco163::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    switch (addr & 0xF800) {
      case 0x4800:
        chip_ram[chip_address & 0x7F] = value;
        // Called only to step the address, so it has to follow the store.
        chip_port();
        return;
      case 0x5000:
        counter = static_cast<std::uint16_t>((counter & 0x7F00) | value);
        // Writing either half of the counter drops the IRQ line and leaves the other half as it
        // was; reading does neither.
        irq_line = false;
        return;
      case 0x5800:
        counter = static_cast<std::uint16_t>((counter & 0x00FF) | ((value & 0x7F) << 8));
        irq_enabled = value & 0x80;
        irq_line = false;
        return;
      default:
        break;
    }
    // RAM takes writes only when the high nibble is 4 and the bit of the addressed 2 KiB is clear.
    // $42 shuts $6800-$6FFF and leaves the other three open.
    if (addr >= 0x6000 && (protect & 0xF0) == 0x40 && !((protect >> ((addr >> 11) & 3)) & 1)) b.cpu_write(addr, value);
    return;
  }
  if (addr < 0xC000) {
    b.set_chr_bank((addr >> 11) & 7, 1, value);
    return;
  }
  if (addr < 0xE000) {
    const unsigned q = (addr >> 11) & 3;
    nametables[q] = value;
    // The wrapped byte offset is kept beside the raw value, which keeps it within the limit
    // validate() checks.
    nametable_offsets[q] = b.wrap_chr(std::uint64_t{value} * 1024);
    return;
  }
  switch (addr & 0xF800) {
    case 0xE000:
      b.set_prg_bank(0, 8, value & 0x3F);
      sound_enabled = !(value & 0x40);
      // With sound off no channel steps, so the last level would otherwise hold for good.
      if (!sound_enabled) expansion = 0.0;
      break;
    case 0xE800:
      b.set_prg_bank(1, 8, value & 0x3F);
      break;
    case 0xF000:
      b.set_prg_bank(2, 8, value & 0x3F);
      break;
    default:  // $F800
      // One write sets both the sound address and the RAM protection.
      chip_address = value;
      protect = value;
      break;
  }
}

void Namco163::cpu_clock(Time) {
  if (irq_enabled && counter < 0x7FFF) {
    if (++counter == 0x7FFF) irq_line = true;
  }
  if (--update == 0) {
    update = 15;
    if (sound_enabled) step_channel();
  }
}

// The counter stops at $7FFF, raising the line; the sound steps one
// channel every 15 cycles, and the output holds in between.
void Namco163::run_cycles(std::uint32_t n, SpanMix* mix) {
  if (irq_enabled && counter < 0x7FFF) {
    // Comparing with the distance left avoids overflowing the counter on a long span.
    if (n >= 0x7FFFu - counter) {
      counter = 0x7FFF;
      irq_line = true;
    } else {
      counter = static_cast<std::uint16_t>(counter + n);
    }
  }
  while (n != 0) {
    if (n < update) {
      update -= n;
      if (mix) mix->hold(n, expansion);
      return;
    }
    // The old level fills the cycles up to the step, since step_channel() replaces it.
    if (mix) mix->hold(update, expansion);
    n -= update;
    update = 15;
    if (sound_enabled) step_channel();
  }
}

std::uint64_t Namco163::clocks_before_irq_change() const {
  if (!irq_enabled || counter >= 0x7FFF || irq_line) return kIrqNeverChanges;
  // These clocks leave the line low: from $7FF0, 14 pass and the 15th raises it.
  return 0x7FFEu - counter;
}

void Namco163::step_channel() {
  std::uint8_t* r = &chip_ram[0x40 + 8 * (channel & 7)];
  const std::uint32_t frequency = r[0] | (r[2] << 8) | ((r[4] & 3u) << 16);
  std::uint32_t phase = r[1] | (r[3] << 8) | (std::uint32_t{r[5]} << 16);
  // The length runs from 4 to 256 samples, so the modulus is never zero and the phase fits its
  // three bytes. r[4] = $E0 gives 32 samples.
  const std::uint32_t length = (256u - 4u * (r[4] >> 2)) << 16;
  phase = (phase + frequency) % length;
  r[1] = static_cast<std::uint8_t>(phase);
  r[3] = static_cast<std::uint8_t>(phase >> 8);
  r[5] = static_cast<std::uint8_t>(phase >> 16);
  // The index counts 4-bit samples, low nibble first: offset $10 plus position 3 is sample 19, the
  // high nibble of byte 9.
  const std::uint32_t index = r[6] + (phase >> 16);
  const std::uint8_t byte = chip_ram[(index >> 1) & 0x7F];
  const int sample = (index & 1) ? byte >> 4 : byte & 0x0F;
  expansion = gain * ((sample - 8) * (r[7] & 0x0F));
  // Bits 4-6 of the last byte set how many channels take turns: $30 gives lowest = 4, so 7, 6, 5
  // and 4 cycle.
  const std::uint64_t lowest = 7 - ((chip_ram[0x7F] >> 4) & 7);
  channel = channel > lowest ? channel - 1 : 7;
}

std::optional<ByteView> Namco163::battery_data() {
  if (!b.battery) return std::nullopt;
  // The view returned points into this buffer, and the next call overwrites it.
  battery_.resize(b.prg_ram.size() + chip_ram.size());
  if (!b.prg_ram.empty()) std::memcpy(battery_.data(), b.prg_ram.data(), b.prg_ram.size());
  std::memcpy(battery_.data() + b.prg_ram.size(), chip_ram.data(), chip_ram.size());
  return ByteView(battery_);
}

void Namco163::set_battery_ram(ByteView bytes) {
  // A size mismatch leaves both memories untouched; load_battery() makes the same check so that it
  // can report failure.
  if (bytes.size() != b.prg_ram.size() + chip_ram.size()) return;
  if (!b.prg_ram.empty()) std::memcpy(b.prg_ram.data(), bytes.data(), b.prg_ram.size());
  std::memcpy(chip_ram.data(), bytes.data() + b.prg_ram.size(), chip_ram.size());
}

bool Namco163::load_battery(ByteView bytes) {
  if (!b.battery || bytes.size() != b.prg_ram.size() + chip_ram.size()) return false;
  set_battery_ram(bytes);
  return true;
}

namespace namco {

bool namco163_audible(std::uint8_t submapper) {
  return submapper == 0 || submapper == 3 || submapper == 4 || submapper == 5;
}

double namco163_gain(std::uint8_t submapper) {
  double db = 0.0;
  switch (submapper) {
    case 0:
      db = 18.0;
      break;
    case 3:
      db = 12.0;
      break;
    case 4:
      db = 16.5;
      break;
    case 5:
      db = 18.75;
      break;
    default:
      break;
  }
  // Decibels become an amplitude factor: 18 dB is about 7.94, and the default 0 dB is 1. Silence
  // comes from namco163_audible(), not from here.
  return std::pow(10.0, db / 20.0) * 0.14937681761528873 / 225.0;
}

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 19:
      return build_board<Namco163>(std::move(cart), ticks);
    case 76:
      return build_board<Namco108>(std::move(cart), ticks, Namco108Kind::Mapper76, false);
    case 88:
      return build_board<Namco108>(std::move(cart), ticks, Namco108Kind::Mapper88, false);
    case 95:
      return build_board<Namco108>(std::move(cart), ticks, Namco108Kind::Mapper95, false);
    case 154:
      // Mapper 154 is mapper 88 with the one-screen page taken from writes.
      return build_board<Namco108>(std::move(cart), ticks, Namco108Kind::Mapper88, true);
    case 206:
      return build_board<Namco108>(std::move(cart), ticks, Namco108Kind::Mapper206, false);
    case 210:
      return build_board<Namco210>(std::move(cart), ticks);
  }
  // The cartridge is moved only in a matching case, so an unmatched one goes back whole.
  return cart;
}

}  // namespace namco

}  // namespace tessaron
