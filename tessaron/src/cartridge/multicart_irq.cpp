/*
 * Each register write is stored in the fields of Sb5013, and sync_banks() then rebuilds the PRG
 * and CHR windows from those fields. The interrupt counter runs down either here, on CPU cycles,
 * or in the MMC3 core, on A12 rises; both ways use the enable and pending flags in m.
 * ImpactSoft471 takes both banks from the address of the write and ignores the data.
 */
#include "cartridge/multicart_irq.hpp"

namespace tessaron::multicart {

namespace {

// Which 8 KiB bank bits come from a PRG register rather than the outer bank.
constexpr std::array<std::uint8_t, 4> kPrgMasks = {0x3F, 0x1F, 0x2F, 0x0F};

}  // namespace

// ---- mappers 359, 540 ----

Sb5013::Sb5013(Cartridge cart, std::uint64_t ticks) {
  // The mapper number must be read before cart is moved into the core.
  two_kib = cart.info.mapper == 540;
  m = Mmc3(std::move(cart), ticks);
  m.b.prg_ram_enabled = false;
  sync_banks();
}

Status Sb5013::validate() const {
  if (prg_size > 3) return Error{"a state with a PRG size index above 3"};
  return m.validate();
}

void Sb5013::sync_banks() {
  Banked& b = m.b;
  const std::uint64_t mask = kPrgMasks[prg_size & 3];
  // The mask decides how many outer bits survive. With prg_outer 3 and mask 0x1F, 48 & ~0x1F gives
  // 32, so the registers reach banks 32-63 and $E000 is fixed at 63.
  const std::uint64_t outer = std::uint64_t{prg_outer} * 16 & ~mask;
  for (unsigned w = 0; w < 3; ++w) b.set_prg_bank(w, 8, outer | (prg8[w] & mask));
  b.set_prg_bank(3, 8, outer | mask);
  refresh_6000();

  if (b.chr_writable) {
    chr8(b, 0);
  } else if (two_kib) {
    // Only these four of the eight CHR registers are used with 2 KiB windows.
    static constexpr unsigned kRegisters[4] = {0, 1, 6, 7};
    for (unsigned w = 0; w < 4; ++w) b.set_chr_bank(w * 2, 2, chr1[kRegisters[w]]);
  } else {
    const std::uint64_t c = chr_wide ? 0xFF : 0x7F;
    // With chr_outer 3 the base is 384 in 128 KiB mode, but 256 in wide mode, where the low outer
    // bit gives way to bit 7 of the register.
    const std::uint64_t base = (std::uint64_t{chr_outer} * 128) & ~c;
    for (unsigned w = 0; w < 8; ++w) b.set_chr_bank(w, 1, base | (chr1[w] & c));
  }
}

void Sb5013::refresh_6000() {
  const std::uint64_t mask = kPrgMasks[prg_size & 3];
  // The offset is kept in bytes so that a read only adds the low 13 address bits.
  offset6000_ = m.b.wrap_prg(((std::uint64_t{prg_outer} * 16 & ~mask) | (prg8[3] & mask)) * 8192);
}

std::optional<std::uint16_t> Sb5013::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) return m.b.cpu_read(addr);
  if (addr < 0x6000) return std::nullopt;
  // ROM, not RAM, answers at $6000-$7FFF.
  const std::uint64_t i = offset6000_ + (addr & 0x1FFF);
  if (i < m.b.prg.size()) return m.b.prg[i];
  return std::nullopt;
}

void Sb5013::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a < 0x8000) return;
  switch (a & 0xF000) {
    case 0x8000:
      prg8[a & 3] = v;
      break;
    case 0x9000:
      switch (a & 3) {
        case 0:
          prg_outer = (v >> 3) & 7;
          break;
        case 1:
          prg_size = v & 3;
          chr_wide = v & 0x40;
          break;
        case 2: {
          m.b.mirroring = mirroring_of(v);
          break;
        }
        default:
          chr_outer = v & 3;
          break;
      }
      break;
    case 0xA000:
    case 0xB000:
      // $A000-$A003 fill registers 0-3 and $B000-$B003 fill 4-7; $B002 gives 1 * 4 + 2 = 6.
      chr1[bit(a, 12) * 4 + (a & 3)] = v;
      break;
    case 0xC000:
      switch (a & 3) {
        case 0:
          if (a12_source)
            m.reload = true;
          else
            counter = (counter & 0xFF00) | v;
          // With auto_enable the low byte stops and acknowledges the interrupt and the high byte
          // starts it, so the low byte has to be written first.
          if (auto_enable) {
            m.irq_enabled = false;
            m.irq = false;
          }
          break;
        case 1:
          if (a12_source)
            m.latch = v;
          else
            counter = (counter & 0x00FF) | (std::uint32_t{v} << 8);
          if (auto_enable) m.irq_enabled = true;
          break;
        case 2:
          auto_enable = bit(v, 2);
          a12_source = bit(v, 1);
          m.irq_enabled = bit(v, 0);
          if (!bit(v, 0)) m.irq = false;
          break;
        default:
          if (!auto_enable) {
            m.irq_enabled = bit(v, 0);
            if (!bit(v, 0)) m.irq = false;
          }
          break;
      }
      break;
    default:
      break;
  }
  sync_banks();
}

void Sb5013::cpu_clock(Time) {
  // The counter stops at zero without reloading: a value of 3 raises the interrupt on the third
  // clock and then stays idle.
  if (!m.irq_enabled || a12_source || counter == 0) return;
  if (--counter == 0) m.irq = true;
}

void Sb5013::run_cycles(std::uint32_t n, SpanMix*) {
  // The same countdown as cpu_clock(), taken n cycles at once, so both must test the same
  // conditions.
  if (m.irq_enabled && !a12_source) count_down_to_zero(counter, m.irq, n);
}

std::uint64_t Sb5013::clocks_before_irq_change() const {
  return m.irq_enabled && !a12_source ? clocks_before_zero(counter, m.irq) : kIrqNeverChanges;
}

void Sb5013::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  m.b.cpu_read_windows(windows);
  // This replaces the $6000 window the core has just filled in, so it must come second.
  windows[0] = m.b.whole_prg_window(offset6000_);
}

// ---- mapper 471 ----

ImpactSoft471::ImpactSoft471(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
}

void ImpactSoft471::cpu_write(std::uint16_t a, std::uint8_t, Time) {
  if (a < 0x8000) return;
  irq_line = false;
  prg32(b, a & 1);
  chr8(b, a & 1);
}

}  // namespace tessaron::multicart
