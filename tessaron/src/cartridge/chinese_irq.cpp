/*
 * Decodes CPU writes into bank, nametable and interrupt registers for five boards built around a
 * banking core. Three of them count towards an interrupt, one on rises of PPU line A12 and two on
 * CPU clocks. For those two, cpu_clock, run_cycles and clocks_before_irq_change must agree to the
 * cycle on when the line rises, so a change to one has to be carried into the others. The
 * remaining two watch PPU addresses to choose the pattern data that later fetches see.
 */
#include "cartridge/chinese_irq.hpp"

#include <string>

namespace tessaron::chinese {

// ---- FutureMedia117 ----

FutureMedia117::FutureMedia117(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  for (unsigned w = 0; w < 3; ++w) b.set_prg_bank(w, 8, 0);
  b.set_prg_bank(3, 8, b.last_prg_bank(8));
}

void FutureMedia117::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, v);
    return;
  }
  if (addr >= 0x8000 && addr <= 0x8002) {
    // Only windows 0 to 2 can be reached, so window 3 stays on the last bank set by the
    // constructor.
    b.set_prg_bank(addr & 3, 8, v);
  } else if (addr >= 0xA000 && addr <= 0xA007) {
    b.set_chr_bank(addr & 7, 1, v);
  } else if (addr >= 0xC000 && addr <= 0xC002) {
    counter = latch = v;
    irq_line = false;
  } else if (addr == 0xE000) {
    irq_enabled = v & 1;
  }
}

void FutureMedia117::ppu_address(std::uint16_t addr, Time t) {
  if (addr & 0x1000) {
    if (a12) return;
    // Recorded even when the rise comes too early to count, so a line that stays high is not
    // counted later.
    a12 = 1;
    // The counter never reloads: it stops at 0 until the next $C000 write.
    if (t >= a12_ready && counter != 0) {
      // After a write of 3, the third counted rise raises the line. If interrupts are disabled at
      // that moment, enabling them later does not raise it, as the counter already rests at 0.
      if (--counter == 0 && irq_enabled && latch != 0) irq_line = true;
    }
  } else if (a12) {
    a12 = 0;
    // A rise less than about three CPU cycles after the fall is ignored.
    const auto ticks = static_cast<Time>(b.cpu_cycle_ticks);
    Time cycle = t / ticks;
    // Division rounds towards zero, so a negative time needs one less to land in its own cycle.
    // With 12 ticks per cycle, a fall at 100 lies in cycle 8 and rises count again from 132.
    if (t % ticks < 0) --cycle;
    a12_ready = (cycle + 3) * ticks;
  }
}

// ---- Sangokushi330 ----

Sangokushi330::Sangokushi330(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  for (unsigned w = 0; w < 3; ++w) b.set_prg_bank(w, 8, 0);
  b.set_prg_bank(3, 8, b.last_prg_bank(8));
  nametables = {0, 0, 1, 1};
}

Status Sangokushi330::validate() const {
  if (Status s = check_pages(nametables); !s) return s;
  return b.validate();
}

void Sangokushi330::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, v);
    return;
  }
  // A13 to A15 and A10 select the register. The two counter registers have A10 set; other
  // addresses with A10 set are dropped after the switch.
  switch (addr & 0xE400) {
    case 0x8400:
      counter = static_cast<std::uint16_t>(v | (counter & 0x7F00));
      return;
    case 0xA400:
      irq_line = false;
      // Sets the upper seven bits and keeps the low byte, while bit 7 starts or stops counting.
      // Low byte $FE with $FF written here gives $7FFE, and the second clock raises the line.
      counter = static_cast<std::uint16_t>((counter & 0xFF) | ((v & 0x7F) << 8));
      counting = v & 0x80;
      return;
    default:
      break;
  }
  if (addr & 0x0400) return;
  if (addr < 0xC000) {
    b.set_chr_bank((addr >> 11) & 7, 1, v);
  } else if (addr < 0xE000) {
    nametables[(addr >> 11) & 3] = v & 1;
  } else if (addr < 0xF800) {
    // The sum wraps so that $E000, $E800 and $F000 give windows 0, 1 and 2. $F800 and up is
    // ignored, which leaves window 3 on the last bank.
    b.set_prg_bank(((addr >> 11) + 4) & 0x1F, 8, v & 0x1F);
  }
}

