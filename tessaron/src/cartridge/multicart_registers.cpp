/*
 * Maps PRG and CHR banks and mirroring from the values a game writes. The Wiring functions act on
 * the core at once and keep nothing themselves, while the classes store register values first and
 * then work the banks out from all of them, in most cases in sync(). A write to one register thus
 * takes effect together with what the others already hold. Constructors call map_identity() first
 * and lay their starting banks over it.
 */
#include "cartridge/multicart_registers.hpp"

namespace tessaron::multicart {

// ---- mapper 15 ----

void Wiring15::write(Banked& b, std::uint16_t a, std::uint8_t v) {
  // The six value bits count 16 KiB banks. With value $05, mode 0 maps 32 KiB bank 2, mode 1 maps
  // 16 KiB banks 5 and 7, mode 2 repeats 8 KiB bank 10 in all four windows (11 with bit 7 set),
  // and mode 3 mirrors bank 5.
  const unsigned mode = a & 3;
  const std::uint64_t n = v & 0x3F;
  switch (mode) {
    case 0:
      prg32(b, n >> 1);
      break;
    case 1:
      prg16(b, n, n | 7);
      break;
    case 2:
      for (unsigned w = 0; w < 4; ++w) b.set_prg_bank(w, 8, n * 2 + bit(v, 7));
      break;
    default:
      prg16_mirrored(b, n);
      break;
  }
  // The CHR-RAM takes writes only in the two UNROM-like modes.
  b.chr_writable = (mode == 1 || mode == 2) && !has_chr_rom(b);
  mirror_vh(b, bit(v, 6));
}

void Wiring15::power_on(Banked& b) {
  prg32(b, 0);
  b.mirroring = Mirroring::Vertical;
  b.chr_writable = false;
}

// ---- mapper 122 ----

void Wiring122::write(Banked& b, std::uint16_t a, std::uint8_t v) { b.set_chr_bank((a & 1) * 4, 4, v & 7); }

void Wiring122::power_on(Banked& b) {
  b.set_chr_bank(0, 4, 0);
  b.set_chr_bank(4, 4, 0);
}

// ---- mapper 299 ----

void Wiring299::write(Banked& b, std::uint16_t, std::uint8_t v) {
  // Bits 4-5 pick the 32 KiB PRG bank and also the group of four CHR banks: $21 gives PRG bank 2
  // and CHR bank 2 * 4 + 1 = 9.
  const std::uint64_t n = (v >> 4) & 3;
  prg32(b, n);
  chr8(b, n * 4 + (v & 3));
  b.mirroring = vertical_if(bit(v, 7));
}

// ---- mapper 319 ----

void Wiring319::write(Banked& b, std::uint16_t a, std::uint8_t v) {
  // A write with A2 clear changes CHR alone; PRG and mirroring keep their last setting.
  if (!bit(a, 2)) {
    chr8(b, v >> 4);
    return;
  }
  // Bits 3-4 number a 32 KiB bank; with bit 6 clear, bit 5 picks its half. $68 maps 32 KiB bank 1,
  // $28 mirrors 16 KiB bank 3.
  if (bit(v, 6))
    prg32(b, (v >> 3) & 3);
  else
    prg16_mirrored(b, ((v >> 3) & 3) * 2 + bit(v, 5));
  b.mirroring = vertical_if(bit(v, 7));
}

void Wiring319::power_on(Banked& b) {
  prg16_mirrored(b, 0);
  b.mirroring = Mirroring::Horizontal;
  b.prg_ram_enabled = false;
}

std::optional<std::uint16_t> Wiring319::read(const Banked& b, std::uint16_t a) {
  if (a == 0x5FF0) return partial(0, 0xBF);
  return b.cpu_read(a);
}

// ---- mapper 234 ----

Maxi15::Maxi15(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  b.mirroring = Mirroring::Vertical;
}

std::optional<std::uint16_t> Maxi15::cpu_read(std::uint16_t addr, Time) {
  if (disabled && addr >= 0x8000) return std::nullopt;
  return b.cpu_read(addr);
}

void Maxi15::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  // Reads of $FF80-$FF9F and $FFE8-$FFF7 must reach observe_read() to load a register, so this
  // window stays empty even while the ROM is enabled.
  windows[4] = {};
  if (disabled) windows[1] = windows[2] = windows[3] = {};
}

