/*
 * Turns the address of a CPU write into PRG and CHR banks and mirroring. The Wiring structs keep
 * no state and set the banking core directly, with power_on() supplying a start mapping where the
 * board needs one. The other boards add fields for locks, split latches or pads, which later reads
 * and writes consult. Where such a field changes what $8000-$FFFF returns, cpu_read() and
 * direct_read_windows() must agree on it.
 */
#include "cartridge/multicart_latch.hpp"

namespace tessaron::multicart {

// ---- mappers 58, 213 ----

void Wiring58::write(Banked& b, std::uint16_t a, std::uint8_t) {
  // Both modes share one bank number, and the 32 KiB mode drops its low bit: A0-A2 = 5 selects 16
  // KiB bank 5, or 32 KiB bank 2, which holds banks 4 and 5.
  if (bit(a, 6))
    prg16_mirrored(b, a & 7);
  else
    prg32(b, (a >> 1) & 3);
  chr8(b, (a >> 3) & 7);
  mirror_vh(b, bit(a, 7));
}

// ---- mapper 62 ----

void Wiring62::write(Banked& b, std::uint16_t a, std::uint8_t v) {
  // A8-A13 are the low six bits of the bank and A6 is the seventh. A write to $A540 gives 37 + 64
  // = 101, and since A5 is clear it maps 32 KiB bank 50.
  const std::uint64_t n = ((a >> 8) & 0x3F) + (bit(a, 6) ? 64 : 0);
  if (bit(a, 5))
    prg16_mirrored(b, n);
  else
    prg32(b, n >> 1);
  // The data byte supplies the two low CHR bits: A0-A4 = 3 with data 2 selects bank 14.
  chr8(b, (a & 0x1F) * 4 + (v & 3));
  mirror_vh(b, bit(a, 7));
}

// ---- mapper 81 ----

void Wiring81::write(Banked& b, std::uint16_t a, std::uint8_t) {
  prg16(b, (a >> 2) & 3, last16(b));
  chr8(b, a & 3);
}
// The last bank must be in place before the first write, since the CPU fetches its reset vector
// from the top of $C000-$FFFF.
void Wiring81::power_on(Banked& b) { prg16(b, 0, last16(b)); }

// ---- mapper 212 ----

void Wiring212::write(Banked& b, std::uint16_t a, std::uint8_t) {
  if (bit(a, 14))
    prg32(b, (a >> 1) & 3);
  else
    prg16_mirrored(b, a & 7);
  chr8(b, a & 7);
  mirror_vh(b, bit(a, 3));
}
void Wiring212::power_on(Banked& b) {
  prg16_mirrored(b, 0);
  b.mirroring = Mirroring::Vertical;
  b.prg_ram_enabled = false;
}
std::optional<std::uint16_t> Wiring212::read(const Banked& b, std::uint16_t a) {
  if (a >= 0x6000 && a < 0x8000) return partial(bit(a, 4) ? 0x00 : 0x80, 0x70);
  return b.cpu_read(a);
}

// ---- mapper 229 ----

void Wiring229::write(Banked& b, std::uint16_t a, std::uint8_t) {
  const std::uint64_t n = a & 0x1F;
  // Bank 0 alone maps a full 32 KiB; each other number puts one 16 KiB bank in both halves.
  if (n == 0)
    prg32(b, 0);
  else
    prg16_mirrored(b, n);
  chr8(b, n);
  mirror_vh(b, bit(a, 5));
}

// ---- mapper 286 ----

void Wiring286::write(Banked& b, std::uint16_t a, std::uint8_t) {
  // A10-A11 pick the window for either kind of bank. PRG writes also need A4 set: $A412 puts bank
  // 2 in window 1, at $A000, while $A402 changes nothing.
  const unsigned window = (a >> 10) & 3;
  if (a < 0xA000) {
    b.set_chr_bank(window * 2, 2, a & 0x1F);
  } else if (bit(a, 4)) {
    b.set_prg_bank(window, 8, a & 0x0F);
  }
}
void Wiring286::power_on(Banked& b) {
  // Each window starts at the highest number its register can hold.
  for (unsigned w = 0; w < 4; ++w) {
    b.set_prg_bank(w, 8, 15);
    b.set_chr_bank(w * 2, 2, 31);
  }
  b.mirroring = Mirroring::Vertical;
}

// ---- mapper 290 ----

void Wiring290::write(Banked& b, std::uint16_t a, std::uint8_t) {
  // n counts 32 KiB banks, and A6 picks the half in 16 KiB mode: n = 5 with A6 set gives bank 11.
  const std::uint64_t n = (a >> 11) & 0x0F;
  if (bit(a, 7))
    prg16_mirrored(b, n * 2 + bit(a, 6));
  else
    prg32(b, n);
  chr8(b, (a & 7) + ((a >> 8) & 3) * 8);
  mirror_vh(b, bit(a, 10));
}

// ---- mapper 409 ----

void Wiring409::write(Banked& b, std::uint16_t a, std::uint8_t) { prg16(b, a & 0x0FFF, last16(b)); }
void Wiring409::power_on(Banked& b) { prg16(b, 0, last16(b)); }

// ---- mapper 541 ----

void Wiring541::write(Banked& b, std::uint16_t a, std::uint8_t) {
  // A2 is the low bit of the 16 KiB bank number and is dropped in 32 KiB mode.
  if (bit(a, 1))
    prg16_mirrored(b, (a >> 2) & 0x3F);
  else
    prg32(b, (a >> 3) & 0x1F);
  b.mirroring = vertical_if(bit(a, 0));
}
void Wiring541::power_on(Banked& b) { b.mirroring = Mirroring::Horizontal; }

// ---- mappers 227, 242, 301 ----

AddressLatch242::AddressLatch242(Cartridge cart, std::uint64_t ticks) {
  // What is needed from cart is copied out first, because the move into Banked below takes its
  // contents.
  const std::uint16_t mapper = cart.info.mapper;
  const bool battery = cart.info.battery;
  const std::uint64_t prg_size = cart.prg.size();
  submapper = cart.info.submapper;
  chr_ram = cart.chr.empty();
  b = Banked(std::move(cart), ticks);
  b.map_identity();
  wide = mapper == 227;
  // 640 KiB is 512 KiB plus the extra 128 KiB chip.
  two_chips = prg_size == 0xA0000;
  if (battery) {
    // With a battery exactly one of protects and rpg is set, so a board that forces NROM mode
    // keeps its CHR-RAM writable.
    protects = wide && (submapper == 1 || submapper == 2);
    rpg = !protects;
  } else {
    // Without a battery, protection applies from 512 KiB of PRG upwards, and to mapper 227 at any
    // size.
    protects = prg_size > 0x7FFFF || wide;
    rpg = false;
  }
  reset(0);
}

void AddressLatch242::reset(Time) {
  latch = 0;
  pads_shown = false;
  // Bank 0x20 lies 512 KiB into the ROM, the start of the extra chip. That matches a latch of 0,
  // where A10 is clear.
  prg16_mirrored(b, two_chips && !wide ? 0x20 : 0);
  b.mirroring = Mirroring::Vertical;
  b.chr_writable = chr_ram && !(rpg && protects);
}

std::optional<std::uint16_t> AddressLatch242::cpu_read(std::uint16_t addr, Time) {
  // While the pads are shown, a mapper 227 read of $8005 returns the byte at $8000. The mask keeps
  // A15, so the read stays in ROM.
  if (addr >= 0x8000) addr &= rom_lines();
  return b.cpu_read(addr);
}

void AddressLatch242::cpu_write(std::uint16_t a, std::uint8_t value, Time) {
  if (a < 0x8000) {
    b.cpu_write(a, value);
    return;
  }
  latch = a;
  // The outer bank in 128 KiB units, as d in 16 KiB banks.
  std::uint64_t outer;
  // Mapper 227 uses A8 as a third outer bit, so its pads are switched by A10; on the others A8
  // switches the pads.
  if (wide) {
    outer = bit(a, 8) * 4 + ((a >> 5) & 3);
    pads_shown = submapper == 1 && bit(a, 10);
  } else {
    outer = (a >> 5) & 3;
    pads_shown = bit(a, 8);
  }
  const std::uint64_t d = outer * 8;
  const std::uint64_t e = d + ((a >> 2) & 7);
  // f is e with its low bit cleared. Outer bank 1 with A2-A4 = 5 gives d = 8, e = 13 and f = 12,
  // so NROM mode maps 12 and 13 with A0 set, or 13 twice with A0 clear.
  const std::uint64_t f = d + ((a >> 3) & 3) * 2;
  const bool nrom = bit(a, 7) || rpg;
  std::uint64_t first, second;
  if (nrom) {
    first = bit(a, 0) ? f : e;
    second = bit(a, 0) ? (e | 1) : e;
  } else {
    first = bit(a, 0) ? f : e;
    // In UNROM mode $C000 is fixed to the last bank of the outer bank with A9 set, 15 when d is 8.
    // Otherwise it is the first, or for mapper 227 submapper 2 the first of the current 512 KiB.
    if (bit(a, 9))
      second = d + 7;
    else if (wide && submapper == 2)
      second = d & 0x20;
    else
      second = d;
  }
  // Past the first 512 KiB sits one more 128 KiB chip, chosen while A10 is 0.
  if (!wide && two_chips && !bit(a, 10)) {
    // Only the place within 128 KiB is kept, which moves both halves into banks 32-39.
    first = (first & 7) | 0x20;
    second = (second & 7) | 0x20;
  }
  prg16(b, first, second);
  mirror_vh(b, bit(a, 1));
  b.chr_writable = chr_ram && !(protects && nrom);
}

// ---- mapper 59 ----

AddressLatch59::AddressLatch59(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  b.mirroring = Mirroring::Vertical;
}

std::optional<std::uint16_t> AddressLatch59::cpu_read(std::uint16_t addr, Time) {
  if (jumper_read && addr >= 0x8000) return partial(0, 0xFC);
  return b.cpu_read(addr);
}

void AddressLatch59::cpu_write(std::uint16_t a, std::uint8_t value, Time) {
  if (a < 0x8000) {
    b.cpu_write(a, value);
    return;
  }
  // The lock is tested before decoding and set after it, so the write that sets A9 still takes
  // effect and only later ones are ignored.
  if (locked) return;
  if (bit(a, 7))
    prg16_mirrored(b, (a >> 4) & 7);
  else
    prg32(b, (a >> 5) & 3);
  chr8(b, a & 7);
  mirror_vh(b, bit(a, 3));
  locked = bit(a, 9);
  jumper_read = bit(a, 8);
}

// ---- mapper 61 ----

Latch61::Latch61(Cartridge cart, std::uint64_t ticks) {
  wide_chr = cart.info.submapper == 1;
  rom_chr = !cart.chr.empty();
  b = Banked(std::move(cart), ticks);
  b.map_identity();
  b.mirroring = Mirroring::Vertical;
}

void Latch61::cpu_write(std::uint16_t a, std::uint8_t value, Time) {
  if (a < 0x8000) {
    b.cpu_write(a, value);
    return;
  }
  // A0-A3 number a 32 KiB bank and A5 picks its half in 16 KiB mode: 3 with A5 set gives bank 7.
  if (bit(a, 4))
    prg16_mirrored(b, (a & 0x0F) * 2 + bit(a, 5));
  else
    prg32(b, a & 0x0F);
  // A board without CHR ROM keeps the identity mapping. The wide form adds A6 below the four bits
  // from A8-A11, doubling the number of banks.
  if (rom_chr) chr8(b, wide_chr ? ((a >> 8) & 0x0F) * 2 + bit(a, 6) : (a >> 8) & 0x0F);
  mirror_vh(b, bit(a, 7));
}

// ---- mapper 63 ----

Powerful63::Powerful63(Cartridge cart, std::uint64_t ticks) {
  narrow = cart.info.submapper == 1;
  b = Banked(std::move(cart), ticks);
  b.map_identity();
  // This agrees with banks, which starts as {0, 0}; has_chip() relies on the two staying in step.
  prg16_mirrored(b, 0);
  b.mirroring = Mirroring::Vertical;
}

// Banks from the first one at or past the PRG size have no chip.
bool Powerful63::has_chip(unsigned half) const {
  const std::uint64_t size = b.prg.size();
  // A partly filled last bank counts as present: 40 KiB is two whole banks and a remainder, so
  // banks 0-2 have a chip.
  const std::uint64_t present = (size >> 14) + ((size & 0x3FFF) != 0);
  return banks[half & 1] < present;
}

std::optional<std::uint16_t> Powerful63::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000 && !has_chip((addr >> 14) & 1)) return std::nullopt;
  return b.cpu_read(addr);
}

