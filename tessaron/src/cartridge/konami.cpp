#include "cartridge/konami.hpp"

#include "cartridge/vrc6.hpp"
#include "cartridge/vrc7.hpp"

#include <algorithm>
#include <climits>

namespace tessaron {

namespace {

// The clocks up to the one that brings mapper 222's divider to $40 modulo
// $80 (1-128).
std::uint32_t clocks_to_step(std::uint16_t divider) { return ((0x3Fu - divider) & 0x7F) + 1; }

// The clocks up to the one that brings mapper 308's 12-bit count to $800
// (1-$1000).
std::uint64_t clocks_to_half(unsigned low) { return ((0x7FFu - low) & 0xFFF) + 1; }

// x with bits i and j exchanged.
template <class T>
T exchange_bits(T x, unsigned i, unsigned j) {
  const T bi = (x >> i) & 1;
  const T bj = (x >> j) & 1;
  if (bi == bj) return x;
  return x ^ ((T{1} << i) | (T{1} << j));
}

// The record rewritten to the (mapper, submapper) whose wiring a bootleg
// board copies; the built board keeps that pair.
Cartridge rewired(Cartridge cart, std::uint16_t mapper, std::uint8_t submapper) {
  cart.info.mapper = mapper;
  cart.info.submapper = submapper;
  return cart;
}

}  // namespace

// ---- mappers 21, 22, 23, 25 ----

Vrc24Board::Vrc24Board(Cartridge cart, std::uint64_t ticks) : Vrc24Holder(Vrc24(std::move(cart), ticks)) {
  sync_prg();
}

// ---- mapper 298 ----

Board298::Board298(Cartridge cart, std::uint64_t ticks) : Vrc24Holder(Vrc24(rewired(std::move(cart), 25, 1), ticks)) {
  sync_prg();
}

// ---- mapper 530 ----

Board530::Board530(Cartridge cart, std::uint64_t ticks) : Vrc24Holder(Vrc24(rewired(std::move(cart), 23, 1), ticks)) {
  sync_prg();
}

void Board530::sync_prg() {
  for (unsigned w = 0; w < 4; ++w) v.map_prg(w, exchange_bits<std::int64_t>(v.prg_bank(w), 1, 3));
}

void Board530::set_chr(unsigned window, std::uint64_t bank) { v.set_chr(window, exchange_bits(bank, 5, 6)); }

void Board530::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  // The chip's A12 comes from the CPU's A3; A2-A11 of the chip are tied low.
  if (addr >= 0x8000) addr = static_cast<std::uint16_t>((addr & 0xE003) | ((addr & 0x0008) << 9));
  v.write_register(*this, addr, value);
}

// ---- mapper 529 ----

Vrc24Eeprom::Vrc24Eeprom(Cartridge cart, std::uint64_t ticks) {
  const bool has_eeprom = cart.info.prg_nvram > 0;
  v = Vrc24(rewired(std::move(cart), 23, 2), ticks);
  v.b.prg_ram.clear();
  v.b.prg_ram_enabled = false;
  v.b.prg_ram_offset = 0;
  v.b.prg_ram_mask = 0;
  if (has_eeprom) eeprom = Microwire(128, 8, 16);
  sync_prg();
}

Status Vrc24Eeprom::validate() const {
  if (eeprom) {
    if (eeprom->words != 128 || eeprom->word_bits != 16 || eeprom->address_bits != 8 || eeprom->size != 256)
      return Error{"a state whose EEPROM is not the board's 128 words of 16 bits"};
    if (Status s = eeprom->validate(); !s) return s;
  }
  return v.validate();
}

void Vrc24Eeprom::sync_prg() {
  v.b.set_prg_bank(0, 16, v.prg_registers[1]);
  v.b.set_prg_bank(2, 16, v.b.last_prg_bank(16));
}

std::optional<std::uint16_t> Vrc24Eeprom::cpu_read(std::uint16_t addr, Time) {
  if (eeprom && (addr & 0xF000) == 0x5000) return static_cast<std::uint16_t>(0xFE00 | (eeprom->output & 1));
  return v.cpu_read(addr);
}

