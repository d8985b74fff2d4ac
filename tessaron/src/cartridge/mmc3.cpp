/*
 * Turns register values into PRG and CHR window offsets for the MMC3 core and for boards that add
 * outer banks, their own RAM or a different clocking of the IRQ counter. A CPU write reaches the
 * holder, which may act on addresses of its own, and $8000-$FFFF goes on to the core's
 * write_register. A bank write there stores the value and calls back the holder's sync_banks,
 * which recomputes the windows from the core's registers and the holder's fields. A constructor
 * must therefore have both in place before it calls sync_banks. The factories at the end pick the
 * holder by submapper or mapper number.
 */
#include "cartridge/mmc3.hpp"

#include <algorithm>

#include "cartridge/connector.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

// ---- the core ----

Mmc3::Mmc3(Cartridge cart, std::uint64_t ticks) {
  // Both flags are read before the cartridge is moved into the core on the last line.
  nec_irq = cart.info.submapper == 4;
  fixed_mirroring = cart.info.submapper == 2;
  b = Banked(std::move(cart), ticks);
}

void Mmc3::sync_banks() {
  // A fixed bank can be negative on a tiny PRG: with a single 8 KiB bank the second-last is -1,
  // which map_prg wraps to bank 0.
  for (unsigned w = 0; w < 4; ++w) map_prg(w, prg_bank(w));
  for (unsigned w = 0; w < 8; ++w) b.set_chr_bank(w, 1, chr_bank(w));
}

// ---- mapper 4 ----

Mmc3Board::Mmc3Board(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  sync_banks();
}

// ---- MMC6 ----

Mmc6::Mmc6(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  m.b.prg_ram.assign(1024, 0);
  m.b.prg_ram_mask = 0x3FF;
  m.b.prg_ram_offset = 0;
  sync_banks();
}

Status Mmc6::validate() const {
  if (m.b.prg_ram.size() != 1024) return Error{"a state with MMC6 RAM that is not 1 KiB"};
  return m.validate();
}

void Mmc6::sync_banks() {
  m.sync_banks();
  // Runs after every $8000 write, so clearing bit 5 there also drops all RAM enables. Since
  // write_ram_control ignores $A001 while bit 5 is clear, a game must set the bit first and then
  // write its enables.
  if (!(m.bank_select & 0x20)) protect = 0;
}

std::optional<std::uint16_t> Mmc6::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) return m.b.cpu_read(addr);
  // With neither half readable the RAM does not answer at all, unlike the 0 returned below.
  if (addr < 0x7000 || !(protect & 0xA0)) return std::nullopt;
  // Bit 7 lets the upper 512 bytes be read, bit 5 the lower; a half that
  // cannot be read answers 0 while the other is enabled.
  const std::uint8_t read_bit = (addr & 0x200) ? 0x80 : 0x20;
  if (!(protect & read_bit)) return std::uint16_t{0};
  return m.b.prg_ram[addr & 0x3FF];
}

void Mmc6::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    m.write_register(*this, addr, value);
  } else if (addr >= 0x7000) {
    // A write needs the half's read and write bits together: with protect at $10 the lower half's
    // write bit is set, yet nothing is stored until bit 5 is set too.
    const std::uint8_t both = (addr & 0x200) ? 0xC0 : 0x30;
    if ((protect & both) == both) m.b.prg_ram[addr & 0x3FF] = value;
  }
}

// ---- MC-ACC ----

McAcc::McAcc(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  m.nec_irq = false;
  m.fixed_mirroring = false;
  sync_banks();
}

void McAcc::ppu_address(std::uint16_t addr, Time) {
  if (addr & 0x1000) {
    m.a12 = 1;
  } else if (m.a12) {
    m.a12 = 0;
    // Counts falls of A12 and wraps from 7 to 0, so starting at 0 the eighth fall is the first to
    // clock the counter.
    prescaler = (prescaler + 1) & 7;
    if (prescaler == 0) m.clock(*this);
  }
}

// ---- mappers 37 and 47 ----