void Maxi15::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000)
    latch(addr, b.bus_conflict(addr, value));
  else
    b.cpu_write(addr, value);
}

void Maxi15::reset(Time) {
  outer = 0;
  inner = 0;
  disabled = false;
  sync();
}

void Maxi15::latch(std::uint16_t addr, std::uint8_t value) {
  if (addr >= 0xFF80 && addr <= 0xFF9F) {
    // Bits 6 and 7 alone don't lock: $C0 can be replaced, $01 can't until reset() clears it. The
    // inner register stays open either way.
    if (outer & 0x3F) return;
    outer = value;
  } else if (addr >= 0xFFE8 && addr <= 0xFFF7) {
    inner = value;
  } else {
    return;
  }
  sync();
}

void Maxi15::sync() {
  // Bits 4 and 5 also lock the outer register, so a ROM turned off here stays off until reset.
  disabled = (outer & 0x30) == 0x30;
  std::uint64_t prg, chr;
  // Bit 6 hands the lowest PRG bit and a third CHR bit to the inner register. With inner $31,
  // outer $05 gives PRG 5 and CHR 23, while outer $45 gives PRG 5 and CHR 19.
  if (!bit(outer, 6)) {
    prg = outer & 0x0F;
    chr = (outer & 0x0F) * 4 + ((inner >> 4) & 3);
  } else {
    prg = (outer & 0x0E) + (inner & 1);
    chr = (outer & 0x0E) * 4 + ((inner >> 4) & 7);
  }
  if (bit(outer, 5)) {
    prg += 16;
    chr += 64;
  }
  prg32(b, prg);
  chr8(b, chr);
  mirror_vh(b, bit(outer, 7));
}

// ---- mapper 314 ----

NoRepeat314::NoRepeat314(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  // These values mirror 16 KiB bank 3 * 2 + 1 = 7 at the start.
  regs = {0x80, 0x43, 0x00, 0x00};
  // Without CHR ROM only A0 counts, so $5002 reaches register 0 and registers 2 and 3 can't be
  // written.
  register_mask = has_chr_rom(b) ? 3 : 1;
  sync();
}

Status NoRepeat314::validate() const {
  if (register_mask > 3) return Error{"a state with a register mask above 3"};
  return b.validate();
}

void NoRepeat314::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a >= 0x8000) {
    latch = v;
  } else if (a >= 0x5000 && a < 0x6000) {
    regs[a & register_mask & 3] = v;
  } else {
    b.cpu_write(a, v);
    return;
  }
  sync();
}

void NoRepeat314::sync() {
  const std::uint8_t r0 = regs[0], r1 = regs[1], r2 = regs[2];
  const std::uint64_t n = bit(r0, 0) * 64 + (r1 & 0x3F);  // 32 KiB bank
  if (!bit(r0, 7)) {
    // The UNROM layout drops the two low bits of n to find a 128 KiB block: n = 5 and latch 3 give
    // base 8, hence banks 11 and 15.
    const std::uint64_t base = (n >> 2) * 8;
    prg16(b, base + (latch & 7), base + 7);
  } else if (bit(r1, 7)) {
    prg32(b, n);
  } else {
    prg16_mirrored(b, n * 2 + bit(r1, 6));
  }
  mirror_vh(b, bit(r0, 5));
  chr8(b, (r2 & 0x0F) * 4 + ((r0 >> 1) & 3));
}

// ---- mapper 289 ----