void Vrc24Eeprom::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  // The EEPROM pins decode only A15 and A11: chip select, clock, data in.
  if (eeprom && (addr & 0x8800) == 0x8800) eeprom->write_pins(value & 4, value & 2, value & 1);
  if ((addr & 0xF000) == 0x8000) return;
  v.write_register(*this, addr, value);
}

std::optional<ByteView> Vrc24Eeprom::battery_data() {
  if (!eeprom) return std::nullopt;
  return ByteView(eeprom->memory);
}

// Saved data of another length would break the chip's word count, so it is
// left out.
void Vrc24Eeprom::set_battery_ram(ByteView bytes) {
  if (eeprom && bytes.size() == eeprom->memory.size()) eeprom->memory.assign(bytes.begin(), bytes.end());
}

bool Vrc24Eeprom::load_battery(ByteView bytes) {
  if (!eeprom || bytes.size() != eeprom->memory.size()) return false;
  eeprom->memory.assign(bytes.begin(), bytes.end());
  return true;
}

// ---- VRC1 ----

Vrc1::Vrc1(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.set_prg_bank(3, 8, b.last_prg_bank(8));
  sync_chr();
  b.prg_ram_enabled = false;
}

void Vrc1::sync_chr() {
  b.set_chr_bank(0, 4, chr_registers[0]);
  b.set_chr_bank(4, 4, chr_registers[1]);
}

void Vrc1::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) return;
  switch (addr & 0xF000) {
    case 0x8000:
    case 0xA000:
    case 0xC000:
      b.set_prg_bank((addr >> 13) & 3, 8, value);
      break;
    case 0x9000:
      if (!b.four_screen) b.mirroring = horizontal_if(value & 1);
      chr_registers[0] = static_cast<std::uint8_t>((chr_registers[0] & 0x0F) | ((value & 2) << 3));
      chr_registers[1] = static_cast<std::uint8_t>((chr_registers[1] & 0x0F) | ((value & 4) << 2));
      sync_chr();
      break;
    case 0xE000:
      chr_registers[0] = static_cast<std::uint8_t>((chr_registers[0] & 0x10) | (value & 0x0F));
      sync_chr();
      break;
    case 0xF000:
      chr_registers[1] = static_cast<std::uint8_t>((chr_registers[1] & 0x10) | (value & 0x0F));
      sync_chr();
      break;
    default:  // $B000, $D000
      break;
  }
}

// ---- VRC3 ----

Vrc3::Vrc3(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.set_prg_bank(2, 16, b.last_prg_bank(16));
  b.set_chr_bank(0, 8, 0);
}

void Vrc3::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  switch (addr & 0xF000) {
    case 0x8000:
    case 0x9000:
    case 0xA000:
    case 0xB000: {
      const unsigned shift = 4 * ((addr >> 12) - 8);
      reload = (reload & ~(0xFu << shift)) | (std::uint32_t{value & 0x0Fu} << shift);
      break;
    }
    case 0xC000:
      control = value & 7;
      if (value & 2) counter = reload;
      irq_line = false;
      break;
    case 0xD000:
      control = static_cast<std::uint8_t>((control & ~2u) | ((control & 1) << 1));
      irq_line = false;
      break;
    case 0xF000:
      b.set_prg_bank(0, 16, value & 7);
      break;
    default:  // $E000
      break;
  }
}

void Vrc3::cpu_clock(Time) {
  if (!(control & 2)) return;
  if (control & 4) {
    // 8-bit mode: only the low byte counts and reloads.
    if ((counter & 0xFF) == 0xFF) {
      counter = (counter & ~0xFFu) | (reload & 0xFF);
      irq_line = true;
    } else {
      ++counter;
    }
  } else if (++counter > 0xFFFF) {
    counter = reload;
    irq_line = true;
  }
}

