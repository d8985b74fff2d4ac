/*
 * Decodes CPU writes into PRG, CHR and mirroring changes for a group of cartridge boards and runs
 * the IRQ counters that some of them carry. Each constructor places the power-on banks in the
 * shared core `b`; register writes then move those banks or the board's own state, and reads the
 * core cannot answer alone are built from that state. A board describes its reads twice, byte by
 * byte and as direct windows, and the two must agree. The same holds for its clock step and the
 * count of clocks it promises will leave the IRQ line alone. The factory at the end picks the
 * class from the mapper number.
 */
#include "cartridge/kaiser.hpp"

#include <algorithm>

namespace tessaron {

namespace {

// PRG bank `bank` (8 KiB) as the $6000-$7FFF window shows it.
std::optional<std::uint16_t> rom6000(const Banked& b, std::uint64_t bank, std::uint16_t addr) {
  // The low 13 address bits are the place inside the bank: bank 6 read at $6123 is PRG offset 6 *
  // 0x2000 + 0x123 = 0xC123.
  return b.prg_at(bank * 8192 + (addr & 0x1FFF));
}

// The PRG byte at a signed offset, a negative one counting back from the
// end of the PRG once; nothing where that still misses the PRG.
std::optional<std::uint16_t> rom_signed(const Banked& b, std::int64_t offset) {
  // With 32 KiB of PRG, offset -0x2000 reads byte 0x6000 and -0x8001 reads nothing. An empty PRG
  // makes the range test reject each offset before the wrap is tried.
  const auto n = static_cast<std::int64_t>(b.prg.size());
  if (offset < -n || offset >= n) return std::nullopt;
  return b.prg_at(b.wrap_prg_signed(offset));
}

void chr_identity(Banked& b) { b.set_chr_bank(0, 8, 0); }

// The windows of a board that reads as the core does except for the ROM at
// $6000-$7FFF, which shows the 8 KiB of PRG from `offset` (wrapped as
// prg_at wraps it): a window when all of them are there.
void windows_with_rom6000(const Banked& b, std::uint64_t offset, std::span<CpuReadWindow, 5> windows) {
  // The core writes its five windows first, so the $6000 entry has to be replaced after the call;
  // the other way round the ROM bank would be lost.
  b.cpu_read_windows(windows);
  windows[0] = prg_window(b, offset);
}

// The 8 KiB of PRG from a signed offset as rom_signed reads them: a window
// when all of them lie on one side of the PRG's start.
CpuReadWindow signed_prg_window(const Banked& b, std::int64_t offset) {
  // A window is one contiguous pointer, so 8 KiB that cross the PRG's start or run past its end
  // cannot be one. With 32 KiB, offset -0x2000 gives a pointer to 0x6000, while -0x1000 and 0x7000
  // give the empty window. A PRG smaller than 8 KiB never gets one.
  const auto n = static_cast<std::int64_t>(b.prg.size());
  const bool inside = offset >= 0 ? offset <= n - 0x2000 : offset >= -n && offset <= -0x2000;
  if (!inside) return {};
  return {b.prg.data() + (offset >= 0 ? offset : offset + n), 0x1FFF};
}

// The clocks that leave a line following bit 12 of a 13-bit up-counter as
// it is: the next clock's bit 12 must be the line's, and the line holds
// until the bit next turns.
std::uint64_t clocks_before_bit12_turns(std::uint16_t counter, bool line) {
  // From counter 0 with the line low the result is 0x1000 - 1 = 4095: those clocks end at 0xFFF
  // and the next one sets bit 12. From 0xFFF the next clock already turns the bit, so the result
  // is 0.
  const unsigned next = (counter + 1u) & 0x1FFF;
  if (((next & 0x1000) != 0) != line) return 0;
  return 0x1000 - (next & 0xFFF);
}

// Boards index this RAM with a 13-bit offset and hand out its raw pointer with mask 0x1FFF, so a
// restored state of another size would let reads leave the buffer.
Status ram_of(const Bytes& ram, std::size_t size) {
  if (ram.size() != size) return Error{"a state with board RAM of " + std::to_string(ram.size()) + " bytes"};
  return {};
}

// Register selections are three bits wide.
Status select_of(std::uint8_t select) {
  if (select > 7) return Error{"a state with register selection " + std::to_string(select)};
  return {};
}

// The register writes store only bit 0 of the data here, so a larger page can come only from a
// restored state.
Status pages_of(const std::array<std::uint8_t, 4>& pages) {
  for (std::uint8_t p : pages)
    if (p > 1) return Error{"a state with nametable page " + std::to_string(p)};
  return {};
}

}  // namespace

// ---- Ks7032 ----

Ks7032::Ks7032(Cartridge cart, std::uint64_t ticks) : KaiserIrqBoard(std::move(cart), ticks) {
  // Whether `smb3` holds a value is what separates the two boards from here on: reads, writes and
  // windows test it rather than the mapper number. Mapper 56 gets 8 KiB of writable PRG RAM at
  // $6000, while the other board shows ROM there and keeps its last 8 KiB bank at $E000.
  chr_identity(b);
  if (b.cartridge.info.mapper == 56) {
    b.prg_ram.assign(8192, 0);
    b.prg_ram_enabled = true;
    b.prg_ram_writable = true;
    b.prg_ram_offset = 0;
    b.prg_ram_mask = 0x1FFF;
    smb3 = Smb3{};
    sync_smb3();
  } else {
    b.prg_ram_enabled = false;
    b.set_prg_last(3, 8);
  }
}

Status Ks7032::validate() const {
  // The clock step looks for exactly 0x10000, and the span code subtracts the counter from 0x10000
  // and 0xFFFF. A restored counter above 16 bits would step past the test and wrap the
  // subtractions.
  if (reload > 0xFFFF || counter > 0xFFFF) return Error{"a state with a KS-7032 counter beyond 16 bits"};
  if (Status s = select_of(select); !s) return s;
  return b.validate();
}

void Ks7032::sync_smb3() {
  // The bank is one high bit above a four-bit low digit: high 1 and low 3 give bank 0x13, or 19.
  // No register writes the low digit of window 3.
  for (unsigned w = 0; w < 4; ++w) b.set_prg_bank(w, 8, (smb3->prg_high[w] << 4) | smb3->prg_low[w]);
}

std::optional<std::uint16_t> Ks7032::cpu_read(std::uint16_t addr, Time) {
  if (!smb3 && addr >= 0x6000 && addr < 0x8000) return rom6000(b, bank6000, addr);
  return b.cpu_read(addr);
}

void Ks7032::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0x8000) {
    // Without the mapper 56 registers the area below $8000 shows ROM or nothing of this board's,
    // so writes there are dropped.
    if (smb3) b.cpu_write(addr, v);
    return;
  }
  const std::uint8_t c = v & 0x0F;
  switch (addr & 0xF000) {
    case 0x8000:
    case 0x9000:
    case 0xA000:
    case 0xB000: {
      // Each 4 KiB range holds one hex digit of the reload value, lowest at $8000. Writing 5 at
      // $A000 shifts by 8 and turns 0x1234 into 0x1534. The running counter keeps its value until
      // it is next reloaded.
      const unsigned shift = ((addr >> 12) & 3) * 4;
      reload = (reload & ~(0xFu << shift)) | (std::uint32_t{c} << shift);
      break;
    }
    case 0xC000:
      // Bit 1 starts the count afresh from the reload value; clearing it freezes the counter where
      // it stands. Either way the line is lowered.
      counting = v & 0x02;
      if (counting) counter = reload;
      irq_line = false;
      break;
    case 0xD000:
      // Acknowledges the interrupt without stopping the counter, so the next overflow raises it
      // again.
      irq_line = false;
      break;
    case 0xE000:
      select = v & 7;
      break;
    default:  // $F000-$FFFF
      if (smb3) {
        // The selected low digit is stored before the address is decoded, so one write can set
        // both parts of a bank. With selection 1, writing 0x15 to $F000 stores low digit 5 and
        // high bit 1 for window 0, giving bank 0x15. The low digit is also taken when the write
        // lands on the mirroring or CHR addresses.
        if (select >= 1 && select <= 3) smb3->prg_low[select - 1] = c;
        switch (addr & 0xFC00) {
          case 0xF000:
            smb3->prg_high[addr & 3] = (v >> 4) & 1;
            break;
          case 0xF800:
            b.mirroring = vertical_if(v & 1);
            break;
          case 0xFC00:
            b.set_chr_bank(addr & 7, 1, v & 0x7F);
            break;
          default:
            break;
        }
        sync_smb3();
      } else if (select >= 1 && select <= 3) {
        // Selections 1 to 3 reach only the windows at $8000, $A000 and $C000, which leaves the
        // last bank in place at $E000.
        b.set_prg_bank(select - 1u, 8, c);
      } else if (select == 4) {
        bank6000 = c;
      }
      break;
  }
}

