/*
 * Decodes registers, lays out memory and times IRQs for ten boards, and picks one by mapper
 * number. A constructor sets the starting banks; cpu_write then moves banks, mirroring or
 * counters. Board539, Lh53 and Ks7030 have two paths to a byte: `answer` works it out, and the
 * window copies hold what `answer` gave, so a change to RAM or to a copied bank must refill the
 * addresses it touches. Yung08, Lh53 and Ctc15 count clock by clock or in spans, and both ways
 * must leave the same count and line.
 */
#include "cartridge/conversions.hpp"

#include <algorithm>

namespace tessaron {

namespace {

// A byte of the board's PRG-RAM (checked against its length).
std::optional<std::uint16_t> ram(const Banked& b, std::size_t i) {
  // An index past the end reads as open bus; `store` drops such a write.
  if (i < b.prg_ram.size()) return b.prg_ram[i];
  return std::nullopt;
}
void store(Banked& b, std::size_t i, std::uint8_t v) {
  if (i < b.prg_ram.size()) b.prg_ram[i] = v;
}

// 8 KiB of zeroed PRG-RAM (at least `at_least` bytes), enabled, in an 8 KiB
// window at $6000.
void own_ram(Banked& b, std::size_t at_least = 8192) {
  // The size is a minimum: a caller with more RAM keeps its length, but the contents are zeroed
  // and the mask still shows just 8 KiB at $6000.
  b.prg_ram.assign(std::max<std::size_t>(8192, at_least), 0);
  b.prg_ram_enabled = true;
  b.prg_ram_writable = true;
  b.prg_ram_offset = 0;
  b.prg_ram_mask = 0x1FFF;
}

// Keeps a loaded state from bringing RAM of another length than the address maps of Board539, Lh53
// and Ks7030 were written for.
Status ram_of_8k(const Banked& b) {
  if (b.prg_ram.size() != 8192)
    return Error{"a state with " + std::to_string(b.prg_ram.size()) + " bytes of board RAM instead of 8192"};
  return {};
}

}  // namespace

// ---- Board415 ----

Board415::Board415(Cartridge cart, std::uint64_t ticks) : ConversionBoard(std::move(cart), ticks) {
  b.set_prg_last(0, 32);
  b.set_chr_bank(0, 8, 0);
}

void Board415::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr >= 0x8000) {
    // One byte sets both: $13 shows bank 3 at $6000 and, through bit 4, asks for horizontal
    // mirroring.
    bank6000 = v & 0x0F;
    b.mirroring = horizontal_if(v & 0x10);
  } else {
    b.cpu_write(addr, v);
  }
}

// ---- Board538 ----

Board538::Board538(Cartridge cart, std::uint64_t ticks) : ConversionBoard(std::move(cart), ticks) {
  b.set_prg_banks8({0, 13, 14, 15});
  b.set_chr_bank(0, 8, 0);
  // With bank 0 at $8000 this is the same state a register write of 0 leaves.
  bank6000 = 1;
  b.mirroring = Mirroring::Vertical;
}

void Board538::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0xC000 || addr >= 0xE000) return;
  // The $6000 bank is always odd. The $8000 bank is the even one below it, except when bit 0 is
  // set and bit 3 clear, which gives bank 10: a write of 4 gives banks 5 and 4, a write of 3 gives
  // 3 and 10, a write of 9 gives 9 and 8.
  bank6000 = (v & 0x0E) | 1;
  b.set_prg_bank(0, 8, (v & 9) == 1 ? 10 : v & 0x0E);
}

// ---- Board539 ----

namespace {

// Where board 539's RAM shows through: the PRG-RAM offset of a CPU
// address, or -1 outside the six ranges.
int ram539(std::uint16_t addr) {
  // The ranges are packed end to end in RAM: $C000-$D1FF takes offsets 0 to $11FF, and the pages
  // below follow from $1200 up to $17FF. $6234 lands at $1334, and $6512 at $1512 because $64 and
  // $65 form one 512-byte piece.
  if (addr >= 0xC000 && addr < 0xD200) return addr - 0xC000;
  switch (addr >> 8) {
    case 0x60:
      return 0x1200 + (addr & 0xFF);
    case 0x62:
      return 0x1300 + (addr & 0xFF);
    case 0x64:
    case 0x65:
      return 0x1400 + (addr & 0x1FF);
    case 0x82:
      return 0x1600 + (addr & 0xFF);
    case 0xDF:
      return 0x1700 + (addr & 0xFF);
    default:
      return -1;
  }
}

}  // namespace