// A span is the counter's count up to its overflow, and past it the
// rounds from the reload value that it makes before the span ends.
void Vrc3::run_cycles(std::uint32_t n, SpanMix*) {
  if (!(control & 2) || n == 0) return;
  if (control & 4) {
    const std::uint32_t low = counter & 0xFF, start = reload & 0xFF;
    const std::uint32_t to_overflow = 0x100 - low;  // the clocks up to the one that overflows
    if (n < to_overflow) {
      counter += n;
      return;
    }
    irq_line = true;
    counter = (counter & ~0xFFu) | (start + (n - to_overflow) % (0x100 - start));
    return;
  }
  if (counter > 0xFFFF || reload > 0xFFFF) {
    // Only a damaged state holds a count past 16 bits.
    for (std::uint32_t k = 0; k < n; ++k) Vrc3::cpu_clock(Time{});
    return;
  }
  const std::uint32_t to_overflow = 0x10000 - counter;
  if (n < to_overflow) {
    counter += n;
    return;
  }
  irq_line = true;
  counter = reload + (n - to_overflow) % (0x10000 - reload);
}

// Only the overflow raises the line, and a raised line stays until a write.
std::uint64_t Vrc3::clocks_before_irq_change() const {
  if (!(control & 2) || irq_line) return kIrqNeverChanges;
  if (control & 4) return 0xFF - (counter & 0xFF);
  return counter > 0xFFFF ? 0 : 0xFFFF - counter;
}

// ---- mapper 183 ----

ShuiGuan183::ShuiGuan183(Cartridge cart, std::uint64_t ticks)
    : Vrc24Holder(Vrc24(rewired(std::move(cart), 23, 2), ticks)) {
  sync_prg();
  refresh();
}

std::optional<std::uint16_t> ShuiGuan183::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) return v.cpu_read(addr);
  if (addr < 0x6000) return std::nullopt;
  const Bytes& prg = v.b.prg;
  std::uint64_t i = offset6000_ + (addr & 0x1FFF);
  // Only a PRG whose size is not a multiple of 8 KiB needs the division.
  if (i >= prg.size()) {
    if (prg.empty()) return std::nullopt;
    i %= prg.size();
  }
  return prg[i];
}

// The core's windows, and the ROM bank at $6000 when all 8 KiB of it are
// there (a PRG that is no multiple of 8 KiB wraps inside the last).
void ShuiGuan183::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  v.b.cpu_read_windows(windows);
  windows[0] = v.b.whole_prg_window(offset6000_);
}

void ShuiGuan183::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    v.write_register(*this, addr, value);
  } else if (addr >= 0x6000) {
    // The bank comes from the address; the value is not looked at.
    bank6000 = addr & 0x0F;
    refresh();
  }
}

// ---- mapper 222 ----

Ninja222::Ninja222(Cartridge cart, std::uint64_t ticks) {
  whole_chr = cart.info.submapper == 2;
  v = Vrc24(rewired(std::move(cart), 23, 3), ticks);
  v.counts_m2 = true;
  sync_prg();
}

void Ninja222::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (whole_chr && addr >= 0xB000 && addr < 0xF000) {
    if (addr & 1) return;
    v.write_register(*this, addr, value & 0x0F);
    v.write_register(*this, static_cast<std::uint16_t>(addr | 1), value >> 4);
    return;
  }
  const std::uint16_t a = addr & 0xF003;
  if (a == 0xF000) {
    loading = true;
  } else if (a == 0xF002) {
    loading = false;
  } else if ((addr & 0xF001) == 0xF001) {
    v.vrc_irq.irq = false;
    if (loading) count = value;
  } else {
    v.write_register(*this, addr, value);
  }
}

// The 14-bit divider steps the counter whenever it comes to $40 modulo
// $80, once every 128 cycles; while the counter is loading or its line is
// raised the divider holds at 0.
void Ninja222::clock_counter() {
  if (loading || v.vrc_irq.irq) {
    divider = 0;
    return;
  }
  divider = (divider + 1) & 0x3FFF;
  if ((divider & 0x7F) == 0x40) step();
}

void Ninja222::step() {
  const unsigned lo = (count + 1u) & 0x0F;
  unsigned hi = count >> 4;
  if (lo == 15) hi = (hi + 1) & 0x0F;
  count = static_cast<std::uint8_t>((hi << 4) | lo);
  if (lo == 15 && hi == 15) v.vrc_irq.irq = true;
}