void Ks7032::cpu_clock(Time) {
  if (!counting) return;
  // The period is 0x10000 minus the reload value: a reload of 0xFFF0 interrupts every 16 clocks.
  // The counter is never left holding 0x10000.
  if (++counter == 0x10000) {
    irq_line = true;
    counter = reload;
  }
}

// The counter counts up to its overflow, reloads and counts on: a span is
// the overflows it meets and the count past the last.
void Ks7032::run_cycles(std::uint32_t n, SpanMix*) {
  if (!counting) return;
  while (n != 0) {
    // This is at least 1 for a 16-bit counter, so each pass uses up clocks and the loop ends. With
    // counter 0xFFFE, reload 0xFFFD and n = 5, two clocks overflow, three more overflow again, and
    // the counter ends at 0xFFFD.
    const std::uint32_t to_overflow = 0x10000 - counter;  // the clocks up to the one that overflows
    if (n < to_overflow) {
      counter += n;
      return;
    }
    n -= to_overflow;
    irq_line = true;
    counter = reload;
  }
}

// Only the overflow raises the line, and a raised line stays until a write.
std::uint64_t Ks7032::clocks_before_irq_change() const {
  if (!counting || irq_line) return kIrqNeverChanges;
  // At 0xFFFD the answer is 2: two clocks reach 0xFFFF and the third overflows.
  return 0xFFFF - counter;
}

// Mapper 56 reads as the core does; mapper 142 shows its ROM bank at $6000.
void Ks7032::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  if (smb3) {
    b.cpu_read_windows(windows);
  } else {
    windows_with_rom6000(b, bank6000 * 8192, windows);
  }
}

// ---- Ntdec2722 ----

Ntdec2722::Ntdec2722(Cartridge cart, std::uint64_t ticks) : KaiserIrqBoard(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  multicart = b.cartridge.info.submapper == 1;
  sync();
}

void Ntdec2722::sync() {
  // Outer bit 3 switches to 16 KiB banks 4 to 7, chosen by bits 5 and 6. Outer 0x68 gives n = 7,
  // shown at both $8000 and $C000; adding bit 4 (0x78) halves n into 32 KiB bank 3.
  if (multicart && (outer & 0x08)) {
    const std::uint64_t n = 4 | ((outer >> 5) & 3);
    if (outer & 0x10) {
      b.set_prg_bank(0, 32, n >> 1);
    } else {
      b.set_prg_bank(0, 16, n);
      b.set_prg_bank(2, 16, n);
    }
  } else {
    // In this layout only $C000 can be switched. Bank 6, missing from the row, is the one reads
    // show at $6000.
    b.set_prg_bank(0, 8, 4);
    b.set_prg_bank(1, 8, 5);
    b.set_prg_bank(2, 8, inner);
    b.set_prg_bank(3, 8, 7);
  }
  b.set_chr_bank(0, 8, (outer >> 1) & 3);
  if (multicart) b.mirroring = horizontal_if(outer & 1);
}

std::optional<std::uint16_t> Ntdec2722::cpu_read(std::uint16_t addr, Time) {
  // Bank 6 is fixed here whatever the outer register holds, also in the 16 and 32 KiB layouts.
  if (addr >= 0x6000 && addr < 0x8000) return rom6000(b, 6, addr);
  return b.cpu_read(addr);
}