void Powerful63::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  // Window 0 is $6000, so the half at $8000 owns windows 1 and 2 and the half at $C000 owns 3 and
  // 4.
  for (unsigned half = 0; half < 2; ++half)
    if (!has_chip(half)) windows[1 + 2 * half] = windows[2 + 2 * half] = {};
}

void Powerful63::cpu_write(std::uint16_t a, std::uint8_t value, Time) {
  if (a < 0x8000) {
    b.cpu_write(a, value);
    return;
  }
  const std::uint64_t d = (a >> 2) & (narrow ? 0x7F : 0xFF);
  // With A1 set the halves form an even and odd pair, so d = 5 maps 4 and 5; otherwise both show
  // 5. The numbers are stored as written so that has_chip() can compare them with the ROM size.
  banks = bit(a, 1) ? std::array<std::uint64_t, 2>{d & ~std::uint64_t{1}, d | 1} : std::array<std::uint64_t, 2>{d, d};
  prg16(b, banks[0], banks[1]);
  mirror_vh(b, bit(a, 0));
  // The bit that write-protects CHR-RAM sits just above the bank field, which ends at A8 on narrow
  // boards and at A9 on the others.
  b.chr_writable = !has_chr_rom(b) && !bit(a, narrow ? 9 : 10);
}

// ---- mapper 221 ----

