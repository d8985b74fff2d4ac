/*
 * Implements bank mapping, register reads and IRQ counting for the JY Company ASIC and for the
 * separate board of mapper 91. In the ASIC, prg_banks and chr_banks compute bank numbers from the
 * mode, outer and bank registers, and sync_banks and sync_chr install them, so a register change
 * shows only after a sync. The PRG bank shown at $6000 is kept apart and applied when read. Both
 * IRQ counters advance by whole spans of CPU cycles, using arithmetic that must match stepping one
 * cycle at a time.
 */
#include "cartridge/jycompany.hpp"

#include "cartridge/read_windows.hpp"

#include <utility>

namespace tessaron {

namespace {

// The low 7 bits of x reversed, of which the low 6 are kept: register bit 0
// is dropped and register bit 6 becomes bank bit 0.
std::uint64_t reversed(std::uint8_t x) {
  // For 0x42, bit 1 lands on bit 5 and bit 6 on bit 0, giving 33.
  std::uint64_t r = 0;
  for (unsigned i = 1; i < 7; ++i) r |= static_cast<std::uint64_t>((x >> i) & 1) << (6 - i);
  return r;
}

}  // namespace

// ---- the JY Company ASIC ----

JyCompany::JyCompany(Cartridge cart, std::uint64_t ticks, bool allowed)
    : b(std::move(cart), ticks), nametables_allowed(allowed) {
  sync_banks();
}

// Entries 0-3 are the 8 KiB windows from $8000 up; entry 4 is the bank for $6000. That last one
// follows r[3] even when the top window is pinned to the end of the block.
std::array<std::uint64_t, 5> JyCompany::prg_banks() const {
  const auto& r = prg_regs;
  const bool last_from_r3 = mode & 4;
  std::array<std::uint64_t, 5> banks{};
  switch (mode & 3) {
    case 0: {
      // With r[3] = 2 and mode bit 2 set, the windows hold banks 8-11; with it clear they hold
      // 60-63. Either way $6000 gets bank 11.
      const std::uint64_t p = last_from_r3 ? (r[3] & 15) : 15;
      banks = {4 * p, 4 * p + 1, 4 * p + 2, 4 * p + 3, 4 * std::uint64_t(r[3] & 15) + 3};
      break;
    }
    case 1: {
      // With r[1] = 3, r[3] = 5 and mode bit 2 clear, the result is 6, 7, 62, 63 and 11 for $6000.
      const std::uint64_t q = last_from_r3 ? (r[3] & 31) : 31;
      const std::uint64_t lo = 2 * std::uint64_t(r[1] & 31);
      banks = {lo, lo + 1, 2 * q, 2 * q + 1, 2 * std::uint64_t(r[3] & 31) + 1};
      break;
    }
    case 2:
      banks = {std::uint64_t(r[0] & 63), std::uint64_t(r[1] & 63), std::uint64_t(r[2] & 63),
               last_from_r3 ? std::uint64_t(r[3] & 63) : 63, std::uint64_t(r[3] & 63)};
      break;
    default:
      banks = {reversed(r[0]), reversed(r[1]), reversed(r[2]), last_from_r3 ? reversed(r[3]) : 63, reversed(r[3])};
      break;
  }
  // Picks a block of 64 banks: outer = 4 adds 128. Every mode above yields at most 63, so the OR
  // never collides with the inner number.
  const std::uint64_t outer_bits = std::uint64_t((outer >> 1) & 3) << 6;
  for (std::uint64_t& bank : banks) bank |= outer_bits;
  return banks;
}

// Fills only the leading entries of `out` and returns how many are valid; each holds a first
// window, a window count and a register value in units of that count.
unsigned JyCompany::chr_banks(std::array<ChrBank, 8>& out) const {
  const auto& c = chr_regs;
  const bool latched = outer & 0x80;
  switch ((mode >> 3) & 3) {
    case 0:
      out[0] = {0, 8, c[0]};
      return 1;
    case 1:
      // While outer bit 7 is set, each latch chooses between two registers for its 4 KiB half;
      // otherwise the first of the pair is used.
      out[0] = {0, 4, (latched && latches[0] == 1) ? c[2] : c[0]};
      out[1] = {4, 4, (latched && latches[1] == 1) ? c[6] : c[4]};
      return 2;
    case 2:
      for (unsigned k = 0; k < 4; ++k) out[k] = {2 * k, 2, c[2 * k]};
      return 4;
    default:
      for (unsigned k = 0; k < 8; ++k) out[k] = {k, 1, c[k]};
      return 8;
  }
}

void JyCompany::sync_banks() {
  const std::array<std::uint64_t, 5> banks = prg_banks();
  for (unsigned w = 0; w < 4; ++w) b.set_prg_bank(w, 8, banks[w]);
  // The unreduced number is stored and wrapped at each use. Clearing it hands $6000-$7FFF back to
  // the ordinary Banked read.
  if (mode & 0x80)
    rom_bank_6000 = static_cast<std::int64_t>(banks[4]);
  else
    rom_bank_6000.reset();
  sync_chr();
  b.mirroring = mirroring_of(arrangement);
}

void JyCompany::sync_chr() {
  // The outer bank adds 512 KiB blocks and, with narrow registers, a
  // 256 KiB block; the register picks a bank inside 256 or 512 KiB.
  const bool wide = outer & 0x20;
  const std::uint64_t base = std::uint64_t((outer >> 3) & 3) * 0x80000 + (wide ? 0 : std::uint64_t(outer & 1) * 0x40000);
  const std::uint64_t mask = wide ? 0x7FFFF : 0x3FFFF;
  std::array<ChrBank, 8> banks{};
  const unsigned n = chr_banks(banks);
  for (unsigned i = 0; i < n; ++i) {
    const ChrBank& k = banks[i];
    // Masking keeps the register inside its block. With outer = 0x09 the base is 0xC0000; value
    // 0x90 with count 4 is 0x90000, masked to 0x10000, so start is 0xD0000.
    const std::uint64_t start = base + ((std::uint64_t{k.value} * k.count * 1024) & mask);
    for (unsigned j = 0; j < k.count; ++j) b.chr_offsets[k.window + j] = b.wrap_chr(start + j * 1024);
  }
}

// Data sits in the low byte; the high byte marks the bits left to the open bus, as in 0x3F00.
std::optional<std::uint16_t> JyCompany::cpu_read(std::uint16_t addr) const {
  // The jumper: bits 6-7 read 0, the rest is open bus.
  if (addr == 0x5000 || addr == 0x5400 || addr == 0x5C00) return std::uint16_t{0x3F00};
  if (addr >= 0x8000) return b.cpu_read(addr);
  // Address bits 2-10 are ignored, so $5C00 would decode as $5800; the jumper test must therefore
  // come first.
  switch (addr & 0xF803) {
    case 0x5800:
      // A product of 600 (0x258) reads as 0x58 here and 0x02 at the next address.
      return static_cast<std::uint16_t>((multiplicand * multiplier) & 0xFF);
    case 0x5801:
      return static_cast<std::uint16_t>((multiplicand * multiplier) >> 8);
    case 0x5802:
      return accumulator;
    case 0x5803:
      return test;
    default:
      break;
  }
  // The bank number is reduced first, so a saved bank of any size stays
  // inside the PRG.
  if (addr >= 0x6000 && rom_bank_6000) return b.prg_at(b.wrap_prg_signed(*rom_bank_6000) * 8192 + (addr & 0x1FFF));
  return b.cpu_read(addr);
}

void JyCompany::run_cpu_cycles(std::uint32_t n) {
  // Direction 1 counts up and 2 counts down; 0 and 3 stop the counter, as does a nonzero value in
  // the low two mode bits.
  const unsigned direction = irq_mode >> 6;
  if ((irq_mode & 3) != 0 || !irq_enabled || direction == 0 || direction == 3) return;
  const unsigned shift = (irq_mode & 4) ? 3 : 8;
  const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
  const std::uint64_t low = prescaler & mask;
  if (direction == 1) {
    // Counts how often the prescaler's low bits overflow: low = 6, n = 20 and shift 3 give 26 >> 3
    // = 3. The line rises when those steps carry the counter past 255, so a counter at 254 needs
    // two.
    const std::uint64_t wraps = (low + n) >> shift;
    if (wraps >= 256u - counter) irq = true;
    prescaler = static_cast<std::uint8_t>(prescaler + n);
    counter = static_cast<std::uint8_t>(counter + wraps);
  } else {
    // Downward, a wrap is a borrow from 0: with low = 2 and mask 7, the third cycle borrows and (3
    // + 7 - 2) >> 3 = 1. The counter must itself pass below 0 to raise the line, hence counter + 1
    // steps.
    const std::uint64_t wraps = (n + mask - low) >> shift;
    if (wraps >= counter + 1u) irq = true;
    prescaler = static_cast<std::uint8_t>(prescaler - n);
    counter = static_cast<std::uint8_t>(counter - wraps);
  }
}

void JyCompany::cpu_read_windows(std::span<CpuReadWindow, 5> windows) const {
  // Filled first, so that the override below can replace entry 0 and agree with cpu_read.
  b.cpu_read_windows(windows);
  if (!rom_bank_6000) return;
  // The 8 KiB cpu_read shows there, when all of it lies inside the PRG.
  windows[0] = prg_window(b, b.wrap_prg_signed(*rom_bank_6000) * 8192);
}

JyCompanyBoard::JyCompanyBoard(Cartridge cart, std::uint64_t ticks)
    : jy([&] {
        // The mapper number must be read before the cartridge is moved from.
        const bool allowed = cart.info.mapper != 90;
        return JyCompany(std::move(cart), ticks, allowed);
      }()) {}

// ---- mapper 91 ----

Jy830623c::Jy830623c(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  cycle_counter = b.cartridge.info.submapper == 1;
  // Submapper 1 also decodes address bit 2, which separates $6004-$6007 from the CHR registers at
  // $6000-$6003.
  mask = cycle_counter ? 0xF007 : 0xF003;
  sync_banks();
}

void Jy830623c::sync_banks() {
  // Outer bits 1-2 choose a group of 16 banks: outer = 5 gives g = 32, so register value 3 maps
  // bank 35.
  const std::uint64_t g = std::uint64_t((outer >> 1) & 3) * 16;
  const std::uint64_t last = b.prg.size() / 8192 - 1;  // wraps for a PRG below 8 KiB; the window wrap still holds
  b.set_prg_bank(0, 8, g | (prg_regs[0] & 15));
  b.set_prg_bank(1, 8, g | (prg_regs[1] & 15));
  b.set_prg_bank(2, 8, (g | 14) & last);
  b.set_prg_bank(3, 8, (g | 15) & last);
  for (unsigned k = 0; k < 4; ++k) b.set_chr_bank(2 * k, 2, (std::uint64_t(outer & 1) << 8) | chr_regs[k]);
}

void Jy830623c::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (!cycle_counter && addr >= 0x8000 && addr < 0xA000) {
    // The outer bank is taken from the address; the value written is ignored.
    outer = addr & 7;
    sync_banks();
    return;
  }
  const std::uint16_t e = addr & mask;
  // Dropping bit 2 lets $7006 and $7007 act as $7002 and $7003 when the mask keeps that bit.
  const std::uint16_t e_no_a2 = e & ~0x0004;
  if ((e & 0xFFFC) == 0x6000) {
    chr_regs[e & 3] = value;
  } else if ((e & 0xFFFE) == 0x7000) {
    prg_regs[e & 1] = value;
  } else if (e_no_a2 == 0x7002) {
    counting = false;
    irq_line = false;
  } else if (e_no_a2 == 0x7003) {
    counting = true;
    // On submapper 1 the count loaded through $6006 and $6007 survives the start.
    if (!cycle_counter) counter = 0;
  } else if (cycle_counter && e == 0x6004) {
    b.mirroring = Mirroring::Horizontal;
  } else if (cycle_counter && e == 0x6005) {
    b.mirroring = Mirroring::Vertical;
  } else if (cycle_counter && e == 0x6006) {
    counter = (counter & 0xFF00) | value;
  } else if (cycle_counter && e == 0x6007) {
    counter = (std::int64_t{value} << 8) | (counter & 0xFF);
  } else {
    if (addr >= 0x6000 && addr < 0x8000) b.cpu_write(addr, value);
    return;
  }
  sync_banks();
}

