/*
 * Implements boards whose banking is a simple latch on top of a shared banking core. Constructors
 * move the cartridge into the core and set the starting windows; the write handlers then turn
 * register writes into bank changes. Where a handler is defined, writes outside its registers go
 * on to the core, except on the board whose latch fills $6000-$7FFF, which drops them. Two boards
 * also answer some reads themselves, from state their writes have set.
 */
#include "cartridge/discrete.hpp"

namespace tessaron {

namespace {

bool submapper2(const Cartridge& c) { return c.info.submapper == 2; }

// $8000 on the first 16 KiB, $C000 on the last.
void map_first_and_last(Banked& b) {
  // PRG positions count 8 KiB steps from $8000, so position 2 is $C000.
  b.set_prg_bank(0, 16, 0);
  b.set_prg_bank(2, 16, b.last_prg_bank(16));
  b.set_chr_bank(0, 8, 0);
}

Banked identity_core(Cartridge cart, std::uint64_t ticks) {
  Banked b(std::move(cart), ticks);
  b.map_identity();
  return b;
}

}  // namespace

Nrom::Nrom(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(identity_core(std::move(cart), ticks)) {}

// ---- UxROM, CNROM, UN1ROM, UNROM-180 ----

UxRom::UxRom(Cartridge cart, std::uint64_t ticks) {
  // The submapper is read here because the next line moves the cartridge away; the other
  // constructors keep the same order.
  bus_conflicts = submapper2(cart);
  b = Banked(std::move(cart), ticks);
  map_first_and_last(b);
}

void UxRom::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  // With conflicts on, writing 5 over a ROM byte of 3 selects bank 1.
  if (addr >= 0x8000)
    b.set_prg_bank(0, 16, latched(addr, value));
  else
    b.cpu_write(addr, value);
}

CnRom::CnRom(Cartridge cart, std::uint64_t ticks) {
  bus_conflicts = submapper2(cart);
  b = identity_core(std::move(cart), ticks);
}

void CnRom::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000)
    b.set_chr_bank(0, 8, latched(addr, value));
  else
    b.cpu_write(addr, value);
}

Un1Rom::Un1Rom(Cartridge cart, std::uint64_t ticks) {
  bus_conflicts = true;
  b = Banked(std::move(cart), ticks);
  map_first_and_last(b);
}

void Un1Rom::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  // The bank number sits in bits 2-4: a latched 0x14 selects bank 5.
  if (addr >= 0x8000)
    b.set_prg_bank(0, 16, (latched(addr, value) >> 2) & 7);
  else
    b.cpu_write(addr, value);
}

UnRom180::UnRom180(Cartridge cart, std::uint64_t ticks) {
  bus_conflicts = submapper2(cart);
  b = Banked(std::move(cart), ticks);
  // Both halves start on bank 0, and only the upper one is switched later.
  b.set_prg_bank(0, 16, 0);
  b.set_prg_bank(2, 16, 0);
  b.set_chr_bank(0, 8, 0);
}

void UnRom180::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000)
    b.set_prg_bank(2, 16, latched(addr, value) & 7);
  else
    b.cpu_write(addr, value);
}

// ---- AxROM ----

AxRom::AxRom(Cartridge cart, std::uint64_t ticks) {
  bus_conflicts = submapper2(cart);
  // Holding a value, even 0, is what marks the board with the outer bank; later tests ask for
  // presence, not for a nonzero number.
  if (cart.info.mapper == 470) outer = 0;
  b = identity_core(std::move(cart), ticks);
  b.mirroring = Mirroring::OneScreen0;
}

// Eight 32 KiB banks fill one outer bank, so outer 2 with inner 3 gives bank 19.
void AxRom::map_prg() {
  // Outer 256 KiB bank and inner 32 KiB bank make one 32 KiB bank number.
  b.set_prg_bank(0, 32, outer.value_or(0) * 8 + inner);
}

void AxRom::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    // The conflict is resolved once, so the bank bits and the mirroring bit come from the same
    // value.
    value = bus_conflicts ? b.bus_conflict(addr, value) : value;
    if (outer) {
      inner = value & 7;
      map_prg();
    } else {
      b.set_prg_bank(0, 32, value & 0x0F);
    }
    b.mirroring = one_screen_page(value & 0x10);
  } else if (outer && addr >= 0x5000 && addr < 0x6000) {
    // The inner bank is kept, so the same 32 KiB position shows in the new outer bank.
    outer = value;
    map_prg();
  } else {
    b.cpu_write(addr, value);
  }
}

// The inner bank and the mirroring survive a reset: outer 3 with inner 5 goes from bank 29 to bank
// 5.
void AxRom::reset(Time) {
  if (!outer) return;
  inner &= 7;
  outer = 0;
  map_prg();
}