N625092::N625092(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  // Both latches are 0 here, which puts bank 0 in both halves.
  sync();
}

void N625092::cpu_write(std::uint16_t a, std::uint8_t value, Time) {
  if (a < 0x8000) {
    b.cpu_write(a, value);
    return;
  }
  if (a < 0xC000)
    mode = a;
  else
    inner = a;
  // The mapping depends on both latches, so a write to either one rebuilds all of it.
  sync();
}

void N625092::sync() {
  const std::uint64_t outer = ((mode >> 2) & 7) | (bit(mode, 6) ? 2 : 0) | (bit(mode, 9) ? 8 : 0);
  // Outer bank 1 with inner bank 3 gives c = 11. The three modes then map 11 in both halves, 11
  // with 15 fixed at $C000, or 32 KiB bank 5, which is banks 10 and 11.
  const std::uint64_t c = outer * 8 + (inner & 7);
  if (!bit(mode, 1))
    prg16_mirrored(b, c);
  else if (bit(mode, 8))
    prg16(b, c, outer * 8 + 7);
  else
    prg32(b, c >> 1);
  mirror_vh(b, bit(mode, 0));
  b.chr_writable = !has_chr_rom(b) && !bit(inner, 3);
}

// ---- mapper 380 ----

Latch380::Latch380(Cartridge cart, std::uint64_t ticks) {
  submapper = cart.info.submapper;
  b = Banked(std::move(cart), ticks);
  b.map_identity();
  reset(0);
}