void Ntdec2722::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  // Address bits 13 to 15 pick the register, so each one fills 8 KiB: 4 is $8000, 5 is $A000, 6 is
  // $C000 and 7 is $E000. Starting at $A000 does not clear the counter; only the write to $8000
  // does.
  switch ((addr >> 13) & 7) {
    case 4:
      counter = 0;
      counting = false;
      irq_line = false;
      break;
    case 5:
      counting = true;
      break;
    case 6:
      // The outer bank comes from the address lines; the data is ignored.
      if (multicart) {
        // A write to $C068 stores 0x68 whatever the data byte is. The banks must be placed again
        // at once, since they, the CHR bank and the mirroring are all derived from this value.
        outer = addr & 0x7F;
        sync();
      }
      break;
    case 7:
      inner = v & 7;
      sync();
      break;
    default:
      break;
  }
}

void Ntdec2722::cpu_clock(Time) {
  if (!counting) return;
  // The line is bit 12 of a 13-bit count: from zero it rises on clock 4096 and falls by itself on
  // clock 8192, when the count wraps, unless $8000 is written first.
  counter = (counter + 1) & 0x1FFF;
  irq_line = counter & 0x1000;
}

std::uint64_t Ntdec2722::clocks_before_irq_change() const {
  return counting ? clocks_before_bit12_turns(counter, irq_line) : kIrqNeverChanges;
}

void Ntdec2722::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  windows_with_rom6000(b, 6 * 8192, windows);
}

// ---- Kaiser42 ----

Kaiser42::Kaiser42(Cartridge cart, std::uint64_t ticks) : KaiserIrqBoard(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  // The last 32 KiB stay at $8000-$FFFF for good; the only PRG bank that moves is the one at
  // $6000.
  b.set_prg_last(0, 32);
  chr_identity(b);
  green_beret = b.cartridge.info.submapper == 2;
}

std::optional<std::uint16_t> Kaiser42::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x6000 && addr < 0x8000) return rom6000(b, bank6000, addr);
  return b.cpu_read(addr);
}

void Kaiser42::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (green_beret) {
    // This variant has a single register, at $8001 and its mirrors, with the bank in data bits 1
    // to 4: 0x0A selects bank 5. The return keeps the CHR, mirroring and IRQ registers below out
    // of reach.
    if ((addr & 0xE003) == 0x8001) bank6000 = (v >> 1) & 0x0F;
    return;
  }
  switch (addr & 0xE003) {
    case 0x8000:
      // With writable CHR the write is ignored and the first 8 KiB stay mapped as the constructor
      // placed them.
      if (!b.chr_writable) b.set_chr_bank(0, 8, v & 0x0F);
      break;
    case 0xE000:
      bank6000 = v & 0x0F;
      break;
    case 0xE001:
      b.mirroring = horizontal_if(v & 0x08);
      break;
    case 0xE002:
      counting = v & 0x02;
      // Stopping also clears the count and the line, so this one register both acknowledges and
      // rearms the interrupt.
      if (!counting) {
        counter = 0;
        irq_line = false;
      }
      break;
    default:
      break;
  }
}

void Kaiser42::cpu_clock(Time) {
  if (!counting) return;
  // The count has 15 bits and the line is high while bits 13 and 14 are both set. It rises on
  // clock 24576 from zero and falls on clock 32768, when n is 0x8000 and the count wraps to 0.
  const unsigned n = counter + 1u;
  counter = n & 0x7FFF;
  irq_line = (n & 0x6000) == 0x6000;
}

// After its next clock the counter is within 15 bits, and the line is high
// while it stands in $6000-$7FFF: it holds until the count leaves the half
// of the range it is in.
std::uint64_t Kaiser42::clocks_before_irq_change() const {
  if (!counting) return kIrqNeverChanges;
  // From 0 with the line low, n is 1 and the result 0x5FFF, since clock 0x6000 raises the line.
  // From 0x7FFF with it high, n is 0x8000, the line drops at once and the result is 0.
  const unsigned n = counter + 1u;
  if (((n & 0x6000) == 0x6000) != irq_line) return 0;
  const unsigned next = n & 0x7FFF;
  return next >= 0x6000 ? 0x8000 - next : 0x6000 - next;
}

void Kaiser42::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  windows_with_rom6000(b, bank6000 * 8192, windows);
}

// ---- TonyI43 ----

TonyI43::TonyI43(Cartridge cart, std::uint64_t ticks) : KaiserIrqBoard(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  // Of these four banks only the one at $C000 can be changed by a write.
  b.set_prg_banks8({1, 0, 4, 9});
  chr_identity(b);
}

Status TonyI43::validate() const {
  // The clock step tests for equality with 4096, which a larger restored count would already have
  // passed.
  if (counter > 4096) return Error{"a state with a mapper-43 counter beyond 4096"};
  return b.validate();
}

std::optional<std::uint16_t> TonyI43::cpu_read(std::uint16_t addr, Time) {
  // Only 11 address bits are used, so the same 2 KiB from PRG offset 0x10000 appear twice, at
  // $5000 and $5800.
  if (addr >= 0x5000 && addr < 0x6000) return b.prg_at(0x10000 + (addr & 0x7FF));
  // Clearing bit 13 does the mapping: $6000 becomes PRG offset 0x4000 and $7FFF becomes 0x5FFF.
  if (addr >= 0x6000 && addr < 0x8000) return b.prg_at(addr & 0x5FFF);
  return b.cpu_read(addr);
}

void TonyI43::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  static constexpr std::uint8_t kBanks[8] = {4, 3, 4, 4, 4, 7, 5, 6};
  // The mask ignores address bits 9 to 11 and 15, so $4022 and $C022 are the same register. The
  // low three data bits index the table: 1 picks bank 3 and 5 picks bank 7.
  if ((addr & 0x71FF) == 0x4022) {
    b.set_prg_bank(2, 8, kBanks[v & 7]);
  } else if ((addr & 0x71FF) == 0x4122 || (addr & 0xF1FF) == 0x8122) {
    // Each write here restarts from zero and lowers the line, whether bit 0 starts the count or
    // stops it.
    counter = 0;
    counting = v & 1;
    irq_line = false;
  }
}

