/*
 * Turns CPU writes into PRG, CHR and mirroring layouts for a set of cartridge boards, each a thin
 * layer over the banking core `b`. A constructor lays out the power-on banks; from then on
 * cpu_write decodes the address and value, updates the board's latches and calls the core's bank
 * setters, through a sync() where several registers combine. Writes a board does not decode go to
 * the core or are dropped. A board that overrides cpu_read also overrides direct_read_windows, and
 * the two must agree. make_board picks the class from the mapper number.
 */
#include "cartridge/unlicensed.hpp"

#include <algorithm>
#include <cstring>

namespace tessaron {

// ---- mapper 11 ----

Board11::Board11(Cartridge cart, std::uint64_t ticks) : BusConflictBoard(Banked(std::move(cart), ticks), false) {
  bus_conflicts = b.cartridge.info.submapper == 2;
  b.map_identity();
}

void Board11::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  const std::uint8_t v = latched(addr, value);
  // The low two bits pick the PRG bank and the high nibble the CHR bank: a latched $21 gives PRG 1
  // and CHR 2.
  b.set_prg_bank(0, 32, v & 3);
  b.set_chr_bank(0, 8, (v >> 4) & 0x0F);
}

// ---- mapper 144 ----

Board144::Board144(Cartridge cart, std::uint64_t ticks) : BusConflictBoard(Banked(std::move(cart), ticks), false) {
  bus_conflicts = b.cartridge.info.submapper == 2;
  b.map_identity();
}

void Board144::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  // The CPU does not drive data bit 0 onto the latch: that bit comes from
  // the ROM alone.
  const std::uint8_t e = b.prg_byte(addr) & (value | 1);
  // With $11 in the ROM and $10 written, e is $11 & $11 = $11, so PRG bank 1 is chosen although
  // the CPU wrote bit 0 clear.
  b.set_prg_bank(0, 32, e & 3);
  b.set_chr_bank(0, 8, (e >> 4) & 0x0F);
}

// ---- mapper 38 ----

Board38::Board38(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  b.prg_ram_enabled = false;
}

void Board38::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  // Writes outside $7000-$7FFF are dropped without reaching the core. Inside, $0B gives PRG 3 and
  // CHR 2.
  if ((addr & 0xF000) != 0x7000) return;
  b.set_prg_bank(0, 32, value & 3);
  b.set_chr_bank(0, 8, (value >> 2) & 3);
}

// ---- mappers 79 and 113 ----

Board79::Board79(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  mapper113 = b.cartridge.info.mapper == 113;
  b.map_identity();
}

void Board79::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  // A15-A13 must be 010 and A8 set, so $4100, $4300 and $5F00 hit the latch while $4200 goes on to
  // the core.
  if ((addr & 0xE100) != 0x4100) {
    b.cpu_write(addr, value);
    return;
  }
  if (mapper113) {
    b.set_prg_bank(0, 32, (value >> 3) & 7);
    // Bit 6 is the top bit of the CHR bank, apart from the low three. For $CA that makes 8 + 2 =
    // CHR 10, with PRG 1 and, from bit 7, vertical mirroring.
    b.set_chr_bank(0, 8, ((value >> 6) & 1) * 8u + (value & 7));
    b.mirroring = vertical_if(value & 0x80);
  } else {
    b.set_prg_bank(0, 32, (value >> 3) & 1);
    b.set_chr_bank(0, 8, value & 7);
  }
}

// ---- mapper 216 ----

Board216::Board216(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
}

// The low byte of a result is data and the high byte marks the bits left to open bus. The $6000
// answer must match the window set up in direct_read_windows.
std::optional<std::uint16_t> Board216::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) return b.cpu_read(addr);
  if (addr >= 0x6000) return 0x00;
  if (addr >= 0x5000) return 0x80 | (0x7E << 8);  // bits 1-6 from open bus
  return std::nullopt;
}

void Board216::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  // Only the address counts: a write to $8005 selects PRG 1 and CHR 2, whatever the value.
  b.set_prg_bank(0, 32, addr & 1);
  b.set_chr_bank(0, 8, (addr >> 1) & 7);
}

// $6000-$7FFF reads 0 whatever is written there: one byte serves the window.
void Board216::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  // Static, because the window keeps a pointer to this byte after the call returns.
  static constexpr std::uint8_t kZero = 0;
  b.cpu_read_windows(windows);
  windows[0] = {&kZero, 0};
}

// ---- mapper 41 ----

Caltron41::Caltron41(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) { power_on(); }