// A span is the steps it meets, 128 cycles apart, and the divider past the
// last; once a step raises the line the divider rests at 0.
void Ninja222::run_counter(std::uint32_t n) {
  while (n != 0) {
    if (loading || v.vrc_irq.irq) {
      divider = 0;
      return;
    }
    const std::uint32_t to_step = clocks_to_step(divider);
    if (n < to_step) {
      divider = static_cast<std::uint16_t>((divider + n) & 0x3FFF);
      return;
    }
    divider = static_cast<std::uint16_t>((divider + to_step) & 0x3FFF);
    n -= to_step;
    step();
  }
}

// Only a step raises the line, and only a write lowers it. The steps up
// to it: those that bring the low nibble to 15, and then 16 more for each
// further count of the high nibble that brings it to 15 too.
std::uint64_t Ninja222::counter_quiet() const {
  if (loading || v.vrc_irq.irq) return kIrqNeverChanges;
  const unsigned lo = count & 0x0F, hi = count >> 4;
  const std::uint64_t to_low15 = ((14u - lo) & 0x0F) + 1;
  const std::uint64_t high_counts = ((14u - hi) & 0x0F) + 1;
  const std::uint64_t steps = to_low15 + 16 * (high_counts - 1);
  return clocks_to_step(divider) + 128 * (steps - 1) - 1;
}

// ---- mapper 266 ----

CityFighter266::CityFighter266(Cartridge cart, std::uint64_t ticks)
    : Vrc24Holder(Vrc24(rewired(std::move(cart), 23, 2), ticks)) {
  sync_prg();
}

void CityFighter266::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    v.write_register(*this, addr, value);
    return;
  }
  if ((addr & 0xF80C) == 0x900C) {
    prg32 = (value >> 2) & 3;
    sync_prg();
    return;
  }
  if (addr < 0x9000) return;
  if (addr < 0xA000) {
    if (!(addr & 0x000C)) v.write_register(*this, addr, value);
    return;
  }
  v.write_register(*this, exchange_bits<std::uint16_t>(addr, 13, 14), value);
}

// ---- mapper 272 ----

KidDracula272::KidDracula272(Cartridge cart, std::uint64_t ticks)
    : Vrc24Holder(Vrc24(rewired(std::move(cart), 23, 3), ticks)) {
  sync_prg();
}

void KidDracula272::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    v.write_register(*this, addr, value);
    return;
  }
  switch (addr & 0xC00C) {
    case 0x8004:
      extended = value & 3;
      break;
    case 0x800C:
      v.vrc_irq.irq = true;
      break;
    case 0xC004:
      v.vrc_irq.irq = false;
      break;
    case 0xC008:
      running = true;
      break;
    case 0xC00C:
      v.vrc_irq.irq = false;
      running = false;
      count = 0;
      break;
    default:
      break;
  }
  if ((addr & 0xF003) == 0x9000) arrangement = horizontal_if(value & 1);
  v.write_register(*this, addr, value);
  if (extended & 2)
    v.b.mirroring = one_screen_page(extended & 1);
  else
    v.b.mirroring = arrangement;
}

void KidDracula272::ppu_address(std::uint16_t addr, Time) {
  if (!(addr & 0x2000) && a13 && running) {
    // A stored count past the top (a damaged state) wraps like the top.
    if (++count >= 86) {
      count = 0;
      v.vrc_irq.irq = true;
    }
  }
  a13 = addr & 0x2000;
}

// ---- mapper 308 ----

Th2131::Th2131(Cartridge cart, std::uint64_t ticks) : Vrc24Holder(Vrc24(rewired(std::move(cart), 23, 3), ticks)) {
  v.counts_m2 = true;
  sync_prg();
}

void Th2131::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0xF000) {
    v.write_register(*this, addr, value);
    return;
  }
  switch (addr & 0xF003) {
    case 0xF003:
      high = (value >> 4) & 0x0F;
      break;
    case 0xF001:
      counting = true;
      break;
    case 0xF000:
      counting = false;
      low = 0;
      v.vrc_irq.irq = false;
      break;
    default:
      break;
  }
}