void TonyI43::cpu_clock(Time) {
  // The count stops itself at 4096, and only another write to the IRQ register clears it and
  // starts it again.
  if (counting && ++counter == 4096) {
    counting = false;
    irq_line = true;
  }
}

// The one shot raises the line at the count of 4096.
std::uint64_t TonyI43::clocks_before_irq_change() const {
  if (!counting || irq_line) return kIrqNeverChanges;
  // From 0 this gives 4095, the clock after which raises the line. Validation also lets through a
  // count of 4096 that is still running; the unsigned subtraction then wraps to 0xFFFFFFFF,
  // because the value tested for is already behind.
  return (4095u - counter) & 0xFFFFFFFFu;
}

// $6000-$7FFF shows the PRG from $4000 ($5000-$5FFF takes every step).
void TonyI43::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  windows_with_rom6000(b, 0x4000, windows);
}

// ---- N32Mapper50 ----

N32Mapper50::N32Mapper50(Cartridge cart, std::uint64_t ticks) : KaiserIrqBoard(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  b.set_prg_banks8({8, 9, 0, 11});
  chr_identity(b);
}

std::optional<std::uint16_t> N32Mapper50::cpu_read(std::uint16_t addr, Time) {
  // Offset 0x1E000 is 8 KiB bank 15. It is fixed, so the direct window uses the same constant.
  if (addr >= 0x6000 && addr < 0x8000) return b.prg_at(0x1E000 + (addr & 0x1FFF));
  return b.cpu_read(addr);
}

void N32Mapper50::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr >= 0x6000) return;
  // Only address bits 5, 8 and 14 are decoded: $4120 and $5120 both reach the IRQ register, $4020
  // the bank register. Addresses below $4000 have bit 14 clear and match neither.
  if ((addr & 0x4120) == 0x4120) {
    counting = v & 1;
    if (!counting) {
      counter = 0;
      irq_line = false;
    }
  } else if ((addr & 0x4120) == 0x4020) {
    // The bank's bits are scrambled on the data lines: data bit 0 becomes bank bit 2, bit 3 stays,
    // and bits 1 and 2 become bits 0 and 1. Writing 0x05 gives 4 | 0 | 2, or bank 6.
    b.set_prg_bank(2, 8, ((v & 1) << 2) | (v & 8) | ((v >> 1) & 3));
  }
}

void N32Mapper50::cpu_clock(Time) {
  if (!counting) return;
  counter = (counter + 1) & 0x1FFF;
  irq_line = counter & 0x1000;
}

std::uint64_t N32Mapper50::clocks_before_irq_change() const {
  return counting ? clocks_before_bit12_turns(counter, irq_line) : kIrqNeverChanges;
}

void N32Mapper50::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  windows_with_rom6000(b, 0x1E000, windows);
}

// ---- Smb3Bootleg106 ----

Smb3Bootleg106::Smb3Bootleg106(Cartridge cart, std::uint64_t ticks) : KaiserIrqBoard(std::move(cart), ticks) {}

void Smb3Bootleg106::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, v);
    return;
  }
  const unsigned r = addr & 0x0F;
  switch (r) {
    case 0:
    case 1:
    case 2:
    case 3:
      // Bit 0 of the bank comes from the register number, not the data, so registers 0 and 2 show
      // even banks and 1 and 3 odd ones. Writing 0x35 to register 0 selects 0x34.
      b.set_chr_bank(r, 1, (v & 0x7E) | (r & 1));
      break;
    case 4:
    case 5:
    case 6:
    case 7:
      b.set_chr_bank(r, 1, v & 0x7F);
      break;
    case 8:
    case 11:
      // The windows at $8000 and $E000 always get bit 4 set and so reach only banks 16 to 31:
      // writing 5 selects bank 21. The two windows between them take all five bits.
      b.set_prg_bank(r - 8, 8, (v & 0x0F) | 0x10);
      break;
    case 9:
    case 10:
      b.set_prg_bank(r - 8, 8, v & 0x1F);
      break;
    case 12:
      b.mirroring = horizontal_if(v & 1);
      break;
    case 13:
      counter = 0;
      enabled = false;
      irq_line = false;
      break;
    case 14:
      // The counter keeps moving while disabled, so it may step between this write and the one for
      // the high byte. Only the high byte enables the interrupt.
      counter = static_cast<std::uint16_t>((counter & 0xFF00) | v);
      break;
    default:  // 15
      counter = static_cast<std::uint16_t>((counter & 0x00FF) | (v << 8));
      enabled = true;
      break;
  }
}

void Smb3Bootleg106::cpu_clock(Time) {
  // The counter stops at its top value instead of wrapping.
  if (counter != 0xFFFF) ++counter;
  // The line is worked out again on each clock, so loading a lower count lets it fall on the next
  // one if the top is not reached.
  irq_line = enabled && counter == 0xFFFF;
}

// Each clock sets the line: high from the clock that reaches the top on,
// while enabled.
std::uint64_t Smb3Bootleg106::clocks_before_irq_change() const {
  // Counts 0xFFFE and 0xFFFF both stand at the top after the next clock. From 0xFFF0, enabled with
  // the line low, 14 clocks are harmless and the 15th raises it. Once high, the stopped counter
  // holds the line until a write.
  const bool next = enabled && counter >= 0xFFFE;
  if (next != irq_line) return 0;
  if (next || !enabled) return kIrqNeverChanges;
  return 0xFFFEu - counter;
}

// ---- Kaiser303 ----

Kaiser303::Kaiser303(Cartridge cart, std::uint64_t ticks) : KaiserIrqBoard(std::move(cart), ticks) {
  // Banks 4 and 5 stay at $C000-$FFFF; the bank register moves only the 16 KiB at $8000.
  b.set_prg_banks8({0, 1, 4, 5});
  chr_identity(b);
}

std::optional<std::uint16_t> Kaiser303::cpu_read(std::uint16_t addr, Time) {
  if (addr == 0x4030) {
    // Only bit 0 is driven; reading it acknowledges the interrupt.
    const std::uint16_t v = 0xFE00 | (irq_line ? 1 : 0);
    // The value is built before the line drops, so the program sees the 1 once and the next read
    // returns 0 unless the timer fired again.
    irq_line = false;
    return v;
  }
  return b.cpu_read(addr);
}