Champion289::Champion289(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  b.prg_ram_enabled = false;
  sync();
}

std::optional<std::uint16_t> Champion289::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x6000 && addr < 0x8000) return partial(0, 0xFC);
  return b.cpu_read(addr);
}

void Champion289::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a >= 0x8000)
    latch = v;
  else if (a >= 0x6000)
    (bit(a, 0) ? outer : mode) = v;
  else
    return;
  sync();
}

void Champion289::sync() {
  // The outer register counts 16 KiB banks. With outer $0D and latch 2, mode 0 mirrors bank 13,
  // mode 1 maps 32 KiB bank 6, mode 2 maps banks 10 and 15, and mode 3 puts bank 15 in both
  // halves.
  switch (mode & 3) {
    case 0:
      prg16_mirrored(b, outer);
      break;
    case 1:
      prg32(b, outer >> 1);
      break;
    case 2:
      prg16(b, (outer & 0xF8) + (latch & 7), outer | 7);
      break;
    default:
      prg16(b, (outer & 0xF8) + 7, outer | 7);
      break;
  }
  b.chr_writable = !has_chr_rom(b) && !bit(mode, 2);
  mirror_vh(b, bit(mode, 3));
}

// ---- mapper 332 ----

Ws332::Ws332(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  b.prg_ram_enabled = false;
  sync();
}

void Ws332::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a >= 0x8000)
    latch = v;
  else if (a >= 0x6000)
    regs[a & 1] = v;
  else
    return;
  sync();
}

void Ws332::sync() {
  const std::uint8_t r0 = regs[0], r1 = regs[1];
  const std::uint64_t n = (r0 & 7) + bit(r0, 6) * 8;
  if (bit(r0, 3))
    prg16_mirrored(b, n);
  else
    prg32(b, n >> 1);
  std::uint64_t c;
  // Bits 4-5 of r1 decide how many low CHR bits the latch supplies: one, none, or two by default.
  // With latch 1, r1 = $22 gives 3, $32 gives 2 and $02 gives 1.
  switch ((r1 >> 4) & 3) {
    case 2:
      c = (latch & 1) + (r1 & 2);
      break;
    case 3:
      c = r1 & 3;
      break;
    default:
      c = latch & 3;
      break;
  }
  chr8(b, c + (r1 & 4) + bit(r0, 6) * 8);
  mirror_vh(b, bit(r0, 4));
}

// ---- mapper 396 ----

Yy850437c::Yy850437c(Cartridge cart, std::uint64_t ticks) {
  // Read before the cartridge is moved into the core.
  submapper = cart.info.submapper;
  b = Banked(std::move(cart), ticks);
  b.map_identity();
  outer = submapper == 3 ? 7 : 0;
  sync();
}

void Yy850437c::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a < 0x8000) return;
  const bool outer_register = submapper == 3 ? a < 0xC000 : (a >= 0xA000 && a < 0xC000);
  if (!outer_register) {
    inner = v & 7;
  } else {
    // Submapper 0 tests bits 5 and 6 together, submapper 1 bit 6, the others bit 5. The result
    // isn't stored, so sync() can't rebuild the mirroring.
    const unsigned bits = (v >> 5) & (submapper == 0 ? 3 : submapper == 1 ? 2 : 1);
    mirror_vh(b, bits != 0);
    outer = v & 7;
  }
  sync();
}

// ---- mapper 400 ----

RetroUsb400::RetroUsb400(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  sync();
}

void RetroUsb400::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a >= 0xC000) {
    inner = v;
  } else if (a >= 0x7000 && a < 0x7800 && (a & 0x3F) == 0) {
    low_outer = (v >> 3) & 0x1F;
  } else if (a >= 0x7800 && a < 0x8000) {
    // Bit 5 serves twice, as bit 2 of the outer bank and as the mirroring choice.
    high_outer = (v >> 3) & 0x1F;
    mirror_vh(b, bit(v, 5));
  } else {
    return;
  }
  sync();
}