// The 12-bit counter counts the high nibble down each time it comes to
// $800; the line is high while the high nibble is 0 and the low count
// below $800.
void Th2131::clock_counter() {
  if (!counting) return;
  low = (low + 1) & 0xFFF;
  if (low == 0x800) high = (high - 1) & 0x0F;
  v.vrc_irq.irq = low < 0x800 && high == 0;
}

// A span counts the high nibble down once for each time the low count
// comes to $800 in it; the line then follows the count it ends with.
void Th2131::run_counter(std::uint32_t n) {
  if (!counting || n == 0) return;
  const std::uint64_t to_half = clocks_to_half(low);
  if (n >= to_half) high = static_cast<std::uint8_t>((high - (1 + ((n - to_half) >> 12))) & 0x0F);
  low = static_cast<std::uint16_t>((low + n) & 0xFFF);
  v.vrc_irq.irq = low < 0x800 && high == 0;
}

// The line as the next clock leaves it; then, high, it falls when the low
// count comes to $800, and low, it rises when the count wraps to 0 with the
// high nibble counted down to 0.
std::uint64_t Th2131::counter_quiet() const {
  if (!counting) return kIrqNeverChanges;
  const unsigned l1 = (low + 1u) & 0xFFF;
  const unsigned h1 = l1 == 0x800 ? (high - 1u) & 0x0F : high;
  const bool line = l1 < 0x800 && h1 == 0;
  if (line != v.vrc_irq.irq) return 0;
  if (line) return 0x800 - l1;
  if (h1 == 0) return 0x1000 - l1;
  // A stored nibble above 15 (a damaged state) counts down into 0-15 first.
  const std::uint64_t downs = h1 <= 15 ? h1 : 1 + ((h1 - 1) & 0x0F);
  return clocks_to_half(l1) + (downs - 1) * 0x1000 + 0x800;
}

// ---- mapper 544 ----

Fs306::Fs306(Cartridge cart, std::uint64_t ticks) {
  const bool vertical = cart.info.mirroring == 'V';
  rom = cart.chr;
  v = Vrc24(rewired(std::move(cart), 23, 2), ticks);
  v.lines0 = {10};
  v.lines1 = {11};
  Banked& b = v.b;
  b.prg_ram.assign(std::max<std::size_t>(8192, b.prg_ram.size()), 0);
  b.prg_ram_offset = 0;
  b.prg_ram_mask = 8191;
  b.prg_ram_enabled = true;
  chr_ram.assign(2048, 0);
  ram_range = std::pair<std::uint16_t, std::uint16_t>{40, 4};
  ciram = vertical ? std::array<std::uint8_t, 4>{0, 1, 0, 1} : std::array<std::uint8_t, 4>{0, 0, 1, 1};
  sync_prg();
  sync_chr();
}

Status Fs306::validate() const {
  if (chr_ram.size() != 2048) return Error{"a state whose CHR-RAM is not 2 KiB"};
  for (std::uint8_t p : ciram)
    if (p > 1) return Error{"a state with a CIRAM page above 1"};
  return v.validate();
}

void Fs306::sync_prg() {
  v.map_prg(0, v.prg_registers[0]);
  v.map_prg(1, v.prg_registers[1]);
  v.b.set_prg_bank(2, 8, prg_c000);
  v.map_prg(3, v.prg_bank(3));
}

void Fs306::sync_chr() {
  for (unsigned n = 0; n < 8; ++n) {
    const std::uint32_t k = chr_banks[n] & 0xFF;
    chr_ram_window[n] = ram_range && k >= ram_range->first && k < std::uint32_t{ram_range->first} + ram_range->second;
  }
  sync_offsets();
}

void Fs306::sync_offsets() {
  // Every range starts on an even bank number, so without one a window
  // saved as CHR-RAM takes the page of its bank number's bit 0.
  const std::uint32_t first = ram_range ? ram_range->first : 0;
  for (unsigned n = 0; n < 8; ++n) {
    const std::uint32_t k = chr_banks[n] & 0xFF;
    if (chr_ram_window[n])
      window_offsets_[n] = ((k - first) & 1) * 1024;
    else if (rom.empty())
      window_offsets_[n] = UINT64_MAX - 0x3FF;  // nothing to show
    else
      window_offsets_[n] = static_cast<std::uint64_t>((static_cast<unsigned __int128>(chr_banks[n]) * 1024) % rom.size());
  }
}