void Kaiser303::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  switch (addr >> 8) {
    case 0x4A:
      // Switching takes two writes: this one latches a bank from the address lines, and a write to
      // $51xx puts it in place. Address $4A48 has bit 6 set and bits 2-3 equal to 2, so it latches
      // 4 | 2 = 6.
      latched = (((addr >> 6) & 1) << 2) | ((addr >> 2) & 3);
      return;
    case 0x51:
      b.set_prg_bank(0, 16, latched);
      return;
    default:
      break;
  }
  switch (addr) {
    case 0x4020:
      reload = static_cast<std::uint16_t>((reload & 0xFF00) | v);
      break;
    case 0x4021:
      reload = static_cast<std::uint16_t>((reload & 0x00FF) | (v << 8));
      break;
    case 0x4022:
      // Bit 1 loads the counter and starts it, and bit 0 makes it repeat. Starting does not lower
      // a raised line; stopping does.
      timer_repeat = v & 1;
      timer_enabled = v & 2;
      if (timer_enabled)
        counter = reload;
      else
        irq_line = false;
      break;
    case 0x4025:
      b.mirroring = horizontal_if(v & 0x08);
      break;
    default:
      b.cpu_write(addr, v);
      break;
  }
}

void Kaiser303::cpu_clock(Time) {
  if (!timer_enabled) return;
  // The reload value counts down to 0 and one more clock fires, so the period is reload + 1: a
  // reload of 3 raises the line on the fourth clock. Without repeat, the timer turns itself off
  // here.
  if (counter != 0) {
    --counter;
  } else {
    irq_line = true;
    counter = reload;
    timer_enabled = timer_repeat;
  }
}

// The clock that finds the counter at 0 raises the line; only a read of
// $4030 or a write lowers it.
std::uint64_t Kaiser303::clocks_before_irq_change() const {
  if (!timer_enabled || irq_line) return kIrqNeverChanges;
  return counter;
}

// Its reads of $6000-$FFFF are the core's.
void Kaiser303::direct_read_windows(std::span<CpuReadWindow, 5> windows) const { b.cpu_read_windows(windows); }

// ---- Board526 ----

Board526::Board526(Cartridge cart, std::uint64_t ticks) : KaiserIrqBoard(std::move(cart), ticks) {
  // This only sets the power-on bank at $E000; register 11 can replace it.
  b.set_prg_last(3, 8);
}

void Board526::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, v);
    return;
  }
  const unsigned r = addr & 0x0F;
  if (r < 8) {
    b.set_chr_bank(r, 1, v);
  } else if (r < 12) {
    b.set_prg_bank(r - 8, 8, v);
  } else if (r == 13 || r == 15) {
    // Registers 13 and 15 do the same: they restart the count and acknowledge. Registers 12 and 14
    // do nothing.
    counter = 0;
    irq_line = false;
  }
}

void Board526::cpu_clock(Time) {
  // There is no enable bit. Unless a program clears the count within 4096 clocks the line rises,
  // stays high for 4096 clocks and falls again.
  counter = (counter + 1) & 0x1FFF;
  irq_line = counter & 0x1000;
}

std::uint64_t Board526::clocks_before_irq_change() const { return clocks_before_bit12_turns(counter, irq_line); }

// ---- DokiDoki103 ----

DokiDoki103::DokiDoki103(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  b.set_prg_banks8({12, 13, 14, 15});
  chr_identity(b);
  // This has to follow the bank setup, because the copied ROM bytes are read through the banks
  // just placed.
  refill_copies();
}

Status DokiDoki103::validate() const {
  if (Status s = ram_of(low_ram, 8192); !s) return s;
  if (Status s = ram_of(high_ram, 8192); !s) return s;
  return b.validate();
}

std::optional<std::uint16_t> DokiDoki103::answer(std::uint16_t addr, bool rom_mode) const {
  if (addr >= 0x6000 && addr < 0x8000) return rom_mode ? rom6000(b, bank6000, addr) : low_ram[addr & 0x1FFF];
  // These 8 KiB of RAM run from $B800 to $D7FF and so straddle the $A000 and $C000 windows. One
  // pointer per window cannot describe that mix of RAM and ROM, hence the copies.
  if (addr >= 0xB800 && addr < 0xD800 && !rom_mode) return high_ram[addr - 0xB800];
  return b.cpu_read(addr);
}

void DokiDoki103::refill_copies() {
  // The copies are built as RAM mode sees memory, whatever the mode is now, so switching modes
  // needs no refill.
  ram_mode_.fill([this](std::uint16_t a) { return answer(a, false); });
}

void DokiDoki103::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  // Window 0 follows the mode directly: the chosen ROM bank or the low RAM. The copies are offered
  // only in RAM mode, as in ROM mode the core's own windows are already right.
  windows[0] = rom_only ? prg_window(b, bank6000 * 8192) : CpuReadWindow{low_ram.data(), 0x1FFF};
  if (!rom_only) ram_mode_.offer(windows);
}

void DokiDoki103::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  // The RAM takes writes in ROM mode too.
  if (addr >= 0x6000 && addr < 0x8000) low_ram[addr & 0x1FFF] = v;
  if (addr >= 0xB800 && addr < 0xD800) {
    high_ram[addr - 0xB800] = v;
    // The written byte is copied again even in ROM mode; otherwise a later switch to RAM mode
    // would show the old value.
    ram_mode_.fill(addr, addr, [this](std::uint16_t a) { return answer(a, false); });
  }
  switch (addr & 0xF000) {
    case 0x8000:
      bank6000 = v & 0x0F;
      break;
    case 0xE000:
      b.mirroring = horizontal_if(v & 0x08);
      break;
    case 0xF000:
      rom_only = v & 0x10;
      break;
    default:
      break;
  }
}

// ---- Lh15 ----

Lh15::Lh15(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  b.set_prg_banks8({8, 9, 10, 11});
  chr_identity(b);
}

std::optional<std::uint16_t> Lh15::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x6000 && addr < 0x8000) return rom6000(b, bank6000, addr);
  return b.cpu_read(addr);
}