void RetroUsb400::sync() {
  // The inner bank moves only the lower half; the upper half shows the last bank of its own 128
  // KiB block, bank 255 at the start.
  prg16(b, low_outer * 8 + (inner & 7), high_outer * 8 + 7);
  chr8(b, (inner >> 5) & 3);
}

// ---- mapper 493 ----

Maxivision493::Maxivision493(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  b.mirroring = Mirroring::Vertical;
}

void Maxivision493::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a >= 0x8000)
    inner = b.bus_conflict(a, v);
  else if (a >= 0x6000)
    outer = v & 0x0F;
  else
    return;
  // Each outer step covers 64 KiB of PRG and of CHR: outer 2 with inner $31 gives PRG bank 5 and
  // CHR bank 19.
  prg32(b, outer * 2 + (inner & 1));
  chr8(b, outer * 8 + ((inner >> 4) & 7));
}

// ---- mapper 57 ----

Board57::Board57(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  prg16_mirrored(b, 0);
  b.mirroring = Mirroring::Vertical;
}

void Board57::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a < 0x8000) {
    b.cpu_write(a, v);
    return;
  }
  r[bit(a, 11)] = v;
  if (bit(r[1], 4))
    prg32(b, (r[1] >> 6) & 3);
  else
    prg16_mirrored(b, (r[1] >> 5) & 7);
  // Bit 7 of r[0] chooses which register supplies the two low CHR bits. With r[1] = $05, r[0] =
  // $42 gives bank 8 + 4 + 2 = 14 and $C2 gives 13.
  const std::uint8_t s = bit(r[0], 7) ? r[1] : r[0];
  chr8(b, bit(r[0], 6) * 8 + (r[1] & 4) + (s & 3));
  mirror_vh(b, bit(r[1], 3));
}

// ---- mapper 226 ----

Board226::Board226(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  sync();
}

void Board226::reset(Time) {
  r = {0, 0};
  sync();
}

void Board226::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a < 0x8000) {
    b.cpu_write(a, v);
    return;
  }
  r[a & 1] = v;
  sync();
}

void Board226::sync() {
  // The bank number skips bits 5 and 6, which hold the PRG mode and the mirroring. r[0] = $83 with
  // r[1] = $01 makes 3 + 32 + 64 = 99, mapped as 32 KiB bank 49.
  const std::uint64_t n = (r[0] & 0x1F) + bit(r[0], 7) * 32 + bit(r[1], 0) * 64;
  if (bit(r[0], 5))
    prg16_mirrored(b, n);
  else
    prg32(b, n >> 1);
  b.chr_writable = !has_chr_rom(b) && !bit(r[1], 1);
  b.mirroring = vertical_if(bit(r[0], 6));
}

// ---- mapper 285 ----

Board285::Board285(Cartridge cart, std::uint64_t ticks) {
  wide = cart.info.submapper == 1;
  b = Banked(std::move(cart), ticks);
  b.map_identity();
  prg16(b, 0, 7);
  b.mirroring = Mirroring::Vertical;
}

void Board285::cpu_write(std::uint16_t a, std::uint8_t v, Time) {
  if (a < 0x8000) {
    b.cpu_write(a, v);
    return;
  }
  // The wide layout moves the outer bits up by one to free bit 3 for mirroring. $1A gives banks 26
  // and 31 in the narrow layout, 10 and 15 in the wide one.
  const std::uint64_t o = (v >> (wide ? 4 : 3)) & 3;
  if (bit(v, 6))
    prg32(b, o * 4 + ((v >> 1) & 3));
  else
    prg16(b, o * 8 + (v & 7), o * 8 + 7);
  if (bit(v, 7))
    b.mirroring = one_screen_page(bit(v, 5));
  else
    mirror_vh(b, bit(v, wide ? 3 : 5));
}

}  // namespace tessaron::multicart