void Latch380::reset(Time) {
  pads_replace = false;
  // The state a write to $8000 would give: bank 0 with the last bank of the first 128 KiB at
  // $C000.
  prg16(b, 0, 7);
  b.mirroring = Mirroring::Vertical;
  b.chr_writable = !has_chr_rom(b);
}

std::optional<std::uint16_t> Latch380::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) addr &= rom_lines();
  return b.cpu_read(addr);
}

void Latch380::cpu_write(std::uint16_t a, std::uint8_t, Time) {
  if (a < 0x8000) return;
  const std::uint64_t n = (a >> 2) & 0x1F;
  if (bit(a, 9)) {
    if (bit(a, 0))
      prg16_mirrored(b, n);
    else
      prg16(b, n & ~std::uint64_t{1}, n | 1);
  } else {
    // The fixed half is the last bank of the block holding n: for n = 17 it is 23 in a 128 KiB
    // block, or 31 in the 256 KiB block that submapper 1 selects with A8.
    prg16(b, n, n | ((submapper == 1 && bit(a, 8)) ? 15 : 7));
  }
  mirror_vh(b, bit(a, 1));
  // A7 write-protects the CHR-RAM; a CHR ROM stays read-only.
  b.chr_writable = !bit(a, 7) && !has_chr_rom(b);
  // A8 shows the pads on submapper 0 only, as submapper 1 uses it for the block size.
  pads_replace = submapper == 0 && bit(a, 8);
}

// ---- mapper 389 ----

Caltron389::Caltron389(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  b.mirroring = Mirroring::Vertical;
}