Board539::Board539(Cartridge cart, std::uint64_t ticks) : ConversionBoard(std::move(cart), ticks) {
  own_ram(b);
  b.set_prg_banks8({12, 0, 14, 15});
  b.set_chr_bank(0, 8, 0);
  bank6000 = 13;
  // Comes last, since the copies are read through `answer` and need the RAM and the banks in
  // place.
  refill_copies();
}

Status Board539::validate() const {
  if (Status s = ram_of_8k(b); !s) return s;
  return b.validate();
}

std::optional<std::uint16_t> Board539::answer(std::uint16_t addr) const {
  // RAM is asked first because its ranges lie over ROM that `read` would answer.
  if (int i = ram539(addr); i >= 0) return ram(b, static_cast<std::size_t>(i));
  return read(addr);
}

void Board539::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (int i = ram539(addr); i >= 0) {
    store(b, static_cast<std::size_t>(i), v);
    // Refreshes the one byte just stored; without it a direct read would still see the old value.
    copies_.fill(addr, addr, [this](std::uint16_t a) { return answer(a); });
  } else if (addr >= 0xA000 && addr < 0xC000) {
    // Needs no refill: $A000-$BFFF is not among the copied windows.
    b.set_prg_bank(1, 8, v & 0x0F);
  } else if (addr == 0xFFFF) {
    b.mirroring = horizontal_if(v & 0x08);
  }
}

// The ROM under the RAM never moves: only the RAM's bytes change the copies.
void Board539::refill_copies() {
  copies_.fill([this](std::uint16_t a) { return answer(a); });
}

void Board539::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  // The core's windows serve $A000 and $E000; the $6000 ROM window of ConversionBoard is not
  // wanted, as a copy with the RAM laid in takes its place.
  b.cpu_read_windows(windows);
  copies_.offer(windows);
}

// ---- Board549 ----

Board549::Board549(Cartridge cart, std::uint64_t ticks) : ConversionBoard(std::move(cart), ticks) {
  b.set_prg_banks8({8, 9, 10, 11});
  b.set_chr_bank(0, 8, 0);
}

// Address bit 5 counts twice, as bit 3 of the bank and, through the OR, as bit 2: a write to $8020
// gives 8 | 4 = 12, one to $8010 gives 4. The data byte is ignored from $8000 up.
void Board549::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  // The bank comes from the address lines alone.
  if (addr >= 0x8000)
    bank6000 = ((addr >> 2) & 0x0F) | ((addr & 0x20) ? 4 : 0);
  else
    b.cpu_write(addr, v);
}

// ---- Board554 ----

Board554::Board554(Cartridge cart, std::uint64_t ticks) : ConversionBoard(std::move(cart), ticks) {
  b.set_prg_banks8({10, 11, 6, 7});
  b.set_chr_bank(0, 8, 0);
  b.mirroring = Mirroring::Vertical;
}

std::optional<std::uint16_t> Board554::cpu_read(std::uint16_t addr, Time) {
  const std::optional<std::uint16_t> v = read(addr);
  // The switch happens after the byte was read from the old banks.
  if ((addr >= 0xCAB6 && addr <= 0xCAD6) || addr == 0xEBE2 || addr == 0xEE32 || addr == 0xFFFC) {
    // The bank is address bits 2-5: $CAB6 gives 13, $CAC0 gives 0, $EBE2 gives 8, and $FFFC, the
    // low byte of the reset vector, gives 15.
    const std::uint64_t bank = (addr >> 2) & 0x0F;
    bank6000 = bank;
    b.set_chr_bank(0, 8, bank);
  }
  return v;
}

void Board554::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  // An empty window sends the read through cpu_read, where the switch is made; a direct read at
  // $C000-$FFFF would miss it.
  windows[0] = windows[3] = windows[4] = {};
}

// ---- Yung08 ----

Yung08::Yung08(Cartridge cart, std::uint64_t ticks) : ConversionIrqBoard(std::move(cart), ticks) {
  b.set_prg_banks8({1, 0, 4, 8});
  b.set_chr_bank(0, 8, 0);
  bank6000 = 2;
}

std::optional<std::uint16_t> Yung08::cpu_read(std::uint16_t addr, Time) {
  // The mask drops address bits 9-11, so $4122, $4322 and so on to $4F22 reach the same latch.
  // Bits 1, 3 and 7 always read as 1: a latch of $01 reads back as $8B.
  if ((addr & 0xF1FF) == 0x4122) return static_cast<std::uint16_t>((latch & 0x3F) | 0x8A);
  return read(addr);
}

