/*
 * Turns CPU writes into bank, mirroring and interrupt settings for the Sunsoft boards. make_board
 * picks a class by mapper number, and its constructor puts the fixed windows in place on the
 * shared banking core `b`. After that cpu_write decodes registers into calls on the core, which
 * answers the reads a board does not handle itself. Fme7 and Sunsoft4 also cache ROM offsets
 * worked out from saved registers, so a change to those registers must be followed by refresh().
 */
#include "cartridge/sunsoft.hpp"

#include <algorithm>
#include <utility>

namespace tessaron {

// ---- FME-7 ----

Fme7::Fme7(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  // The last 8 KiB bank stays at $E000: commands 9-11 reach only windows 0-2.
  b.set_prg_bank(3, 8, b.last_prg_bank(8));
  refresh();
}

std::optional<std::uint16_t> Fme7::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) return b.cpu_read(addr);
  if (addr < 0x6000) return std::nullopt;
  // Bit 6 clear shows ROM whatever bit 7 says. With bit 6 set, bit 7 decides between RAM and an
  // undriven bus.
  if (!(low_bank & 0x40)) {
    const std::uint64_t i = rom6000_ + (addr & 0x1FFF);
    if (i < b.prg.size()) return b.prg[i];
    return std::nullopt;
  }
  if (!(low_bank & 0x80)) return std::nullopt;
  return b.cpu_read(addr);
}

// A raised line stays up until a write; a stopped or disabled counter
// raises none.
std::uint64_t Fme7::clocks_before_irq_change() const {
  if (!counting || !irq_enabled || irq_line) return kIrqNeverChanges;
  // This is the number of clocks that leave the line alone: with counter at 3, three clocks bring
  // it to 0 and the fourth raises the line.
  return counter;
}

// $8000-$FFFF read as the core does; $6000-$7FFF shows its ROM bank, or the
// core's PRG-RAM while it is enabled, and is not driven otherwise.
void Fme7::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  // The core fills every window first, since only the $6000 entry is then replaced; the other
  // order would lose the replacement.
  b.cpu_read_windows(windows);
  if (!(low_bank & 0x40)) {
    windows[0] = b.whole_prg_window(rom6000_);
  } else if (!(low_bank & 0x80)) {
    windows[0] = {};
  }
}

void Fme7::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    // At $C0 and above both bit 6 (RAM) and bit 7 (enabled) are set; in the other three states the
    // write is dropped.
    if (addr >= 0x6000 && low_bank >= 0xC0) b.cpu_write(addr, value);
    return;
  }
  if (addr < 0xA000) {
    command = value & 0x0F;
    return;
  }
  if (addr >= 0xC000) return;  // the sound chip's ports: not emulated
  switch (command) {
    case 8:
      low_bank = value;
      refresh();
      break;
    case 9:
    case 10:
    case 11:
      b.set_prg_bank(command - 9u, 8, value & 0x3F);
      break;
    case 12:
      b.mirroring = mirroring_of(value);
      break;
    case 13:
      // Any write here acknowledges the interrupt, even one that leaves it enabled.
      irq_line = false;
      irq_enabled = value & 0x01;
      counting = value & 0x80;
      break;
    case 14:
      // Each half is replaced in the live counter at once, with no latch, so the other half keeps
      // whatever it has counted down to.
      counter = static_cast<std::uint16_t>((counter & 0xFF00) | value);
      break;
    case 15:
      counter = static_cast<std::uint16_t>((counter & 0x00FF) | (value << 8));
      break;
    default:  // 0-7
      b.set_chr_bank(command, 1, value);
      break;
  }
}

// ---- Sunsoft-3 ----

Sunsoft3::Sunsoft3(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  // The first argument counts 8 KiB windows even for a 16 KiB bank, so 2 means $C000.
  b.set_prg_bank(2, 16, b.last_prg_bank(16));
}

// A raised line stays up until a write; a stopped counter raises none.
std::uint64_t Sunsoft3::clocks_before_irq_change() const {
  if (!counting || irq_line) return kIrqNeverChanges;
  return counter;
}