void Sangokushi330::cpu_clock(Time) {
  if (!counting) return;
  counter = (counter + 1) & 0x7FFF;
  if (counter == 0) {
    counting = false;
    irq_line = true;
  }
}

// A span either stops short of the wrap or ends with the counter stopped at
// 0 and the line raised.
void Sangokushi330::run_cycles(std::uint32_t n, SpanMix*) {
  if (!counting || n == 0) return;
  // From $7FFE this is 2: a span of 1 stops at $7FFF, while a span of 2 or more raises the line.
  const std::uint32_t to_wrap = 0x8000 - (counter & 0x7FFFu);
  if (n < to_wrap) {
    counter = static_cast<std::uint16_t>((counter & 0x7FFF) + n);
    return;
  }
  counter = 0;
  counting = false;
  irq_line = true;
}

// Only the wrap raises the line, and only a write lowers it.
std::uint64_t Sangokushi330::clocks_before_irq_change() const {
  if (!counting || irq_line) return kIrqNeverChanges;
  // One less than the clocks to the wrap, because the wrapping clock itself changes the line:
  // $7FFE gives 1.
  return 0x7FFF - (counter & 0x7FFFu);
}

// ---- FineStudio417 ----

FineStudio417::FineStudio417(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  for (unsigned w = 0; w < 3; ++w) b.set_prg_bank(w, 8, 0);
  b.set_prg_bank(3, 8, b.last_prg_bank(8));
  robocop = b.cartridge.info.submapper == 1;
  if (b.cartridge.info.mirroring == 'V')
    ciram = {0, 1, 0, 1};
  else
    ciram = {0, 0, 1, 1};
}

Status FineStudio417::validate() const {
  if (Status s = check_pages(ciram); !s) return s;
  return b.validate();
}

void FineStudio417::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0x8000) return;
  const unsigned k = addr & 3;
  // True when A4 to A6 are clear and k is below 3. With k at 3 the switch finds no case, so the
  // last window stays fixed.
  if ((addr & 0x8073) == 0x8000 + k && k < 3) {
    b.set_prg_bank(k, 8, v);
    return;
  }
  switch ((addr >> 4) & 7) {
    case 1:
      b.set_chr_bank(k, 1, v);
      // Here bit 7 of the CHR bank value also picks the nametable page; the other variant uses the
      // separate register in case 5.
      if (robocop) ciram[k] = (v >> 7) & 1;
      break;
    case 2:
      b.set_chr_bank(4 + k, 1, v);
      break;
    case 3:
      // Restarting from 0 puts the first raise on the 1024th clock, or the 4096th for the longer
      // counter.
      counter = 0;
      irq_enabled = true;
      break;
    case 4:
      irq_enabled = false;
      irq_line = false;
      break;
    case 5:
      if (!robocop) ciram[k] = v & 1;
      break;
    default:
      break;
  }
}

void FineStudio417::cpu_clock(Time) {
  counter = (counter + 1) & (robocop ? 4095 : 1023);
  if (counter == 0 && irq_enabled) irq_line = true;
}

// The counter runs whether enabled or not; a span that meets a wrap while
// enabled raises the line.
void FineStudio417::run_cycles(std::uint32_t n, SpanMix*) {
  if (n == 0) return;
  const std::uint32_t mask = robocop ? 4095 : 1023;
  // From 1020 with the short counter, 4 cycles reach the wrap. A span over several wraps needs no
  // more, since the line just stays raised.
  if (irq_enabled && n >= mask + 1 - (counter & mask)) irq_line = true;
  counter = static_cast<std::uint16_t>((counter + n) & mask);
}