void Yung08::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  static constexpr std::uint8_t kBanks[8] = {4, 3, 5, 3, 6, 3, 7, 3};
  if ((addr & 0xF1FF) == 0x4122) {
    latch = v;
    // Bit 0 clear stops the counter, zeroes it and lowers the line. Writing it set again while
    // counting leaves the count running on.
    counting = v & 1;
    if (!counting) {
      counter = 0;
      irq_line = false;
    }
  } else if ((addr & 0xF1FF) == 0x4022) {
    // The data byte indexes the table, it is not the bank itself: 4 selects bank 6, and every odd
    // value selects bank 3.
    b.set_prg_bank(2, 8, kBanks[v & 7]);
  }
}

void Yung08::cpu_clock(Time) {
  if (!counting) return;
  counter = (counter + 1) & 0x0FFF;
  if (counter == 0) irq_line = true;
}

// The clock that wraps the 12 bits to 0 raises the line.
void Yung08::run_cycles(std::uint32_t n, SpanMix*) {
  if (!counting || n == 0) return;
  // From $0FFE two clocks reach the wrap and raise the line, one does not.
  if (n >= 0x1000u - (counter & 0x0FFFu)) irq_line = true;
  counter = static_cast<std::uint16_t>((counter + n) & 0x0FFF);
}

// Only a write lowers a raised line.
std::uint64_t Yung08::clocks_before_irq_change() const {
  if (!counting || irq_line) return kIrqNeverChanges;
  // From 0 this allows 4095 clocks; the 4096th wraps the count and raises the line.
  return 0x0FFFu - (counter & 0x0FFFu);
}

// ---- Lh53 ----

Lh53::Lh53(Cartridge cart, std::uint64_t ticks) : ConversionIrqBoard(std::move(cart), ticks) {
  own_ram(b);
  b.set_prg_last(0, 32);
  b.set_chr_bank(0, 8, 0);
  refill_copies();
}

Status Lh53::validate() const {
  if (Status s = ram_of_8k(b); !s) return s;
  return b.validate();
}

std::optional<std::uint16_t> Lh53::answer(std::uint16_t addr) const {
  // Offsets run from 0 at $B800 to $1FFF at $D7FF, the whole 8 KiB.
  if (addr >= 0xB800 && addr < 0xD800) return ram(b, addr - 0xB800u);
  return read(addr);
}

void Lh53::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr >= 0xB800 && addr < 0xD800) {
    store(b, addr - 0xB800u, v);
    copies_.fill(addr, addr, [this](std::uint16_t a) { return answer(a); });
  } else if ((addr & 0xF000) == 0xE000) {
    // Any write to $E000-$EFFF lowers the line and restarts the count from 0, whether bit 1 then
    // turns counting on or off.
    irq_line = false;
    counter = 0;
    counting = v & 0x02;
  } else if (addr >= 0xF000) {
    bank6000 = v;
  }
}

void Lh53::cpu_clock(Time) {
  if (!counting) return;
  // Tested before the increment, so from 0 the 7560th clock raises the line. The count runs on
  // past 7559 and does not fire again until a write resets it.
  if (counter == 7559) irq_line = true;
  ++counter;
}

// The clock that finds the count at 7559 raises the line (the distance
// wraps as the count does).
void Lh53::run_cycles(std::uint32_t n, SpanMix*) {
  if (!counting) return;
  // Both sides are unsigned: once the count is past 7559 the difference wraps to a huge number and
  // the test fails, as the equality test in cpu_clock would.
  if (7559u - counter < n) irq_line = true;
  counter += n;
}

// Only a write lowers a raised line.
std::uint64_t Lh53::clocks_before_irq_change() const {
  if (!counting || irq_line) return kIrqNeverChanges;
  return 7559u - counter;
}

// The fixed 32 KiB under the RAM never moves: only the RAM's bytes change
// the copies.
void Lh53::refill_copies() {
  copies_.fill([this](std::uint16_t a) { return answer(a); });
}

void Lh53::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  // The order matters: ConversionBoard fills the windows first, then the copies replace those at
  // $A000 and $C000.
  ConversionBoard::direct_read_windows(windows);
  copies_.offer(windows);
}

// ---- Ks7030 ----

Ks7030::Ks7030(Cartridge cart, std::uint64_t ticks) : ConversionHolder(std::move(cart), ticks) {
  own_ram(b);
  b.set_chr_bank(0, 8, 0);
  // The length is made signed before the subtraction, so a PRG below 32 KiB gives a negative
  // offset for wrap_prg_signed to reduce.
  fixed = static_cast<std::int64_t>(b.prg.size()) - 0x8000;
  refill_copies();
}

