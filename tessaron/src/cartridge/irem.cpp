/*
 * Lays out the power-on banks of the Irem boards and decodes their CPU writes into bank, mirroring
 * and mode changes on the Banked state each one holds. Mapper 65 leaves its register decoding to
 * the H3001 core, while LROG017 also answers part of the PPU address space from its own ROM window
 * and RAM. The factory at the end picks the board class from the mapper number.
 */
#include "cartridge/irem.hpp"

#include <algorithm>

namespace tessaron {

// ---- H3001 ----

H3001Board::H3001Board(Cartridge cart, std::uint64_t ticks) : H3001Holder(H3001(std::move(cart), ticks)) {
  // Passing the board itself routes the layout through its hooks; the core's constructor maps
  // nothing, so this call is required.
  h.init_banks(*this);
  h.b.chr_offsets = {};
}

// ---- G101 ----

G101::G101(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  major_league = b.cartridge.info.submapper == 1;
  b.prg_ram_enabled = false;
  b.chr_offsets = {};
  if (major_league) b.mirroring = Mirroring::OneScreen1;
  sync_prg();
}

// Only windows 0 and 2 trade places with the mode. With 16 banks, mode 0 maps r0, r1, 14, 15 and
// mode 2 maps 14, r1, r0, 15. A one-bank PRG makes second_last -1, hence the signed setter.
void G101::sync_prg() {
  const std::int64_t second_last = b.prg_banks(8) - 2;
  b.set_prg_bank_signed(0, 8, prg_mode ? second_last : prg_registers[0]);
  b.set_prg_bank_signed(1, 8, prg_registers[1]);
  b.set_prg_bank_signed(2, 8, prg_mode ? prg_registers[0] : second_last);
  b.set_prg_bank_signed(3, 8, second_last + 1);
}

void G101::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  switch (addr & 0xF000) {
    case 0x8000:
      prg_registers[0] = value & 0x1F;
      sync_prg();
      break;
    case 0xA000:
      prg_registers[1] = value & 0x1F;
      sync_prg();
      break;
    case 0x9000:
      if (major_league) break;
      prg_mode = value & 2;
      b.mirroring = horizontal_if(value & 1);
      sync_prg();
      break;
    case 0xB000:
      // The address picks the window and the value the bank: 0x12 written to $B003 puts bank 18 in
      // window 3.
      b.set_chr_bank(addr & 7, 1, value);
      break;
    default:  // no PRG-RAM, nothing at $C000-$FFFF
      break;
  }
}

// ---- LROG017 ----

Lrog017::Lrog017(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  rom = b.cartridge.chr;
  ram.assign(8192, 0);
  b.set_prg_bank(0, 32, 0);
}

// ppu_read and ppu_write index the RAM without a bounds check, so its size must hold here. The
// floor of 1 lets offset 0 pass when there is no CHR ROM.
Status Lrog017::validate() const {
  if (ram.size() != 8192) return Error{"a state with board RAM that is not 8 KiB"};
  if (rom_offset >= std::max<std::uint64_t>(rom.size(), 1)) return Error{"a state with a CHR window outside CHR ROM"};
  return b.validate();
}

void Lrog017::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  // Both fields come from the value left after the bus conflict: 0x53 selects PRG bank 3 and CHR
  // offset 5 x 2048 = 10240, which an 8 KiB ROM wraps to 2048.
  const std::uint8_t v = b.bus_conflict(addr, value);
  b.set_prg_bank(0, 32, v & 0x0F);
  // A CHR ROM shorter than 2 KiB (or none) keeps the window at its start.
  const std::uint64_t offset = static_cast<std::uint64_t>(v >> 4) * 2048;
  rom_offset = rom.size() < 2 ? 0 : offset % rom.size();
}

std::optional<std::uint8_t> Lrog017::nametable(std::uint16_t addr) {
  // The board RAM answers the first two nametables itself.
  if ((addr & 0x0800) == 0) return std::nullopt;
  // $2800 gives page 0 and $2C00 page 1.
  return static_cast<std::uint8_t>((addr >> 10) & 1);
}

std::optional<std::uint8_t> Lrog017::ppu_read(std::uint16_t addr, Time) {
  // $3000-$3FFF folds onto $2000-$2FFF, so $3123 is read as $2123.
  const std::uint16_t a = addr < 0x2000 ? addr : static_cast<std::uint16_t>(0x2000 | (addr & 0x0FFF));
  if (a < 0x0800) {
    const std::uint64_t i = rom_offset + a;
    if (i < rom.size()) return rom[i];
    return std::nullopt;
  }
  if (a < 0x2800) return ram[a - 0x0800];
  return std::nullopt;
}

void Lrog017::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  const std::uint16_t a = addr < 0x2000 ? addr : static_cast<std::uint16_t>(0x2000 | (addr & 0x0FFF));
  // Writes to the ROM window below $0800 are dropped; the range kept spans exactly the 8 KiB of
  // RAM.
  if (a >= 0x0800 && a < 0x2800) ram[a - 0x0800] = value;
}

// ---- mapper 97 ----

Irem97::Irem97(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.set_prg_bank(0, 16, b.last_prg_bank(16));
  b.set_prg_bank(2, 16, 0);
  b.set_chr_bank(0, 8, 0);
}

void Irem97::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
  } else if (addr < 0xC000) {
    b.set_prg_bank(2, 16, value & 0x1F);
    b.mirroring = vertical_if(value & 0x80);
  }
}

namespace irem {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  // This guard leaves 97 as the only number reaching the default case; a mapper added to kMappers
  // needs its own case.
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 32:
      return build_board<G101>(std::move(cart), ticks);
    case 65:
      return build_board<H3001Board>(std::move(cart), ticks);
    case 77:
      return build_board<Lrog017>(std::move(cart), ticks);
    default:
      return build_board<Irem97>(std::move(cart), ticks);
  }
}

}  // namespace irem

}  // namespace tessaron