// Only a wrap while enabled raises the line, and only a write lowers it.
std::uint64_t FineStudio417::clocks_before_irq_change() const {
  if (!irq_enabled || irq_line) return kIrqNeverChanges;
  const std::uint32_t mask = robocop ? 4095 : 1023;
  return mask - (counter & mask);
}

// ---- Hengge ----

Hengge::Hengge(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  mirroring_control = b.cartridge.info.mapper == 177;
  chr_ram_mode = mirroring_control && b.cartridge.info.submapper == 1;
  b.map_identity();
  if (chr_ram_mode) {
    // The four 4 KiB pages that ppu_address can choose need 16 KiB, so smaller CHR is replaced by
    // zeroed RAM.
    if (b.chr.size() < 16384) {
      b.chr.assign(16384, 0);
      b.chr_writable = true;
    }
    b.set_chr_bank(4, 4, 3);
  }
}

void Hengge::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, v);
    return;
  }
  latch = v;
  if (mirroring_control) {
    b.set_prg_bank(0, 32, v & 0x1F);
    // A write of $E5 selects PRG bank 5 and RAM page 3, and its bit 5 sets the mirroring unless
    // chr_ram_mode is on.
    place_ram8(b, v >> 6);
    if (!chr_ram_mode) b.mirroring = horizontal_if(v & 0x20);
  } else {
    b.set_prg_bank(0, 32, v);
  }
}

// A fetch at $2240 puts page 2 in the lower pattern half for the fetches that follow; the upper
// half keeps page 3.
void Hengge::ppu_address(std::uint16_t addr, Time) {
  // Each nametable fetch (attribute bytes included) picks the pattern
  // table by the quarter of the nametable it reads.
  if (chr_ram_mode && (addr & 0x3000) == 0x2000) b.set_chr_bank(0, 4, (addr >> 8) & 3);
}

// ---- Dance2000 ----

Dance2000::Dance2000(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.chr.assign(8192, 0);
  b.chr_writable = true;
  b.mirroring = Mirroring::Vertical;
  sync();
}

// latched_a10 selects a 4 KiB half of the 8 KiB CHR in ppu_read, so only 0 and 1 are accepted.
Status Dance2000::validate() const {
  if (latched_a10 > 1) return Error{"a state with nametable page " + std::to_string(latched_a10)};
  return b.validate();
}

void Dance2000::sync() {
  const std::uint64_t p = prg_reg & 0x7F;
  // With bit 2 set one 32 KiB bank fills the ROM space; otherwise p fills the lower 16 KiB and
  // bank 0 the upper.
  if (mode & 4) {
    b.set_prg_bank(0, 32, p);
  } else {
    b.set_prg_bank(0, 16, p);
    b.set_prg_bank(2, 16, 0);
  }
  b.mirroring = horizontal_if(mode & 1);
  b.set_chr_bank(0, 8, 0);
}

void Dance2000::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr == 0x5000) {
    prg_reg = v;
    sync();
  } else if (addr == 0x5200) {
    mode = v;
    sync();
  } else {
    b.cpu_write(addr, v);
  }
}

void Dance2000::ppu_address(std::uint16_t addr, Time) {
  const std::uint16_t line = (addr >> 13) & 1;
  // Latches the page only when A13 rises, so further addresses with A13 high keep it. This must
  // run before a13 takes the new level.
  if (line && !a13) latched_a10 = b.four_screen ? 0 : b.ciram_page(addr);
  a13 = line;
}

std::optional<std::uint8_t> Dance2000::ppu_read(std::uint16_t addr, Time) {
  if (addr < 0x1000 && (mode & 2)) {
    // With page 1 latched, a read of $0123 takes byte $1123. Reads from $1000 up go through the
    // core.
    const std::uint64_t i = addr + std::uint64_t{latched_a10} * 4096;
    if (i < b.chr.size()) return b.chr[i];
    return std::nullopt;
  }
  return b.ppu_read(addr);
}

}  // namespace tessaron::chinese