// Shared by the constructor and reset, so a reset also clears both latches and brings back the
// power-on banks.
void Caltron41::power_on() {
  outer = 0;
  inner = 0;
  b.map_identity();
  b.mirroring = Mirroring::Vertical;
  b.prg_ram_enabled = false;
}

void Caltron41::reset(Time) { power_on(); }

void Caltron41::sync() {
  b.set_prg_bank(0, 32, outer & 7);
  b.mirroring = horizontal_if(outer & 0x20);
  // The outer bits choose a group of four CHR banks and inner one bank within it. A write to $602D
  // with inner at 2 gives PRG 5, horizontal mirroring and CHR 4 + 2 = 6.
  b.set_chr_bank(0, 8, ((outer >> 3) & 3) * 4u + (inner & 3));
}

void Caltron41::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if ((addr & 0xF800) == 0x6000) {
    // The register takes the address; the value is not looked at.
    outer = addr & 0x3F;
    sync();
  } else if (addr >= 0x8000 && (outer & 4)) {
    inner = b.bus_conflict(addr, value);
    sync();
  }
}

// ---- mapper 46 ----

RumbleStation46::RumbleStation46(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.map_identity();
  b.prg_ram_enabled = false;
}

void RumbleStation46::sync() {
  // Each outer value spans two PRG banks and eight CHR banks. Outer $21 with inner $31 gives PRG 2
  // + 1 = 3 and CHR 16 + 3 = 19.
  b.set_prg_bank(0, 32, ((outer & 0x0Fu) << 1) | (inner & 1));
  b.set_chr_bank(0, 8, (outer >> 4) * 8u + ((inner >> 4) & 7));
}

void RumbleStation46::reset(Time) {
  outer = 0;
  inner = 0;
  sync();
}

void RumbleStation46::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000)
    inner = value;
  else if (addr >= 0x6000)
    outer = value;
  else
    return;
  sync();
}

// ---- mappers 71 and 232 ----

Camerica::Camerica(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  const CartridgeInfo& info = b.cartridge.info;
  quattro = info.mapper == 232;
  aladdin = quattro && info.submapper == 1;
  b.set_prg_bank(0, 16, 0);
  // Window 2 is $C000. Bank 3 is the last of block 0, which is what cpu_write computes while outer
  // is still 0.
  b.set_prg_bank(2, 16, quattro ? 3 : b.last_prg_bank(16));
  b.set_chr_bank(0, 8, 0);
  if (!quattro && info.submapper == 1) b.mirroring = Mirroring::OneScreen0;
}

void Camerica::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  if (addr >= 0xC000) {
    inner = value & 0x0F;
  } else if (quattro) {
    // The two block bits sit in value bits 3 and 4, and aladdin exchanges them: $08 selects block
    // 2 there and block 1 otherwise.
    outer = aladdin ? static_cast<std::uint8_t>(((value >> 2) & 2) | ((value >> 4) & 1)) : (value >> 3) & 3;
  } else if ((addr & 0xF000) == 0x9000) {
    b.mirroring = one_screen_page(value & 0x10);
  }
  if (quattro) {
    // The upper window stays on the last bank of the block, not of the whole ROM: block 2 with
    // inner 5 gives banks 9 and 11.
    b.set_prg_bank(0, 16, outer * 4u + (inner & 3));
    b.set_prg_bank(2, 16, outer * 4u + 3);
  } else {
    b.set_prg_bank(0, 16, inner);
    b.set_prg_bank(2, 16, b.last_prg_bank(16));
  }
}

// ---- mapper 104 ----

Pegasus104::Pegasus104(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.set_prg_bank(0, 16, 0);
  b.set_prg_bank(2, 16, 15);
  b.set_chr_bank(0, 8, 0);
}

void Pegasus104::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  if (addr >= 0xC000)
    inner = value & 0x0F;
  else if ((outer & 8) == 0)  // a set bit 3 locks the outer bank
    outer = value & 0x0F;
  // The lock bit is masked off here. Block 2 with inner 5 gives bank 37 at $8000 and 47 at $C000.
  const std::uint64_t block = (outer & 7u) << 4;
  b.set_prg_bank(0, 16, block | inner);
  b.set_prg_bank(2, 16, block | 0x0F);
}

// ---- mapper 167 ----

Board167::Board167(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.set_prg_bank(0, 16, 0);
  // Banks 0 and 32 are what cpu_write would compute with all four registers at 0.
  b.set_prg_bank(2, 16, 32);
  b.set_chr_bank(0, 8, 0);
  b.mirroring = Mirroring::Vertical;
}