void Fs306::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if ((addr & 0xF000) != 0x9000) {
    v.write_register(*this, addr, value);
    return;
  }
  if ((addr & 0x0C00) != 0x0C00) return;
  if (addr & 4) {
    ciram[addr & 3] = value & 1;
  } else {
    prg_c000 = value & 0x1F;
    sync_prg();
  }
}

std::optional<std::uint8_t> Fs306::ppu_read(std::uint16_t addr, Time) {
  if (addr >= 0x2000) {
    if (v.b.four_screen && v.b.vram.size() >= 0x1000) return v.b.vram[addr & 0xFFF];
    return std::nullopt;
  }
  const unsigned n = (addr >> 10) & 7;
  const Bytes& mem = chr_ram_window[n] ? chr_ram : rom;
  const std::uint64_t i = window_offsets_[n] + (addr & 0x3FF);
  if (i < mem.size()) return mem[i];
  return std::nullopt;
}

void Fs306::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x2000) {
    if (v.b.four_screen && v.b.vram.size() >= 0x1000) v.b.vram[addr & 0xFFF] = value;
    return;
  }
  const unsigned n = (addr >> 10) & 7;
  if (chr_ram_window[n]) {
    const std::uint64_t i = window_offsets_[n] + (addr & 0x3FF);
    if (i < chr_ram.size()) chr_ram[i] = value;
    return;
  }
  // A write into a ROM window stores nothing, but a bank number with bit 7
  // set moves the range of bank numbers that select CHR-RAM.
  const std::uint64_t bank = chr_banks[n];
  if (!(bank & 0x80)) return;
  using Range = std::pair<std::uint16_t, std::uint16_t>;
  if (bank & 0x10) {
    ram_range.reset();
  } else {
    switch (bank & 0xCA) {
      case 0x80: ram_range = Range{40, 4}; break;
      case 0x82: ram_range = Range{0, 4}; break;
      case 0x88: ram_range = Range{76, 4}; break;
      case 0x8A: ram_range = Range{100, 4}; break;
      case 0xC0: ram_range = Range{70, 2}; break;
      case 0xC2: ram_range = Range{124, 2}; break;
      case 0xC8: ram_range = Range{4, 2}; break;
      default: ram_range.reset(); break;  // $CA
    }
  }
  sync_chr();
}

// ---- factory ----

namespace konami {

Status refusal(const CartridgeInfo& info) {
  switch (info.mapper) {
    case 21:
    case 22:
    case 23:
    case 25:
      return check_vrc_wiring(info.mapper, info.submapper);
    default:
      return {};
  }
}

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 21:
    case 22:
    case 23:
    case 25:
      if (!find_vrc_wiring(mapper, cart.info.submapper)) return cart;
      return build_board<Vrc24Board>(std::move(cart), ticks);
    case 24:
    case 26:
      return build_board<Vrc6>(std::move(cart), ticks);
    case 85:
      return build_board<Vrc7>(std::move(cart), ticks);
    case 73:
      return build_board<Vrc3>(std::move(cart), ticks);
    case 75:
      return build_board<Vrc1>(std::move(cart), ticks);
    case 183:
      return build_board<ShuiGuan183>(std::move(cart), ticks);
    case 222:
      return build_board<Ninja222>(std::move(cart), ticks);
    case 266:
      return build_board<CityFighter266>(std::move(cart), ticks);
    case 272:
      return build_board<KidDracula272>(std::move(cart), ticks);
    case 298:
      return build_board<Board298>(std::move(cart), ticks);
    case 308:
      return build_board<Th2131>(std::move(cart), ticks);
    case 530:
      return build_board<Board530>(std::move(cart), ticks);
    case 544:
      return build_board<Fs306>(std::move(cart), ticks);
    case 529:
      return build_board<Vrc24Eeprom>(std::move(cart), ticks);
    default:
      return cart;
  }
}

}  // namespace konami

}  // namespace tessaron