void Sunsoft3::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  // Address bit 11 separates the two register sets: $8000 acknowledges the interrupt, while $8800
  // selects a CHR bank.
  if (!(addr & 0x0800)) {
    irq_line = false;
    return;
  }
  switch (addr & 0xF000) {
    case 0x8000:
    case 0x9000:
    case 0xA000:
    case 0xB000:
      // The address picks the window: $9800 gives 2 * (9 - 8) = 2, so its 2 KiB bank covers 1 KiB
      // windows 2 and 3.
      b.set_chr_bank(2 * ((addr >> 12) - 8u), 2, value);
      break;
    case 0xC000:
      // Writing $12 and then $34 loads $1234. A $D800 write sets high_next again, so a program can
      // restart the pair from a known half.
      if (high_next) {
        counter = static_cast<std::uint16_t>((counter & 0x00FF) | (value << 8));
      } else {
        counter = static_cast<std::uint16_t>((counter & 0xFF00) | value);
      }
      high_next = !high_next;
      break;
    case 0xD000:
      counting = value & 0x10;
      high_next = true;
      break;
    case 0xE000:
      b.mirroring = mirroring_of(value);
      break;
    default:  // $F800
      b.set_prg_bank(0, 16, value & 0x0F);
      break;
  }
}

// ---- Sunsoft-4 ----

Sunsoft4::Sunsoft4(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  const bool two_roms = b.cartridge.info.submapper == 1;
  b.prg_ram_enabled = false;
  std::uint64_t last = b.last_prg_bank(16);
  if (two_roms) {
    DualCartridge d;
    const std::uint64_t bank = 16 * 1024;
    // The internal ROM is at most the first 128 KiB. A 256 KiB image gives 8 internal and 8
    // external banks, and the fixed window at $C000 then holds bank 7, the last internal one, not
    // bank 15.
    d.internal_banks = std::min<std::uint64_t>(b.prg.size(), 128 * 1024) / bank;
    d.external_banks = b.prg.size() / bank - d.internal_banks;
    last = d.internal_banks ? d.internal_banks - 1 : 0;
    dual = d;
  }
  b.set_prg_bank(2, 16, last);
  refresh();
}

void Sunsoft4::refresh() {
  for (std::size_t p = 0; p < 2; ++p) {
    // The bank numbers are 64-bit and restored from saved states, so the product is taken in 128
    // bits to keep it from wrapping before the modulo. The size test also keeps an empty CHR from
    // dividing by zero.
    const unsigned __int128 x = static_cast<unsigned __int128>(nametable_banks[p]) * 1024;
    nametable_offsets_[p] = b.chr.size() < 2 ? 0 : static_cast<std::uint64_t>(x % b.chr.size());
  }
}

std::optional<std::uint16_t> Sunsoft4::cpu_read(std::uint16_t addr, Time) {
  if (dual && dual->external && dual->timer == 0 && addr >= 0x8000 && addr < 0xC000) return std::nullopt;
  return b.cpu_read(addr);
}

// Reads are the core's but while the external ROM is chosen: it answers
// at $8000-$BFFF only while its timer runs, and the clock, not a write,
// ends that.
void Sunsoft4::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  if (dual && dual->external) windows[1] = windows[2] = {};
}

void Sunsoft4::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    if (addr < 0x6000) return;
    // While PRG-RAM is off, a write on a two-ROM cartridge restarts the full timer, and its value
    // is not stored.
    if (dual && !b.prg_ram_enabled) {
      dual->timer = kExternalWindow;
      return;
    }
    b.cpu_write(addr, value);
    return;
  }
  switch (addr & 0xF000) {
    case 0x8000:
    case 0x9000:
    case 0xA000:
    case 0xB000:
      b.set_chr_bank(2 * ((addr >> 12) - 8u), 2, value);
      break;
    case 0xC000:
    case 0xD000:
      // Bit 7 is forced on, so nametables come from bank 128 upward: value 5 gives bank 133,
      // offset 136192. With only 128 KiB of CHR, refresh() wraps that to 5120.
      nametable_banks[(addr >> 12) & 1] = value | 0x80u;
      refresh();
      break;
    case 0xE000:
      b.mirroring = mirroring_of(value);
      rom_nametables = value & 0x10;
      break;
    default: {  // $F000
      b.set_prg_bank(0, 16, value & 0x0F);
      b.prg_ram_enabled = (value & 0x10) && !b.prg_ram.empty();
      if (dual) {
        // This replaces the bank chosen above, with bit 3 picking the ROM. With 8 banks in each,
        // value $02 selects external bank 2 % 8 + 8 = 10, and $0A selects internal bank 2.
        dual->external = !(value & 0x08);
        std::uint64_t bank = value & 0x07;
        if (dual->external && dual->external_banks != 0) bank = bank % dual->external_banks + dual->internal_banks;
        b.set_prg_bank(0, 16, bank);
      }
      break;
    }
  }
}