void Board167::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  // A14 and A13 number the register, so $8000, $A000, $C000 and $E000 reach 0 to 3.
  regs[(addr >> 13) & 3] = value;
  // Each bank depends on two registers at once, so any write recomputes it. With regs $10, 0, 3
  // and 1, bit 5 comes from the first pair and 3 ^ 1 = 2 from the second: d is 34.
  const std::uint64_t d = ((((regs[0] ^ regs[1]) >> 4) & 1u) << 5) | ((regs[2] ^ regs[3]) & 0x1Fu);
  std::uint64_t low, high;
  switch ((regs[1] >> 2) & 3) {
    case 0:
      low = d, high = 32;
      break;
    case 1:
      low = 31, high = d;
      break;
    default:
      // The two halves of the 32 KiB bank, exchanged.
      low = d | 1, high = d & ~std::uint64_t{1};
      break;
  }
  b.set_prg_bank(0, 16, low);
  b.set_prg_bank(2, 16, high);
  b.mirroring = horizontal_if(regs[0] & 1);
}

// ---- mapper 168 ----

Racermate::Racermate(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  // The board's CHR is replaced by zeroed RAM before the CHR banks are mapped onto it.
  b.chr.assign(65536, 0);
  b.chr_writable = true;
  b.set_prg_bank(0, 16, 0);
  b.set_prg_bank(2, 16, b.last_prg_bank(16));
  b.set_chr_bank(0, 4, 0);
  b.set_chr_bank(4, 4, 0);
}

void Racermate::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  if (addr < 0xC000) {
    b.set_prg_bank(0, 16, value >> 6);
    // Banks 8-15 start at $8000 or above in CHR-RAM, the part that hidden() cuts off. A value of
    // $8C maps PRG 2 and CHR 12, offset $C000.
    b.set_chr_bank(4, 4, value & 0x0F);
    return;
  }
  const bool h = (value & 4) != 0;
  if (h) {
    held = true;
    counter = 0;
    irq_line = false;
  } else if (held) {
    // Releasing a held counter also lifts the CHR-RAM protection.
    held = false;
    chr_protected = false;
  }
}

void Racermate::cpu_clock(Time) {
  if (held) return;
  counter = (counter + 1) & 0x7FF;
  irq_line = (counter & 0x400) != 0;
}

void Racermate::run_cycles(std::uint32_t n, SpanMix*) {
  // With n at 0 the line must stay as it is, since recomputing it would act like a clock. The sum
  // may wrap at 32 bits without harm, 2048 being a divisor of 2^32.
  if (held || n == 0) return;
  counter = static_cast<std::uint16_t>((counter + n) & 0x7FF);
  irq_line = (counter & 0x400) != 0;
}

// The next clock must give bit 10 the line's level, which then holds until
// the bit next turns.
std::uint64_t Racermate::clocks_before_irq_change() const {
  if (held) return kIrqNeverChanges;
  const unsigned next = (counter + 1u) & 0x7FF;
  if (((next & 0x400) != 0) != irq_line) return 0;
  // From counter 0 with the line low, next is 1 and the answer 1023: the clock after those reaches
  // $400 and raises the line.
  return 0x400 - (next & 0x3FF);
}

std::optional<std::uint8_t> Racermate::ppu_read(std::uint16_t addr, Time) {
  // Protection is tested on each access against the bank mapped there, so lifting it takes effect
  // without remapping.
  if (addr < 0x2000 && hidden(addr)) return std::nullopt;
  return b.ppu_read(addr);
}

void Racermate::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x2000 && hidden(addr)) return;
  b.ppu_write(addr, value);
}

std::optional<ByteView> Racermate::battery_data() {
  if (b.chr.size() <= 0x8000) return ByteView();
  return ByteView(b.chr.data() + 0x8000, b.chr.size() - 0x8000);
}

void Racermate::set_battery_ram(ByteView bytes) {
  // A wrong size is ignored silently here, whereas load_battery reports it by returning false.
  if (b.chr.size() > 0x8000 && bytes.size() == b.chr.size() - 0x8000)
    std::memcpy(b.chr.data() + 0x8000, bytes.data(), bytes.size());
}

bool Racermate::load_battery(ByteView bytes) {
  const std::size_t n = b.chr.size() > 0x8000 ? b.chr.size() - 0x8000 : 0;
  if (bytes.size() != n) return false;
  if (n) std::memcpy(b.chr.data() + 0x8000, bytes.data(), n);
  return true;
}