// Each fourth cycle takes 5 from the counter, and the step that takes it
// below 0 raises the line and stops the count.
void Jy830623c::run_cycles(std::uint32_t n, SpanMix*) {
  if (n == 0 || !cycle_counter || !counting) return;
  if (counter < 0) {
    // Only a restored record starts below 0: its first step may wrap.
    for (std::uint32_t k = 0; k < n; ++k) Jy830623c::cpu_clock(Time{});
    return;
  }
  const std::uint32_t first = 4u - (prescaler & 3u);  // the cycle of the next step
  const auto after = static_cast<std::uint8_t>((prescaler + n) & 3u);
  if (n < first) {
    prescaler = after;
    return;
  }
  // With prescaler 1 the first step falls on cycle 3, so n = 12 holds 1 + 9 / 4 = 3 steps. A
  // counter of 10 goes 5, 0, -5 and needs 10 / 5 + 1 = 3, so this span raises the line.
  const std::uint64_t steps = 1 + (n - first) / 4;
  const std::uint64_t to_irq = static_cast<std::uint64_t>(counter) / 5 + 1;
  if (steps < to_irq) {
    counter -= static_cast<std::int64_t>(5 * steps);
    prescaler = after;
    return;
  }
  // The count stops at that step, so cycles left in the span change nothing; -5 is stored as
  // 0xFFFB.
  counter = (counter - static_cast<std::int64_t>(5 * to_irq)) & 0xFFFF;
  counting = false;
  irq_line = true;
  prescaler = 0;
}

std::uint64_t Jy830623c::clocks_before_irq_change() const {
  if (!cycle_counter || !counting || irq_line) return kIrqNeverChanges;
  const std::uint64_t before_step = 3u - (prescaler & 3u);
  if (counter < 0) return before_step;
  // Dividing before multiplying counts whole steps: prescaler 1 and counter 10 give 2 + 2 x 4 = 10
  // quiet cycles, and the line rises on the 11th.
  return before_step + static_cast<std::uint64_t>(counter) / 5 * 4;
}

namespace jycompany {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  // Mapper 91 has its own class; the other claimed numbers share the ASIC board.
  if (mapper == 91) return build_board<Jy830623c>(std::move(cart), ticks);
  return build_board<JyCompanyBoard>(std::move(cart), ticks);
}

}  // namespace jycompany

}  // namespace tessaron