void Lh15::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  // Any address in $4000-$5FFF with bit 8 set is the register, such as $4120. It moves only the
  // bank at $6000, since the four above are fixed.
  if ((addr & 0xE100) == 0x4100) bank6000 = v & 7;
}

void Lh15::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  windows_with_rom6000(b, bank6000 * 8192, windows);
}

// ---- Whirlwind125 ----

Whirlwind125::Whirlwind125(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  b.set_prg_banks8({12, 13, 0, 15});
  chr_identity(b);
}

Status Whirlwind125::validate() const {
  if (Status s = ram_of(ram, 8192); !s) return s;
  return b.validate();
}

std::optional<std::uint16_t> Whirlwind125::cpu_read(std::uint16_t addr, Time) {
  // RAM covers this window completely, so the bank 0 the constructor put at $C000 is never read
  // through here.
  if (addr >= 0xC000 && addr < 0xE000) return ram[addr & 0x1FFF];
  if (addr >= 0x6000 && addr < 0x8000) return rom6000(b, bank6000, addr);
  return b.cpu_read(addr);
}

void Whirlwind125::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr >= 0x6000 && addr < 0x8000) bank6000 = v & 0x0F;
  if (addr >= 0xC000 && addr < 0xE000) ram[addr & 0x1FFF] = v;
}

void Whirlwind125::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  windows_with_rom6000(b, bank6000 * 8192, windows);
  // This replaces what the core reported for $C000, which would be PRG bank 0 rather than the RAM.
  windows[3] = {ram.data(), 0x1FFF};
}

// ---- Ks7057 ----

Ks7057::Ks7057(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  b.set_prg_banks8({0, 13, 14, 15});
  chr_identity(b);
  refill(0x6000, 0x9FFF);
}

std::optional<std::uint16_t> Ks7057::answer(std::uint16_t addr) const {
  if (addr >= 0x6000 && addr < 0xA000) {
    // The page index comes from address bits 11 and up: $6000-$7FFF use entries 4 to 7 and
    // $8000-$9FFF entries 0 to 3. $6800 gives 13 & 7 = 5 and $9800 gives 19 & 3 = 3.
    const unsigned k = addr < 0x8000 ? (addr >> 11) & 7 : (addr >> 11) & 3;
    return b.prg_at(std::uint64_t{small[k]} * 2048 + (addr & 0x7FF));
  }
  return b.cpu_read(addr);
}

void Ks7057::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  const unsigned c = (addr >> 12) & 0xF;
  if (c >= 0xB && c <= 0xE) {
    // The address range and bit 1 pick the entry, and bit 0 picks its high or low nibble. $C003
    // gives k = 2 * 1 + 1 = 3 with the high nibble, so writing 0x0A turns 0x34 into 0xA4.
    const unsigned k = 2 * (c - 0xB) + ((addr >> 1) & 1);
    std::uint8_t& s = small[k];
    if (addr & 1)
      s = static_cast<std::uint8_t>((s & 0x0F) | ((v & 0x0F) << 4));
    else
      s = static_cast<std::uint8_t>((s & 0xF0) | (v & 0x0F));
    // Banks 0-3 show at $8000-$9FFF, banks 4-7 at $6000-$7FFF.
    const auto first = static_cast<std::uint16_t>((k < 4 ? 0x8000 : 0x6000 - 4 * 0x800) + k * 0x800);
    // The entry has to be updated before its 2 KiB are copied again, because the copy reads
    // through it. Entry 5 refills $6800-$6FFF and entry 2 refills $9000-$97FF.
    refill(first, static_cast<std::uint16_t>(first + 0x7FF));
  } else if (c == 0x8 || c == 0x9) {
    b.mirroring = vertical_if(v & 1);
  }
}

void Ks7057::refill(std::uint16_t first, std::uint16_t last) {
  copies_.fill(first, last, [this](std::uint16_t a) { return answer(a); });
}

void Ks7057::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  copies_.offer(windows);
}

// ---- Board09034A ----

Board09034A::Board09034A(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  b.map_identity();
}

std::optional<std::uint16_t> Board09034A::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x4042 && addr <= 0x4055) return std::uint16_t{0xFF};
  if (addr >= 0x6000 && addr < 0x8000) return rom6000(b, bank6000, addr);
  return b.cpu_read(addr);
}

void Board09034A::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  // Only banks 4 and 5 can appear at $6000, which are PRG offsets 0x8000 and 0xA000.
  if (addr == 0x4027) bank6000 = (v & 1) | 4;
}

void Board09034A::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  windows_with_rom6000(b, bank6000 * 8192, windows);
}

// ---- Board305 ----

Board305::Board305(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  chr_identity(b);
  b.mirroring = Mirroring::Vertical;
  refill(0x6000, 0xFFFF);
}

std::optional<std::uint16_t> Board305::answer(std::uint16_t addr) const {
  // The 2 KiB pages of the 32 KiB at $8000 appear in reverse order.
  if (addr >= 0x8000) return b.prg_at((addr & 0x7FFF) ^ 0x7800);
  // Each 2 KiB piece has its own bank: with entry 1 holding 3, a read of $6900 gives PRG offset 3
  // * 0x800 + 0x100 = 0x1900.
  if (addr >= 0x6000) return b.prg_at(banks2k[(addr >> 11) & 3] * 2048 + (addr & 0x7FF));
  return std::nullopt;
}

void Board305::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr >= 0x8000 && addr < 0xA000) {
    // The register at $8000-$9FFF mirrors the layout it controls, 0x2000 lower: a write to $9000
    // sets entry 2, the piece at $7000, and only that piece is copied again.
    const unsigned k = (addr >> 11) & 3;
    banks2k[k] = v;
    const auto first = static_cast<std::uint16_t>(0x6000 + k * 0x800);
    refill(first, static_cast<std::uint16_t>(first + 0x7FF));
  }
}

void Board305::refill(std::uint16_t first, std::uint16_t last) {
  copies_.fill(first, last, [this](std::uint16_t a) { return answer(a); });
}

// The core's windows are not asked for, since this board's reads never go through the core's
// banks.
void Board305::direct_read_windows(std::span<CpuReadWindow, 5> windows) const { copies_.offer(windows); }