// ---- mapper 228 ----

Action52::Action52(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.map_identity();
  b.mirroring = Mirroring::Vertical;
  three_chips = b.cartridge.prg.size() == 1536 * 1024;
}

std::optional<std::uint16_t> Action52::cpu_read(std::uint16_t addr, Time) {
  // The flag must cut reads off, because chip 2's base of 64 is also where chip 3 is mapped on
  // such a board and its data would show through.
  if (addr >= 0x8000 && open_bus) return std::nullopt;
  return b.cpu_read(addr);
}

void Action52::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  // Window 0, $6000-$7FFF, is left alone; the four ROM windows are emptied so that reads fall back
  // to cpu_read.
  if (open_bus) std::fill(windows.begin() + 1, windows.end(), CpuReadWindow{});
}

void Action52::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  const unsigned chip = (addr >> 11) & 3;
  // A three-chip board has no chip 2; its third chip answers as chip 3.
  const std::uint64_t base = three_chips && chip == 3 ? 64 : chip * 32u;
  open_bus = three_chips && chip == 2;
  const std::uint64_t n = ((addr >> 6) & 0x1Fu) | base;
  // Bit 5 mirrors one 16 KiB bank in both halves; otherwise the lowest bit of n is dropped to form
  // a 32 KiB bank.
  if (addr & 0x20) {
    b.set_prg_bank(0, 16, n);
    b.set_prg_bank(2, 16, n);
  } else {
    b.set_prg_bank(0, 32, n >> 1);
  }
  b.set_chr_bank(0, 8, ((addr & 0x0Fu) << 2) | (value & 3));
  b.mirroring = horizontal_if(addr & 0x2000);
}

// ---- mapper 487 ----

Nina08::Nina08(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.map_identity();
  b.mirroring = Mirroring::Vertical;
}

void Nina08::sync() {
  const bool m = (outer & 0x40) != 0;
  // Bit 5 moves the base up by 16. With bit 6 set, the base is made even so that inner_prg can
  // supply its low bit and inner_chr can span eight banks. Outer $63 gives base 18; inner 1 and 5
  // then select PRG 19 and CHR 77.
  const std::uint64_t base = (outer & 0x20) ? (outer & (m ? 0x1Eu : 0x1Fu)) + 16 : outer & (m ? 0x0Eu : 0x0Fu);
  b.set_prg_bank(0, 32, base | (m ? (inner_prg & 1u) : 0u));
  b.set_chr_bank(0, 8, base * 4 + (inner_chr & (m ? 7u : 3u)));
  b.mirroring = horizontal_if(outer & 0x80);
}

void Nina08::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if ((addr & 0xE180) == 0x4100) {
    // Bit 5 of outer decides which address range sets the inner bits, and the other range is
    // ignored. The outer register itself always accepts writes, so the choice can be undone.
    if (outer & 0x20) return;
    inner_prg = (value >> 3) & 1;
    inner_chr = value & 7;
  } else if ((addr & 0xE180) == 0x4180) {
    outer = value;
  } else if (addr >= 0x8000) {
    if (!(outer & 0x20)) return;
    inner_prg = value & 1;
    inner_chr = (value >> 4) & 7;
  } else {
    b.cpu_write(addr, value);
    return;
  }
  sync();
}

// ---- factory ----

namespace unlicensed {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 11:
      return build_board<Board11>(std::move(cart), ticks);
    case 38:
      return build_board<Board38>(std::move(cart), ticks);
    case 41:
      return build_board<Caltron41>(std::move(cart), ticks);
    case 46:
      return build_board<RumbleStation46>(std::move(cart), ticks);
    case 71:
    case 232:
      return build_board<Camerica>(std::move(cart), ticks);
    case 79:
    case 113:
      return build_board<Board79>(std::move(cart), ticks);
    case 104:
      return build_board<Pegasus104>(std::move(cart), ticks);
    case 144:
      return build_board<Board144>(std::move(cart), ticks);
    case 167:
      return build_board<Board167>(std::move(cart), ticks);
    case 168:
      return build_board<Racermate>(std::move(cart), ticks);
    case 216:
      return build_board<Board216>(std::move(cart), ticks);
    case 228:
      return build_board<Action52>(std::move(cart), ticks);
    case 487:
      return build_board<Nina08>(std::move(cart), ticks);
    // Reached only if kMappers lists a number that has no case above.
    default:
      return cart;
  }
}

}  // namespace unlicensed

}  // namespace tessaron