// ---- CPROM, BNROM, NINA-001, GxROM, J87 ----

CpRom::CpRom(Cartridge cart, std::uint64_t ticks) {
  b = Banked(std::move(cart), ticks);
  // The CHR memory is replaced before the windows are mapped, so the layout is set on the final 16
  // KiB.
  b.chr.assign(16384, 0);
  b.chr_writable = true;
  b.map_identity();
}

void CpRom::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  // Only the window at position 4, the upper 4 KiB, moves; two bits reach all four 4 KiB pages.
  if (addr >= 0x8000)
    b.set_chr_bank(4, 4, b.bus_conflict(addr, value) & 3);
  else
    b.cpu_write(addr, value);
}

BnRom::BnRom(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(identity_core(std::move(cart), ticks)) {}

void BnRom::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000)
    b.set_prg_bank(0, 32, b.bus_conflict(addr, value));
  else
    b.cpu_write(addr, value);
}

Nina001::Nina001(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(identity_core(std::move(cart), ticks)) {}

void Nina001::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  // The registers sit in the PRG-RAM range and the RAM sees the write too.
  b.cpu_write(addr, value);
  // The whole value is handed on as the bank number, with no bus conflict, because these addresses
  // lie below $8000.
  if (addr == 0x7FFD)
    b.set_prg_bank(0, 32, value);
  else if (addr == 0x7FFE)
    b.set_chr_bank(0, 4, value);
  else if (addr == 0x7FFF)
    b.set_chr_bank(4, 4, value);
}

GxRom::GxRom(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(identity_core(std::move(cart), ticks)) {}

void GxRom::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    // A latched 0x21 selects PRG bank 2 and CHR bank 1.
    value = b.bus_conflict(addr, value);
    b.set_prg_bank(0, 32, (value >> 4) & 3);
    b.set_chr_bank(0, 8, value & 3);
  } else {
    b.cpu_write(addr, value);
  }
}

Board87::Board87(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(identity_core(std::move(cart), ticks)) {}

// Written 1 selects bank 2 and written 2 selects bank 1; 0 and 3 stay as they are.
void Board87::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  // The latch takes the whole $6000-$7FFF range, so PRG-RAM is never written.
  if (addr >= 0x6000 && addr < 0x8000) b.set_chr_bank(0, 8, ((value & 1) << 1) | ((value >> 1) & 1));
}

// ---- CNROM with protection, Fujiya ----

CnRomProtected::CnRomProtected(Cartridge cart, std::uint64_t ticks) {
  const std::uint8_t sub = cart.info.submapper;
  // Submapper 6 gives 2. Any other submapper leaves this empty, and CHR then stays enabled for
  // good.
  if (sub >= 4 && sub <= 7) enabling = static_cast<std::uint8_t>(sub - 4);
  chr_enabled = true;
  b = identity_core(std::move(cart), ticks);
}

void CnRomProtected::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    // Only the low two bits count: with 2 expected, a latched 0x12 enables CHR and 0x11 disables
    // it. No bank changes.
    if (enabling) chr_enabled = (b.bus_conflict(addr, value) & 3) == *enabling;
  } else {
    b.cpu_write(addr, value);
  }
}

// While disabled, a read of $1234 gives 0x35; addresses from $2000 up still reach the core.
std::optional<std::uint8_t> CnRomProtected::ppu_read(std::uint16_t addr, Time) {
  // With CHR disabled the pattern bus floats and the board's pull-ups leave
  // the low address byte with bit 0 set.
  if (addr < 0x2000 && !chr_enabled) return static_cast<std::uint8_t>(addr | 1);
  return b.ppu_read(addr);
}

Fujiya170::Fujiya170(Cartridge cart, std::uint64_t ticks) : BankedHolder(identity_core(std::move(cart), ticks)) {}

// The high byte 0x7F marks the seven undriven bits.
std::optional<std::uint16_t> Fujiya170::cpu_read(std::uint16_t addr, Time) {
  // Only bit 7 is driven; bits 0-6 stay open bus.
  if (addr == 0x7001 || addr == 0x7777) return static_cast<std::uint16_t>(0x7F00 | (latch & 0x80));
  return b.cpu_read(addr);
}

void Fujiya170::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.rom_windows(windows);
}

void Fujiya170::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  // Bit 6 of the written value becomes bit 7 of the latch, so writing 0x40 stores 0x80. These two
  // writes do not reach the core.
  if (addr == 0x6502 || addr == 0x7000)
    latch = static_cast<std::uint8_t>((value << 1) & 0x80);
  else
    b.cpu_write(addr, value);
}

}  // namespace tessaron