// ---- Kaiser306 ----

Kaiser306::Kaiser306(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  b.set_prg_banks8({12, 13, 14, 15});
  chr_identity(b);
  b.mirroring = Mirroring::Vertical;
}

std::optional<std::uint16_t> Kaiser306::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x6000 && addr < 0x8000) return rom6000(b, bank6000, addr);
  return b.cpu_read(addr);
}

void Kaiser306::cpu_write(std::uint16_t addr, std::uint8_t, Time) {
  // The bank comes from the address lines alone.
  if ((addr & 0xD903) != 0xD903) return;
  // With address bit 6 set, bits 4 and 5 give the upper part of the bank; otherwise it is 2. $D957
  // gives 1 * 4 + 1 = 5 and $D90B gives 2 * 4 + 2 = 10. An upper part of 3 is capped to 11, as
  // banks 12 to 15 are the fixed ones above.
  const unsigned hi = (addr & 0x40) ? (addr >> 4) & 3 : 2;
  bank6000 = std::min(hi * 4 + ((addr >> 2) & 3), 11u);
}

void Kaiser306::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  windows_with_rom6000(b, bank6000 * 8192, windows);
}

// ---- Kaiser307 ----

Kaiser307::Kaiser307(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  b.set_prg_bank(3, 8, 15);
  chr_identity(b);
  refill(0x6000, 0xBFFF);
}

Status Kaiser307::validate() const {
  if (Status s = ram_of(ram, 8192); !s) return s;
  if (Status s = select_of(select); !s) return s;
  if (Status s = pages_of(pages); !s) return s;
  return b.validate();
}

std::optional<std::uint16_t> Kaiser307::answer(std::uint16_t addr) const {
  switch (addr & 0xF000) {
    case 0x6000:
      // The 8 KiB of RAM are split: $6000-$6FFF is the lower half, and the wider mask at
      // $B000-$BFFF lands on offsets 0x1000 to 0x1FFF, so the two never overlap.
      return ram[addr & 0x0FFF];
    case 0x7000:
      return b.prg_at(0xF000 + (addr & 0x0FFF));
    case 0xA000:
      return b.prg_at(0x1C000 + (addr & 0x0FFF));
    case 0xB000:
      return ram[addr & 0x1FFF];
    default:
      return b.cpu_read(addr);
  }
}

void Kaiser307::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  switch (addr & 0xF000) {
    case 0x6000:
      ram[addr & 0x0FFF] = v;
      // Reads may be served from the copies, so the one byte that changed is copied again right
      // after the RAM is written.
      refill(addr, addr);
      return;
    case 0xB000:
      ram[addr & 0x1FFF] = v;
      refill(addr, addr);
      return;
    case 0x8000:
    case 0x9000:
      break;
    default:
      return;
  }
  // Even addresses in $8000-$9FFF choose a register and odd ones write it. Selections 6 and 7 set
  // the PRG banks at $8000 and $C000, 2 to 5 a nametable page, and 0 and 1 nothing.
  if (!(addr & 1)) {
    select = v & 7;
    return;
  }
  // The selections do not follow page order: selection 3 sets entry 2 and selection 4 sets entry
  // 1.
  static constexpr std::uint8_t kQuarter[4] = {0, 2, 1, 3};
  if (select == 6)
    b.set_prg_bank(0, 8, v);
  else if (select == 7)
    b.set_prg_bank(2, 8, v);
  else if (select >= 2 && select <= 5)
    pages[kQuarter[select - 2]] = v & 1;
}

// The ROM pieces in the copies are fixed: only the RAM's bytes change them.
void Kaiser307::refill(std::uint16_t first, std::uint16_t last) {
  copies_.fill(first, last, [this](std::uint16_t a) { return answer(a); });
}

void Kaiser307::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  copies_.offer(windows);
}

// ---- Board309 ----

Board309::Board309(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.set_prg_banks8({0, 13, 14, 15});
  chr_identity(b);
}

// The bank register is $8000-$9FFF and mirroring is $E000-$FFFF; whatever falls outside both,
// including $A000-$DFFF, is passed to the core.
void Board309::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr >= 0x8000 && addr < 0xA000)
    b.set_prg_bank(0, 8, v & 0x0F);
  else if (addr >= 0xE000)
    b.mirroring = horizontal_if(v & 0x08);
  else
    b.cpu_write(addr, v);
}

// ---- Board312 ----

Board312::Board312(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  b.set_prg_banks8({0, 1, 14, 15});
  chr_identity(b);
}

// The bank register sits at $6000-$7FFF, where the RAM is turned off. Writing 5 selects 16 KiB
// bank 5, the 8 KiB banks 10 and 11; $C000 upwards stays fixed.
void Board312::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr >= 0x8000)
    b.mirroring = horizontal_if(v & 1);
  else if (addr >= 0x6000)
    b.set_prg_bank(0, 16, v & 7);
}

// ---- Board326 ----

Board326::Board326(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.set_prg_last(3, 8);
}

Status Board326::validate() const {
  if (Status s = pages_of(pages); !s) return s;
  return b.validate();
}

void Board326::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, v);
    return;
  }
  // Address bit 4 separates the registers: set, the low four bits choose a CHR bank (0-7) or a
  // nametable page (8-11); clear, bits 13 and 14 choose a PRG window, so $A000 sets window 1. A
  // PRG write at $E000 or above is ignored, which keeps the last bank there.
  if (addr & 0x10) {
    const unsigned r = addr & 0x0F;
    if (r < 8)
      b.set_chr_bank(r & 7, 1, v);
    else if (r < 12)
      pages[r & 3] = v & 1;
  } else if (addr < 0xE000) {
    b.set_prg_bank((addr >> 13) & 3, 8, v);
  }
}

// ---- Board346 ----

Board346::Board346(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.set_prg_bank(0, 32, 1);
  chr_identity(b);
}

// Two exact addresses swap the whole 32 KiB, and the data byte plays no part.
void Board346::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr == 0xEE36)
    b.set_prg_bank(0, 32, 1);
  else if (addr == 0xE0A0)
    b.set_prg_bank(0, 32, 0);
  else
    b.cpu_write(addr, v);
}