Mmc3Multicart::Mmc3Multicart(Cartridge cart, std::uint64_t ticks) {
  // Must be read before the cartridge is moved, and set before sync_banks, which picks its layout
  // by it.
  three_games = cart.info.mapper == 37;
  m = Mmc3(std::move(cart), ticks);
  sync_banks();
}

void Mmc3Multicart::sync_banks() {
  for (unsigned w = 0; w < 4; ++w) {
    const std::int64_t v = m.prg_bank(w);
    std::int64_t bank;
    if (three_games) {
      // Outer 0-2 give banks 0-7, 3 gives 8-15, 4-6 give 16-31 with the MMC3's own bit 3 kept, and
      // 7 gives 24-31. The last bank of a 256 KiB PRG, 31, thus becomes 7 under outer 0, 15 under
      // 3 and 31 under 4.
      const std::int64_t high = (outer & 4) ? 16 : 0;
      const std::int64_t bit3 = (outer & 3) == 3 ? 8 : ((outer & 4) ? (v & 8) : 0);
      bank = (v & 7) | high | bit3;
    } else {
      bank = (v & 15) | (static_cast<std::int64_t>(outer & 1) * 16);
    }
    m.map_prg(w, bank);
  }
  const unsigned chr_outer = three_games ? (outer >> 2) & 1 : outer & 1;
  for (unsigned w = 0; w < 8; ++w) m.b.set_chr_bank(w, 1, (m.chr_bank(w) & 0x7F) | (chr_outer << 7));
}

void Mmc3Multicart::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    m.write_register(*this, addr, value);
  } else if (addr >= 0x6000 && (ram_control & 0xC0) == 0x80) {
    // The outer register sits where PRG-RAM would be, enabled and writable.
    outer = value & (three_games ? 7 : 1);
    sync_banks();
  }
}

void Mmc3Multicart::reset(Time) {
  // Only mapper 37 returns to its first game on reset; mapper 47 keeps the selected one.
  if (!three_games) return;
  outer = 0;
  sync_banks();
}

// ---- mapper 115 ----

Kasheng::Kasheng(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  sync_banks();
  m.b.prg_ram_enabled = false;
}

void Kasheng::sync_banks() {
  // Bit 7 takes the PRG windows from mode alone. Bit 5 then picks one 32 KiB bank over one 16 KiB
  // bank shown twice: mode $A5 maps 16 KiB banks 4 and 5, while $85 maps bank 5 in both halves.
  // Bit 6 adds 256 KiB either way, as 16 banks of 16 KiB here and 32 of 8 KiB below.
  if (mode & 0x80) {
    const std::uint64_t outer = (mode & 0x40) ? 16 : 0;
    if (mode & 0x20) {
      m.b.set_prg_bank(0, 16, outer | (mode & 0x0E));
      m.b.set_prg_bank(2, 16, (outer | (mode & 0x0E)) + 1);
    } else {
      m.b.set_prg_bank(0, 16, outer | (mode & 0x0F));
      m.b.set_prg_bank(2, 16, outer | (mode & 0x0F));
    }
  } else {
    const std::int64_t outer = (mode & 0x40) ? 32 : 0;
    for (unsigned w = 0; w < 4; ++w) m.map_prg(w, (m.prg_bank(w) & 0x1F) | outer);
  }
  for (unsigned w = 0; w < 8; ++w) m.b.set_chr_bank(w, 1, m.chr_bank(w) | (std::uint64_t{chr_outer} << 8));
}

std::optional<std::uint16_t> Kasheng::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) return m.b.cpu_read(addr);
  // The protection read drives bits 0-2 low and leaves the rest open.
  if (addr >= 0x6000 && (addr & 0x6003) == 0x6002) return std::uint16_t{0xF800};
  return std::nullopt;
}

void Kasheng::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    m.write_register(*this, addr, value);
    return;
  }
  if (addr < 0x6000) return;
  // Only A0, A1, A13 and A14 are compared, so the registers repeat every four bytes up to $7FFF.
  switch (addr & 0x6003) {
    case 0x6000:
      mode = value;
      break;
    case 0x6001:
      chr_outer = value & 1;
      break;
    default:
      break;
  }
  sync_banks();
}