Status Ks7030::validate() const {
  if (Status s = ram_of_8k(b); !s) return s;
  return b.validate();
}

// The three RAM pieces fill the 8 KiB without gaps: $6000 at offset 0, $B800 at $0C00, $CC00 at
// $1400, ending at $1FFF for $D7FF. The bank_c000 bank is split: its first 3 KiB show at $C000 and
// its last KiB at $6C00. The bank7000 banks start 64 KiB into the PRG.
std::optional<std::uint16_t> Ks7030::answer(std::uint16_t addr) const {
  if (addr < 0x6000) return std::nullopt;
  if (addr < 0x6C00) return ram(b, addr - 0x6000u);
  if (addr < 0x7000) return b.prg_at(bank_c000 * 4096 + 0x0C00 + (addr & 0x3FF));
  if (addr < 0x8000) return b.prg_at(0x10000 + bank7000 * 4096 + (addr & 0xFFF));
  if (addr < 0xB800) return b.prg_at(b.wrap_prg_signed(fixed) + (addr & 0x7FFF));
  if (addr < 0xC000) return ram(b, addr - 0xB800u + 0x0C00);
  if (addr < 0xCC00) return b.prg_at(bank_c000 * 4096 + (addr & 0xFFF));
  if (addr < 0xD800) return ram(b, addr - 0xCC00u + 0x1400);
  return b.prg_at(b.wrap_prg_signed(fixed) + (addr & 0x7FFF));
}

void Ks7030::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  const auto refill = [this](std::uint16_t first, std::uint16_t last) {
    copies_.fill(first, last, [this](std::uint16_t a) { return answer(a); });
  };
  // The two bank registers take their number from the address lines.
  if (addr >= 0x8000 && addr < 0x9000) {
    // A write to $800B selects bank 3 and, by address bit 3, horizontal mirroring; the data byte
    // plays no part.
    bank7000 = addr & 7;
    b.mirroring = horizontal_if(addr & 0x08);
    refill(0x7000, 0x7FFF);
  } else if (addr >= 0x9000 && addr < 0xA000) {
    bank_c000 = addr & 0x0F;
    // Both places that show parts of this bank must be refilled, or one would keep bytes of the
    // old bank.
    refill(0x6C00, 0x6FFF);
    refill(0xC000, 0xCBFF);
  } else if (addr >= 0x6000 && addr < 0x6C00) {
    store(b, addr - 0x6000u, v);
    refill(addr, addr);
  } else if (addr >= 0xB800 && addr < 0xC000) {
    store(b, addr - 0xB800u + 0x0C00, v);
    refill(addr, addr);
  } else if (addr >= 0xCC00 && addr < 0xD800) {
    store(b, addr - 0xCC00u + 0x1400, v);
    refill(addr, addr);
  }
}

void Ks7030::refill_copies() {
  copies_.fill([this](std::uint16_t a) { return answer(a); });
}

void Ks7030::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  const std::uint64_t base = b.wrap_prg_signed(fixed);
  windows[1] = prg_window(b, base);
  windows[4] = prg_window(b, base + 0x6000);
  copies_.offer(windows);
}

// ---- Lh42 ----

Lh42::Lh42(Cartridge cart, std::uint64_t ticks) : ConversionHolder(std::move(cart), ticks) {
  mirror_bit = b.cartridge.info.mapper == 557 ? 5 : 0;
  b.set_prg_bank(0, 8, 0);
  b.set_prg_bank(1, 8, 0);
  b.set_prg_last(2, 16);
  b.set_chr_bank(0, 8, 0);
}

Status Lh42::validate() const {
  // The bit number travels in the state and is used to shift an 8-bit value, so it must stay
  // within 0-7.
  if (mirror_bit > 7) return Error{"a state with mirroring bit " + std::to_string(mirror_bit)};
  return b.validate();
}

void Lh42::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, v);
    return;
  }
  // Even addresses in $8000-$9FFF pick the register, odd ones write it: 6 to $8000, then 3 to
  // $8001, puts bank 3 at $8000. Selecting 7 moves $A000 instead, and 0-4 take no effect.
  switch (addr & 0xE001) {
    case 0x8000:
      select = v & 7;
      break;
    case 0x8001:
      if (select == 5)
        b.mirroring = horizontal_if((v >> mirror_bit) & 1);
      else if (select == 6 || select == 7)
        b.set_prg_bank(select - 6u, 8, v & 0x0F);
      break;
    default:
      break;
  }
}