void Caltron389::cpu_write(std::uint16_t a, std::uint8_t, Time) {
  if (a < 0x8000) return;
  // A write replaces one latch whole, and the banks are then worked out from all three, so the
  // order of the writes does not affect the final mapping.
  if (a < 0x9000)
    outer = a;
  else if (a < 0xA000)
    mode = a;
  else
    inner = a;
  if (bit(mode, 1)) {
    // UNROM inside a 64 KiB outer bank.
    const std::uint64_t base = ((outer >> 4) & 7) * 4;
    // An outer latch with A4-A6 = 2 gives base 8; inner A2-A3 = 1 then maps bank 9 at $8000 and
    // bank 11 at $C000.
    prg16(b, base + ((inner >> 2) & 3), base + 3);
  } else {
    prg32(b, (outer >> 3) & 0x0F);
  }
  // The mode latch picks a 32 KiB CHR block and the inner latch one of its four 8 KiB banks.
  chr8(b, ((mode >> 3) & 7) * 4 + (inner & 3));
  mirror_vh(b, bit(outer, 0));
}

// ---- mapper 519 ----

Latch519::Latch519(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  b.mirroring = Mirroring::Vertical;
}

std::optional<std::uint16_t> Latch519::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) addr &= rom_lines();
  return b.cpu_read(addr);
}

void Latch519::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a < 0x8000) {
    b.cpu_write(a, v);
    return;
  }
  if (!locked) {
    address = a;
    value = v;
    locked = bit(a, 8);
  } else {
    // Once locked, a write changes just the two low data bits: 0x45 followed by a write of 2
    // becomes 0x46.
    value = static_cast<std::uint8_t>((value & ~3) | (v & 3));
  }
  // PRG is decoded from the stored address, not from a, so a locked write cannot move it.
  if (bit(address, 7))
    prg16_mirrored(b, address & 0x3F);
  else
    prg32(b, (address >> 1) & 0x1F);
  chr8(b, value & 0x7F);
  mirror_vh(b, bit(value, 7));
}

// ---- mappers 225, 255 ----

Board225::Board225(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  b.mirroring = Mirroring::Vertical;
}

std::optional<std::uint16_t> Board225::cpu_read(std::uint16_t addr, Time) {
  // The four cells repeat every four addresses through $5800-$5FFF, and only the low nibble comes
  // from RAM.
  if (addr >= 0x5800 && addr < 0x6000) return partial(ram[addr & 3] & 0x0F, 0xF0);
  return b.cpu_read(addr);
}

void Board225::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a >= 0x5800 && a < 0x6000) {
    ram[a & 3] = v & 0x0F;
    return;
  }
  if (a < 0x8000) {
    b.cpu_write(a, v);
    return;
  }
  // A14 is the top bit of both bank numbers. A write to $D0C5 gives PRG bank 3 + 64 = 67, in both
  // halves because A12 is set, and CHR bank 5 + 64 = 69.
  const std::uint64_t high = bit(a, 14) ? 64 : 0;
  const std::uint64_t n = ((a >> 6) & 0x3F) + high;
  if (bit(a, 12))
    prg16_mirrored(b, n);
  else
    prg32(b, n >> 1);
  chr8(b, (a & 0x3F) + high);
  mirror_vh(b, bit(a, 13));
}

// ---- mapper 235 ----

Board235::Board235(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  reset(0);
}

void Board235::reset(Time) {
  prg32(b, 0);
  b.mirroring = Mirroring::Horizontal;
  // Reset selects bank 0, which is missing only if there is no PRG ROM at all.
  disabled = b.prg.empty();
}

std::optional<std::uint16_t> Board235::cpu_read(std::uint16_t addr, Time) {
  if (disabled && addr >= 0x8000) return std::nullopt;
  return b.cpu_read(addr);
}

void Board235::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a < 0x8000) {
    b.cpu_write(a, v);
    return;
  }
  // m counts 32 KiB banks; in 16 KiB mode A12 picks the half.
  const std::uint64_t m = (a & 0x1F) + bit(a, 8) * 32 + bit(a, 9) * 64;
  if (bit(a, 11))
    prg16_mirrored(b, m * 2 + bit(a, 12));
  else
    prg32(b, m);
  // A10 forces one-screen mirroring, and A13 counts only while A10 is clear.
  if (bit(a, 10))
    b.mirroring = Mirroring::OneScreen0;
  else
    b.mirroring = vertical_if(bit(a, 13));
  // The test uses the start of the 32 KiB bank in either mode: with 1 MiB of PRG, m = 31 is the
  // last one present and 32 disables the ROM until a write selects a present bank or a reset.
  disabled = m * 32768 >= b.prg.size();
}

}  // namespace tessaron::multicart