// ---- mapper 118 ----

TxSrom::TxSrom(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  sync_banks();
  // The nametable pages come from ciram_pages, so $A000 must not change the mirroring.
  m.fixed_mirroring = true;
}

Status TxSrom::validate() const {
  for (std::uint8_t p : ciram_pages)
    if (p > 1) return Error{"a state with a CIRAM page above 1"};
  return m.validate();
}

void TxSrom::sync_banks() {
  m.sync_banks();
  const auto& r = m.registers;
  // With bit 7 set, the 1 KiB registers R2-R5 cover $0000-$0FFF and each sets one nametable.
  // Otherwise R0 and R1 cover 2 KiB each and set two: R0 = $80 and R1 = $00 give pages 1, 1, 0, 0.
  if (m.bank_select & 0x80)
    ciram_pages = {static_cast<std::uint8_t>(r[2] >> 7), static_cast<std::uint8_t>(r[3] >> 7),
                   static_cast<std::uint8_t>(r[4] >> 7), static_cast<std::uint8_t>(r[5] >> 7)};
  else
    ciram_pages = {static_cast<std::uint8_t>(r[0] >> 7), static_cast<std::uint8_t>(r[0] >> 7),
                   static_cast<std::uint8_t>(r[1] >> 7), static_cast<std::uint8_t>(r[1] >> 7)};
}

// ---- CHR ROM with CHR-RAM ----

void TqFields::build(Banked& b) {
  // Rebuilds chr from the cartridge's ROM, whatever it held before. This has to precede the first
  // sync_banks, since map places windows by chr_ram_offset.
  const Bytes& rom = b.cartridge.chr;
  chr_ram_offset = rom.size();
  b.chr = rom;
  b.chr.resize(rom.size() + 8192, 0);
  ram_windows = {};
}

void TqFields::map(Banked& b, unsigned w, bool ram, std::uint64_t bank) {
  ram_windows[w & 7] = ram;
  // A board without CHR ROM has a ROM length of 0, taken as 1: ROM windows
  // then all sit at offset 0.
  if (ram)
    b.chr_offsets[w & 7] = chr_ram_offset + (bank & 7) * 1024;
  else
    b.chr_offsets[w & 7] = chr_ram_offset < 2 ? 0 : bank * 1024 % chr_ram_offset;
}

void TqFields::write(Banked& b, std::uint16_t addr, std::uint8_t value) const {
  if (addr < 0x2000) {
    const unsigned w = (addr >> 10) & 7;
    const std::uint64_t i = b.chr_offsets[w] + (addr & 0x3FF);
    // Writes to a ROM window are dropped, and the bound keeps a bad offset from writing past the
    // end of chr.
    if (ram_windows[w] && i < b.chr.size()) b.chr[i] = value;
  } else {
    b.ppu_write(addr, value);
  }
}

Status TqFields::validate(const Banked& b) const {
  // The first test keeps the unsigned subtraction from wrapping when the offset lies beyond chr.
  if (chr_ram_offset > b.chr.size() || b.chr.size() - chr_ram_offset != 8192)
    return Error{"a state whose CHR-RAM does not follow the CHR ROM"};
  return {};
}

// ---- mapper 119 ----

TqRom::TqRom(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  tq.build(m.b);
  sync_banks();
}

Status TqRom::validate() const {
  if (Status s = tq.validate(m.b); !s) return s;
  return m.validate();
}

void TqRom::sync_banks() {
  for (unsigned w = 0; w < 4; ++w) m.map_prg(w, m.prg_bank(w));
  for (unsigned w = 0; w < 8; ++w) {
    const std::uint8_t bank = m.chr_bank(w);
    // Bit 6 picks the RAM and bit 7 is ignored: $45 shows RAM bank 5, $05 ROM bank 5.
    tq.map(m.b, w, bank & 0x40, bank & 0x3F);
  }
}

void TqRom::ppu_write(std::uint16_t addr, std::uint8_t value, Time) { tq.write(m.b, addr, value); }

// ---- mappers 224 and 268 ----