// ---- Board521 ----

Board521::Board521(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  // The zeros for $C000 and $E000 are never read: reads there use `last` instead.
  b.set_prg_banks8({0, 1, 0, 0});
  chr_identity(b);
  // For less than 16 KiB of PRG this goes negative, and the signed read counts back from the end.
  // With 8 KiB it is -0x2000, so $C000 and $E000 both show the PRG from byte 0.
  last = static_cast<std::int64_t>(b.prg.size()) - 0x4000;
}

Status Board521::validate() const {
  const auto n = static_cast<std::int64_t>(b.prg.size());
  // Reads check the PRG bounds themselves; the range keeps the sum exact.
  if (last < -std::max<std::int64_t>(n, 0x4000) || last >= std::max<std::int64_t>(n, 1))
    return Error{"a state with a fixed PRG bank outside PRG memory"};
  return b.validate();
}

std::optional<std::uint16_t> Board521::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0xC000) return rom_signed(b, last + (addr & 0x3FFF));
  return b.cpu_read(addr);
}

void Board521::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if ((addr & 0xF030) == 0x5020)
    b.set_prg_bank(0, 16, v & 0x0F);
  else
    b.cpu_write(addr, v);
}

void Board521::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  // The two halves are worked out separately because they may lie on different sides of the PRG's
  // start, as with an 8 KiB PRG, where one begins at -0x2000 and the other at 0.
  windows[3] = signed_prg_window(b, last);
  windows[4] = signed_prg_window(b, last + 0x2000);
}

// ---- Kaiser522 ----

Kaiser522::Kaiser522(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  b.set_prg_last(3, 8);
  chr_identity(b);
  // A PRG of one bank makes this -1, which the signed read turns into that same bank. The lower
  // limit in validation allows for this.
  second_last = b.prg_banks(8) - 2;
}

Status Kaiser522::validate() const {
  if (Status s = ram_of(ram, 8192); !s) return s;
  if (Status s = select_of(select); !s) return s;
  const auto n = b.prg_banks(8);
  if (second_last < -std::max<std::int64_t>(n, 2) || second_last >= std::max<std::int64_t>(n, 1))
    return Error{"a state with a PRG bank at $6000 outside PRG memory"};
  return b.validate();
}

std::optional<std::uint16_t> Kaiser522::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0xC000 && addr < 0xE000) return ram[addr & 0x1FFF];
  if (addr >= 0x6000 && addr < 0x8000) return rom_signed(b, second_last * 8192 + (addr & 0x1FFF));
  return b.cpu_read(addr);
}

// Writes at $8000-$9FFF come in pairs: an even address selects, an odd one supplies the bank. Only
// selections 6 and 7 act, on $8000 and $A000.
void Kaiser522::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr >= 0xC000 && addr < 0xE000) {
    ram[addr & 0x1FFF] = v;
  } else if (addr >= 0x8000 && addr < 0xA000) {
    if (!(addr & 1))
      select = v & 7;
    else if (select == 6)
      b.set_prg_bank(0, 8, v);
    else if (select == 7)
      b.set_prg_bank(1, 8, v);
  }
}

void Kaiser522::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  // The same signed offset that reads use, so a bank number below zero gives the same bytes here.
  windows[0] = signed_prg_window(b, second_last * 8192);
  windows[3] = {ram.data(), 0x1FFF};
}

// ---- Board525 ----

Board525::Board525(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.set_prg_last(2, 16);
}

// The PRG bank is in data bits 1 to 3, so 0x0B selects 16 KiB bank 5, while $C000 keeps the last
// one. The eight CHR registers answer only at exactly $B000-$B007.
void Board525::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr >= 0x8000 && addr < 0x9000)
    b.set_prg_bank(0, 16, (v >> 1) & 7);
  else if (addr >= 0x9000 && addr < 0xA000)
    b.mirroring = horizontal_if(v & 1);
  else if (addr >= 0xB000 && addr <= 0xB007)
    b.set_chr_bank(addr & 7, 1, v);
  else
    b.cpu_write(addr, v);
}

// ---- factory ----

namespace kaiser {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  // The record is returned with its contents not yet moved, so the caller can offer it to another
  // factory.
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 40:
      return build_board<Ntdec2722>(std::move(cart), ticks);
    case 42:
      return build_board<Kaiser42>(std::move(cart), ticks);
    case 43:
      return build_board<TonyI43>(std::move(cart), ticks);
    case 50:
      return build_board<N32Mapper50>(std::move(cart), ticks);
    // Both numbers build one class, whose constructor reads the mapper number from the cartridge
    // to choose between them.
    case 56:
    case 142:
      return build_board<Ks7032>(std::move(cart), ticks);
    case 103:
      return build_board<DokiDoki103>(std::move(cart), ticks);
    case 106:
      return build_board<Smb3Bootleg106>(std::move(cart), ticks);
    case 120:
      return build_board<Lh15>(std::move(cart), ticks);
    case 125:
      return build_board<Whirlwind125>(std::move(cart), ticks);
    case 302:
      return build_board<Ks7057>(std::move(cart), ticks);
    case 303:
      return build_board<Kaiser303>(std::move(cart), ticks);
    case 304:
      return build_board<Board09034A>(std::move(cart), ticks);
    case 305:
      return build_board<Board305>(std::move(cart), ticks);
    case 306:
      return build_board<Kaiser306>(std::move(cart), ticks);
    case 307:
      return build_board<Kaiser307>(std::move(cart), ticks);
    case 309:
      return build_board<Board309>(std::move(cart), ticks);
    case 312:
      return build_board<Board312>(std::move(cart), ticks);
    case 326:
      return build_board<Board326>(std::move(cart), ticks);
    case 346:
      return build_board<Board346>(std::move(cart), ticks);
    case 521:
      return build_board<Board521>(std::move(cart), ticks);
    case 522:
      return build_board<Kaiser522>(std::move(cart), ticks);
    case 525:
      return build_board<Board525>(std::move(cart), ticks);
    case 526:
      return build_board<Board526>(std::move(cart), ticks);
    default:
      return cart;
  }
}

}  // namespace kaiser

}  // namespace tessaron