// ---- Ctc15 ----

Ctc15::Ctc15(Cartridge cart, std::uint64_t ticks) : ConversionIrqBoard(std::move(cart), ticks) {
  own_ram(b, b.prg_ram.size());
  b.set_prg_bank(0, 16, 7);
  b.set_prg_bank(2, 16, 3);
  b.set_chr_bank(0, 8, 0);
  b.mirroring = Mirroring::Horizontal;
}

void Ctc15::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  // Both registers take their value from the address lines.
  if (addr >= 0x4800 && addr < 0x5000) {
    // Address bits 5, 3 and 2 become latch bits 2, 1 and 0. Bit 2 also stops and clears the
    // counter: a write to $4824 latches 5 and stops it. The PRG bank stays put until a write to
    // $5000-$57FF, which here would select 5 ^ 5 = bank 0.
    latch = ((addr >> 5) & 1) << 2 | ((addr >> 3) & 1) << 1 | ((addr >> 2) & 1);
    counting = !(addr & 0x04);
    if (addr & 0x04) {
      counter = 0;
      irq_line = false;
    }
  } else if (addr >= 0x5000 && addr < 0x5800) {
    b.set_prg_bank(0, 16, latch ^ 5);
  } else {
    b.cpu_write(addr, v);
  }
}

namespace {

// A divide-by-640 prescaler whose output bits 0, 2 and 5 are decoded.
constexpr std::uint64_t kCtc15Prescale = 640;
// The first output that decodes is 37, so the line rises at clock 23680 and falls 640 clocks
// later, when the output becomes 38. No write is needed to lower it.
constexpr bool ctc15_line(std::uint64_t output) { return (output & 0x25) == 0x25; }

// For each value of the output's low six bits (the decode repeats every 64
// values): how many steps of the output up to the next that decodes the
// other way.
constexpr std::array<std::uint8_t, 64> kCtc15Turns = [] {
  std::array<std::uint8_t, 64> t{};
  for (unsigned q = 0; q < 64; ++q) {
    unsigned d = 1;
    while (ctc15_line(q + d) == ctc15_line(q)) ++d;
    // Entry 0 is 37 and entry 37 is 1. The search may run past 63, since the decode ignores the
    // higher bits.
    t[q] = static_cast<std::uint8_t>(d);
  }
  return t;
}();

}  // namespace

void Ctc15::cpu_clock(Time) {
  if (!counting) return;
  ++counter;
  irq_line = ctc15_line(counter / kCtc15Prescale);
}

// Each clock sets the line from the count it leaves: a span needs only the
// last.
void Ctc15::run_cycles(std::uint32_t n, SpanMix*) {
  if (!counting || n == 0) return;
  counter += n;
  irq_line = ctc15_line(counter / kCtc15Prescale);
}

// The line after the next clock must be the line as it is; it then holds
// until the prescaler's output next decodes the other way.
std::uint64_t Ctc15::clocks_before_irq_change() const {
  if (!counting) return kIrqNeverChanges;
  const std::uint64_t output = (counter + 1) / kCtc15Prescale;
  if (ctc15_line(output) != irq_line) return 0;
  // From a count of 0 with the line low: 37 * 640 - 0 - 1 = 23679 clocks keep it low, and the next
  // one raises it.
  return (output + kCtc15Turns[output & 63]) * kCtc15Prescale - counter - 1;
}

// ---- factory ----

namespace conversions {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  // The record goes back unbuilt so the caller can ask another factory. A new mapper needs an
  // entry in kMappers as well as a case: without the entry it stops here, without the case it
  // falls to the default.
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 347:
      return build_board<Ks7030>(std::move(cart), ticks);
    case 368:
      return build_board<Yung08>(std::move(cart), ticks);
    case 415:
      return build_board<Board415>(std::move(cart), ticks);
    case 418:
    case 557:
      return build_board<Lh42>(std::move(cart), ticks);
    case 535:
      return build_board<Lh53>(std::move(cart), ticks);
    case 538:
      return build_board<Board538>(std::move(cart), ticks);
    case 539:
      return build_board<Board539>(std::move(cart), ticks);
    case 548:
      return build_board<Ctc15>(std::move(cart), ticks);
    case 549:
      return build_board<Board549>(std::move(cart), ticks);
    case 554:
      return build_board<Board554>(std::move(cart), ticks);
    default:
      return cart;
  }
}

}  // namespace conversions

}  // namespace tessaron