Aa6023::Aa6023(Cartridge cart, std::uint64_t ticks) {
  if (cart.info.mapper == 224) {
    // Set before the core is built, because the core derives its own flags from the submapper.
    cart.info.submapper = 1;
    outer_base = 0x5000;
    wide = true;
  } else {
    outer_base = (cart.info.submapper & 1) ? 0x5000 : 0x6000;
    wide = cart.info.submapper < 8;
  }
  m = Mmc3(std::move(cart), ticks);
  sync_banks();
  m.nec_irq = true;
}

void Aa6023::sync_banks() {
  const auto& o = outer;
  std::uint64_t base = std::uint64_t{o[0] & 7u} * 16 | std::uint64_t{(o[1] >> 4) & 1u} * 128;
  if (wide) base |= std::uint64_t{(o[1] >> 2) & 3u} * 256 | std::uint64_t{(o[0] >> 4) & 3u} * 1024;
  // Mask bits come from the MMC3's bank, the others from base. With outer registers 0 and 1 at $42
  // and $80, base is 32 and mask $0F, so MMC3 bank $3F becomes $2F. Bit 7 of register 1 works
  // inverted: clear, it widens the mask.
  std::uint64_t mask = (o[0] & 0x40) ? 0x0F : 0x1F;
  if (!(o[1] & 0x80)) mask |= 0x20;
  if (o[1] & 0x40) mask |= 0x40;
  if (o[1] & 0x20) mask |= 0x80;
  const bool nrom = o[3] & 0x10;
  for (unsigned w = 0; w < 4; ++w) {
    std::uint64_t bank = (static_cast<std::uint64_t>(m.prg_bank(w)) & mask) | (base & ~mask);
    if (nrom) {
      // The NROM mode replaces the low four bank bits. With register 3 at $16 the windows end in
      // 6, 7, 6, 7, or in 4, 5, 6, 7 when bit 1 of register 1 asks for 32 KiB.
      const std::uint64_t low = (o[1] & 0x02) ? (o[3] & 0x0Cu) | w : (o[3] & 0x0Eu) | (w & 1);
      bank = (bank & 0xFF0) | low;
    }
    m.b.prg_offsets[w] = m.b.wrap_prg(bank * 8192);
  }
  const bool chr_outer = o[0] & 0x80;
  const std::uint64_t outer128 = std::uint64_t{(o[0] >> 3) & 1u} * 128;
  for (unsigned w = 0; w < 8; ++w) {
    const std::uint64_t b = m.chr_bank(w);
    std::uint64_t bank;
    if (!nrom)
      bank = chr_outer ? (b & 0x7F) | outer128 : b;
    else
      bank = (chr_outer ? outer128 : (b & 0x80)) + std::uint64_t{o[2] & 0x0Fu} * 8 + w;
    m.b.set_chr_bank(w, 1, bank);
  }
}

void Aa6023::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= outer_base && std::uint32_t{addr} < std::uint32_t{outer_base} + 0x1000) {
    const unsigned i = addr & 7;
    // While locked, only register 2, the CHR bank of the NROM mode, still takes writes.
    const bool locked = (outer[3] & 0x80) && !(outer[3] & 0x10);
    if (i < 6 && (!locked || i == 2)) {
      std::uint8_t v = value;
      // Once bit 7 is set the high nibble is frozen, that bit included: $A3 written with $57
      // becomes $A7.
      if (i == 2 && (outer[2] & 0x80)) v = static_cast<std::uint8_t>((outer[2] & 0xF0) | (value & 0x0F));
      outer[i] = v;
      sync_banks();
    }
  }
  // The registers decode alongside whatever else sits at the address.
  m.write_register(*this, addr, value);
}

// ---- mapper 555 ----

Event2::Event2(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  tq.build(m.b);
  // The first 8 KiB serve $6000-$7FFF and the 2 KiB from offset $2000 serve $5000-$57FF. validate
  // demands the same minimum, as the accesses below index without a bounds check.
  m.b.prg_ram.assign(std::max<std::size_t>(16384, m.b.prg_ram.size()), 0);
  m.b.prg_ram_mask = 0x1FFF;
  m.b.prg_ram_offset = 0;
  prg_mask = 7;
  sync_banks();
}

