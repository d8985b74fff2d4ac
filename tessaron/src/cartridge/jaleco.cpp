/*
 * Sets up the Jaleco boards and turns CPU writes into bank, mirroring and IRQ changes on their
 * Banked state. Mapper 18 assembles registers from nibbles and programs a counter that the
 * header's clock methods run. JF-17 and mapper 78 decode one latch value after bus conflicts, and
 * mappers 86 and 140 take their register in the $6000 range instead of ROM space. The factory
 * chooses among them by mapper number.
 */
#include "cartridge/jaleco.hpp"

namespace tessaron {

// ---- mapper 18 ----

Ss88006::Ss88006(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  b.prg_offsets = {};
  // No register reaches window 3, so the last bank stays there.
  b.set_prg_bank(3, 8, b.last_prg_bank(8));
  b.chr_offsets = {};
}

Status Ss88006::validate() const {
  // These are the four masks cpu_write can store.
  if (mask != 0x000F && mask != 0x00FF && mask != 0x0FFF && mask != 0xFFFF)
    return Error{"a state with an SS88006 counter width of none of 4, 8, 12 or 16 bits"};
  return b.validate();
}

void Ss88006::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  // An even address writes a register's low nibble, an odd one its high.
  const auto nibble = [&](std::uint8_t& reg) {
    // With 0x35 held, writing 0x0A to an odd address gives 0xA5. The whole register is returned,
    // so the bank is remapped after each half and may pass through an intermediate number.
    reg = (addr & 1) ? static_cast<std::uint8_t>((reg & 0x0F) | (value << 4))
                     : static_cast<std::uint8_t>((reg & 0xF0) | (value & 0x0F));
    return reg;
  };
  const unsigned page = addr >> 12;
  const unsigned low = addr & 3;
  switch (page) {
    case 0x8:
      b.set_prg_bank(low >> 1, 8, nibble(prg_registers[low >> 1]));
      break;
    case 0x9:
      if (low < 2) {
        b.set_prg_bank(2, 8, nibble(prg_registers[2]));
      } else if (low == 2) {
        // The enable bit has no effect on a board without PRG-RAM.
        b.prg_ram_enabled = (value & 1) && !b.prg_ram.empty();
        b.prg_ram_writable = value & 2;
      }
      break;
    case 0xA:
    case 0xB:
    case 0xC:
    case 0xD: {
      // Each page covers two registers: $C003 gives (0xC - 0xA) x 2 + 1 = 5, and its odd address
      // selects the high nibble.
      const unsigned n = (page - 0xA) * 2 + (low >> 1);
      b.set_chr_bank(n, 1, nibble(chr_registers[n]));
      break;
    }
    case 0xE:
      // Only stored here; the running counter changes when $F000 is written.
      reload[low] = value & 0x0F;
      break;
    default:  // $F000
      if (low == 0) {
        irq_line = false;
        // Reload nibbles 4, 3, 2, 1 form 0x1234. The same write also drops a raised line.
        counter = reload[0] | (reload[1] << 4) | (reload[2] << 8) | (reload[3] << 12);
      } else if (low == 1) {
        irq_line = false;
        counting = value & 1;
        // The narrowest width asked for wins: 0x0D has bits 3 and 2 set and selects 4 bits. The
        // counter keeps its upper bits, which simply stop taking part.
        mask = (value & 8) ? 0x000F : (value & 4) ? 0x00FF : (value & 2) ? 0x0FFF : 0xFFFF;
      } else if (low == 2) {
        static constexpr Mirroring kModes[] = {Mirroring::Horizontal, Mirroring::Vertical, Mirroring::OneScreen0,
                                               Mirroring::OneScreen1};
        b.mirroring = kModes[value & 3];
      }
      break;
  }
}

// ---- mappers 72 and 92 ----

Jf17::Jf17(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  fixed_first = b.cartridge.info.mapper == 92;
  b.set_prg_bank(0, 16, 0);
  b.set_prg_bank(2, 16, b.last_prg_bank(16));
  b.set_chr_bank(0, 8, 0);
}

void Jf17::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  const std::uint8_t v = b.bus_conflict(addr, value);
  // Edges must be found before the latch is overwritten. Going from 0x80 to 0xC5 raises bit 6 but
  // not bit 7, so CHR moves to bank 5 and PRG stays put.
  const std::uint8_t rising = v & ~latch;
  latch = v;
  if (rising & 0x80) {
    if (fixed_first)
      b.set_prg_bank(2, 16, v & 0x0F);
    else
      b.set_prg_bank(0, 16, v & 0x07);
  }
  if (rising & 0x40) b.set_chr_bank(0, 8, v & 0x0F);
}

// ---- mapper 78 ----

Jaleco78::Jaleco78(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  const std::uint8_t sub = b.cartridge.info.submapper;
  // Without a submapper, a header asking for four screens marks the
  // horizontal/vertical board; it has no four-screen RAM.
  hv_mirroring = sub == 3 || (sub == 0 && b.four_screen);
  // Cleared only after the test above has read it, since that flag is what identifies the board
  // when the submapper is 0.
  b.four_screen = false;
  b.vram.clear();
  b.set_prg_bank(0, 16, 0);
  b.set_prg_bank(2, 16, b.last_prg_bank(16));
  b.set_chr_bank(0, 8, 0);
  b.mirroring = hv_mirroring ? Mirroring::Horizontal : Mirroring::OneScreen0;
}

void Jaleco78::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  // For example, 0x5B selects PRG bank 3 and CHR bank 5 with the mirroring bit set.
  const std::uint8_t v = b.bus_conflict(addr, value);
  b.set_prg_bank(0, 16, v & 0x07);
  b.set_chr_bank(0, 8, v >> 4);
  const bool bit3 = v & 0x08;
  if (hv_mirroring)
    b.mirroring = vertical_if(bit3);
  else
    b.mirroring = one_screen_page(bit3);
}

// ---- mappers 86 and 140 ----

Jaleco86::Jaleco86(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.prg_ram_enabled = false;
  b.map_identity();
}

void Jaleco86::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if ((addr & 0xF000) != 0x6000) return;
  // The CHR number is split: its bit 2 comes from value bit 6. Writing 0x52 maps PRG bank 1 and
  // CHR bank 4 | 2 = 6.
  b.set_prg_bank(0, 32, (value >> 4) & 3);
  b.set_chr_bank(0, 8, ((value >> 4) & 4) | (value & 3));
}

Jaleco140::Jaleco140(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.prg_ram_enabled = false;
  b.map_identity();
}

void Jaleco140::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x6000 || addr >= 0x8000) return;
  b.set_prg_bank(0, 32, (value >> 4) & 3);
  // Here the CHR number is one contiguous nibble: 0x2B maps PRG bank 2 and CHR bank 11.
  b.set_chr_bank(0, 8, value & 0x0F);
}

namespace jaleco {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  // Mappers 72 and 92 share a class, which reads the mapper number again from the header info to
  // tell them apart.
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 18:
      return build_board<Ss88006>(std::move(cart), ticks);
    case 72:
    case 92:
      return build_board<Jf17>(std::move(cart), ticks);
    case 78:
      return build_board<Jaleco78>(std::move(cart), ticks);
    case 86:
      return build_board<Jaleco86>(std::move(cart), ticks);
    default:  // 140
      return build_board<Jaleco140>(std::move(cart), ticks);
  }
}

}  // namespace jaleco

}  // namespace tessaron