std::optional<std::uint8_t> Sunsoft4::nametable(std::uint16_t addr) {
  // No CIRAM page is named in these cases; ppu_read is the method that finds nametable bytes in
  // CHR.
  if (b.four_screen || rom_nametables) return std::nullopt;
  return b.nametable(addr);
}

std::optional<std::uint8_t> Sunsoft4::ppu_read(std::uint16_t addr, Time) {
  if (addr < 0x2000) return b.chr_read(addr);
  const std::size_t page = b.four_screen ? 0 : b.ciram_page(addr);
  const std::uint64_t i = nametable_offsets_[page] + (addr & 0x3FF);
  // The offset is wrapped but the sum is not, so a CHR size that is not a multiple of 1 KiB could
  // put the index past the end.
  if (i < b.chr.size()) return b.chr[i];
  return std::nullopt;
}

void Sunsoft4::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x2000) b.chr_write(addr, value);
}

// ---- Sunsoft-2 ----

Sunsoft2::Sunsoft2(Cartridge cart, std::uint64_t ticks, bool is_3r) : BankedHolder(std::move(cart), ticks), sunsoft_3r(is_3r) {
  b.set_prg_bank(0, 16, 0);
  b.set_prg_bank(2, 16, b.last_prg_bank(16));
  b.set_chr_bank(0, 8, 0);
  if (!sunsoft_3r) b.mirroring = Mirroring::OneScreen0;
}

void Sunsoft2::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  // All fields below are decoded from the value after the bus conflict, not from what the CPU
  // wrote.
  const std::uint8_t v = b.bus_conflict(addr, value);
  b.set_prg_bank(0, 16, (v >> 4) & 7);
  if (sunsoft_3r) {
    chr_enabled = v & 1;
  } else {
    // Bit 7 serves as bit 3 of the CHR bank: $9A selects PRG bank 1 and CHR bank 8 + 2 = 10.
    b.set_chr_bank(0, 8, ((v >> 7) & 1) * 8u + (v & 7));
    b.mirroring = one_screen_page(v & 0x08);
  }
}

// ---- mapper 184 ----

Sunsoft184::Sunsoft184(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  b.set_chr_bank(4, 4, 4);
  // The bank register occupies $6000-$7FFF, where PRG-RAM would otherwise sit.
  b.prg_ram_enabled = false;
}

void Sunsoft184::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x6000 || addr >= 0x8000) return;
  b.set_chr_bank(0, 4, value & 7);
  // The upper half can only show banks 4-7: value $35 puts bank 5 in the lower half and 4 + 3 = 7
  // in the upper.
  b.set_chr_bank(4, 4, 4u + ((value >> 4) & 3));
}

namespace sunsoft {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 67:
      return build_board<Sunsoft3>(std::move(cart), ticks);
    case 68:
      return build_board<Sunsoft4>(std::move(cart), ticks);
    case 69:
      return build_board<Fme7>(std::move(cart), ticks);
    case 89:
      return build_board<Sunsoft2>(std::move(cart), ticks, false);
    case 93:
      return build_board<Sunsoft2>(std::move(cart), ticks, true);
    case 184:
      return build_board<Sunsoft184>(std::move(cart), ticks);
  }
  // Reached only if kMappers gains a number without a case above; cart has not been moved from on
  // this path.
  return cart;
}

}  // namespace sunsoft

}  // namespace tessaron