Status Event2::validate() const {
  if (m.b.prg_ram.size() < 16384) return Error{"a state with less than 16 KiB of work RAM"};
  if (Status s = tq.validate(m.b); !s) return s;
  return m.validate();
}

void Event2::sync_banks() {
  for (unsigned w = 0; w < 4; ++w) {
    const std::uint64_t bank = (static_cast<std::uint64_t>(m.prg_bank(w)) & prg_mask) | prg_base;
    m.b.set_prg_bank(w, 8, bank);
  }
  for (unsigned w = 0; w < 8; ++w) {
    const std::uint64_t bank = m.chr_bank(w);
    if (tq_mode)
      tq.map(m.b, w, bank & 0x40, bank & 0x3F);
    else
      tq.map(m.b, w, false, (bank & 0x7F) | chr_base);
  }
}

std::optional<std::uint16_t> Event2::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) return m.b.cpu_read(addr);
  if (addr >= 0x6000) return m.b.prg_ram[addr & 0x1FFF];
  // Bit 7 goes high once the timer reaches 5 x 2^27 = 671,088,640 CPU cycles, roughly 375 seconds
  // at the NTSC clock.
  if (addr >= 0x5800) return static_cast<std::uint16_t>((timer >> 27) > 4 ? 0x80 : 0x00);
  if (addr >= 0x5000) return m.b.prg_ram[0x2000 + (addr & 0x7FF)];
  return std::nullopt;
}

void Event2::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    m.write_register(*this, addr, value);
  } else if (addr >= 0x6000) {
    m.b.prg_ram[addr & 0x1FFF] = value;
  } else if (addr >= 0x5800) {
    if (addr >= 0x5C00) return;  // nothing decodes $5C00-$5FFF
    // The mixed CHR mode needs bit 2 clear, so it always goes with outer bases of 0. A value of
    // $0D instead gives prg_base 32, prg_mask 15 and chr_base 128 with the timer running, and PRG
    // bank $3F then maps to 47.
    tq_mode = (value & 6) == 2;
    prg_base = (value & 4) ? 32 : 0;
    prg_mask = 7 | std::uint64_t{value & 3u} * 8;
    chr_base = 4 * prg_base;
    timing = value & 8;
    // Clearing bit 3 zeroes the count, while rewriting the register with it still set lets the
    // timer run on.
    if (!timing) timer = 0;
    sync_banks();
  } else if (addr >= 0x5000) {
    m.b.prg_ram[0x2000 + (addr & 0x7FF)] = value;
  }
}

void Event2::ppu_write(std::uint16_t addr, std::uint8_t value, Time) { tq.write(m.b, addr, value); }

// ---- factories ----

namespace mmc3 {

Result<BoardPtr> make_board(Cartridge cart, std::uint64_t ticks) {
  switch (cart.info.submapper) {
    case 1:
      return build_board<Mmc6>(std::move(cart), ticks);
    case 3:
      return build_board<McAcc>(std::move(cart), ticks);
    // Submappers 2 and 4 land here too; the core's constructor sets their flags.
    default:
      return build_board<Mmc3Board>(std::move(cart), ticks);
  }
}

Result<BoardPtr> make_family_board(Cartridge cart, std::uint64_t ticks) {
  switch (cart.info.mapper) {
    case 37:
    case 47:
      return build_board<Mmc3Multicart>(std::move(cart), ticks);
    case 115:
      return build_board<Kasheng>(std::move(cart), ticks);
    case 118:
      return build_board<TxSrom>(std::move(cart), ticks);
    case 119:
      return build_board<TqRom>(std::move(cart), ticks);
    case 224:
    case 268:
      return build_board<Aa6023>(std::move(cart), ticks);
    case 555:
      return build_board<Event2>(std::move(cart), ticks);
    default:
      return connector::not_implemented(cart.info.mapper);
  }
}

}  // namespace mmc3

}  // namespace tessaron
