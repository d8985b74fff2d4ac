/*
 * Emulates several cartridge boards that turn CPU writes into PRG and CHR bank choices held in the
 * shared core `b`. Each constructor sets the power-on banks and cpu_write decodes the registers;
 * later reads go through `b`, except where an EEPROM line, a microphone port or an empty slot
 * takes its place. Registers that act together are stored first and then applied by a sync method,
 * which has to run after each change. The validate methods refuse loaded register values that the
 * code itself never sets. make_board picks the class by mapper number.
 */
#include "cartridge/bandai.hpp"

#include <algorithm>
#include <cstring>

namespace tessaron {

namespace {

BandaiKind kind_of(std::uint16_t mapper) {
  switch (mapper) {
    case 153:
      return BandaiKind::Mapper153;
    case 157:
      return BandaiKind::Mapper157;
    case 159:
      return BandaiKind::Mapper159;
    default:
      return BandaiKind::Mapper16;
  }
}

}  // namespace

// ---- FCG / LZ93D50 ----

BandaiFcg::BandaiFcg(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  const CartridgeInfo& info = b.cartridge.info;
  kind = kind_of(info.mapper);
  const bool m16 = kind == BandaiKind::Mapper16;
  lz93d50 = !m16 || info.submapper == 5;
  // On mapper 16, submapper 4 has its registers only at $6000-$7FFF, submapper 5 only at
  // $8000-$FFFF, and the others in both ranges. The other three kinds use the high range alone.
  ports_low = m16 && info.submapper != 5;
  ports_high = !(m16 && info.submapper == 4);
  switch (kind) {
    case BandaiKind::Mapper16:
      if (info.submapper == 0 || info.prg_nvram == 256) eeproms.push_back(Eeprom::x24c02_chip());
      break;
    case BandaiKind::Mapper157:
      // The order matters: cpu_write gives the chip at index 1 its own clock, and the battery
      // image joins the chips in this order.
      eeproms.push_back(Eeprom::x24c02_chip());
      if (info.prg_nvram == 128) eeproms.push_back(Eeprom::x24c01_chip());
      break;
    case BandaiKind::Mapper159:
      eeproms.push_back(Eeprom::x24c01_chip());
      break;
    default:
      break;
  }
  // Only mapper 153 can switch this on later, through bit 5 of register 13.
  b.prg_ram_enabled = false;
  if (kind == BandaiKind::Mapper153) {
    sync_153();
  } else {
    // The chip fixes $C000-$FFFF on the last whole 16 KiB bank.
    b.set_prg_bank_signed(2, 16, b.prg_banks(16) - 1);
  }
  // Registers 0-7 bank no CHR on these two kinds, so the 8 KiB chosen here stays; the others start
  // with every window at offset 0.
  if (kind == BandaiKind::Mapper153 || kind == BandaiKind::Mapper157)
    b.set_chr_bank(0, 8, 0);
  else
    b.chr_offsets = {};
}

// Register writes mask the outer bank to one bit and the PRG bank to four, but a loaded state can
// hold anything, so the same limits are checked here.
Status BandaiFcg::validate() const {
  if (eeproms.size() > 2) return Error{"a state with more than two EEPROMs"};
  for (const Eeprom& e : eeproms)
    if (Status s = e.validate(); !s) return s;
  if (outer_bank > 1 || prg_bank > 15) return Error{"a state with a PRG bank register out of range"};
  return b.validate();
}

// The outer bank selects 256 KiB and prg_bank a 16 KiB bank inside it, while $C000-$FFFF shows the
// last 16 KiB of that outer bank. With outer_bank 1 and prg_bank 3 the windows start at 0x4C000,
// 0x4E000, 0x7C000 and 0x7E000 before wrapping.
void BandaiFcg::sync_153() {
  const std::uint64_t base = outer_bank << 18;
  const std::uint64_t at[4] = {base | (prg_bank << 14), (base | (prg_bank << 14)) + 0x2000, base + 0x3C000,
                               base + 0x3E000};
  for (unsigned w = 0; w < 4; ++w) b.prg_offsets[w] = b.wrap_prg(at[w]);
}

std::uint8_t BandaiFcg::data_line() const {
  // A line level is the low bit of its byte (a loaded state may hold any).
  std::uint8_t line = releasing ? 1 : sda & 1;
  // The line is shared, so one chip driving 0 pulls it low whatever the board or the other chip
  // puts out.
  for (const Eeprom& e : eeproms) line &= e.output & 1;
  return line;
}

// A raised line stays up until a write; a stopped counter raises none.
std::uint64_t BandaiFcg::clocks_before_irq_change() const {
  if (!counting || irq_line) return kIrqNeverChanges;
  return counter;
}

// $8000-$FFFF read as the core does, and so does mapper 153's PRG-RAM at
// $6000; on the others the EEPROM's data line answers there, which is no
// memory.
void BandaiFcg::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  if (kind != BandaiKind::Mapper153) windows[0] = {};
}

std::optional<std::uint16_t> BandaiFcg::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) return b.cpu_read(addr);
  if (addr < 0x6000) return std::nullopt;
  // The data line lands in bit 4: when it is high, mapper 157 returns 0xE710 and a mapper 16 or
  // 159 board with an EEPROM 0xEF10.
  switch (kind) {
    case BandaiKind::Mapper153:
      return b.cpu_read(addr);
    case BandaiKind::Mapper157:
      return static_cast<std::uint16_t>(0xE700 | (data_line() << 4));
    default:
      if (eeproms.empty()) return std::nullopt;
      return static_cast<std::uint16_t>(0xEF00 | (data_line() << 4));
  }
}

void BandaiFcg::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x6000) return;
  const bool high = addr >= 0x8000;
  if (kind == BandaiKind::Mapper153 && !high) {
    b.cpu_write(addr, value);
    return;
  }
  if (high ? !ports_high : !ports_low) return;
  // Only the low four address bits choose a register, so $800D and $801D both reach register 13.
  const unsigned r = addr & 0x0F;
  switch (r) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      if (kind == BandaiKind::Mapper16 || kind == BandaiKind::Mapper159) {
        b.set_chr_bank(r, 1, value);
      } else if (kind == BandaiKind::Mapper153) {
        // Any of registers 0-3 sets the same outer bank bit, so the last write wins; registers 4-7
        // do nothing on this kind.
        if (r < 4) {
          outer_bank = value & 1;
          sync_153();
        }
      } else if (r < 4 && eeproms.size() == 2) {
        // The second chip's clock is bit 3; it shares the data line.
        eeproms[1].write_pins((value >> 3) & 1, data_line());
      }
      break;
    case 8:
      if (kind == BandaiKind::Mapper153) {
        prg_bank = value & 0x0F;
        sync_153();
      } else {
        b.set_prg_bank(0, 16, value & 0x0F);
      }
      break;
    case 9: {
      b.mirroring = mirroring_of(value);
      break;
    }
    case 10:
      counting = value & 1;
      // Each write here acknowledges the interrupt, even one that stops the counter. With lz93d50
      // set it also reloads the counter from the latch.
      irq_line = false;
      if (lz93d50) counter = latch;
      break;
    case 11:
    case 12: {
      // Register 11 replaces the low byte and 12 the high byte: from 0x1234, writing 0x56 to 11
      // and then 0x78 to 12 gives 0x7856. With lz93d50 set this changes the latch alone, so a
      // running count is undisturbed until register 10 is written.
      std::uint16_t& target = lz93d50 ? latch : counter;
      target = r == 11 ? static_cast<std::uint16_t>((target & 0xFF00) | value)
                       : static_cast<std::uint16_t>((target & 0x00FF) | (value << 8));
      break;
    }
    case 13:
      if (kind == BandaiKind::Mapper153) {
        b.prg_ram_enabled = (value & 0x20) && !b.prg_ram.empty();
      } else if (lz93d50) {
        // Bit 7 releases the data line so that a chip can drive it, bit 6 is the data level and
        // bit 5 the clock: 0x60 drives both high.
        releasing = value & 0x80;
        sda = (value >> 6) & 1;
        scl = (value >> 5) & 1;
        // The outputs are sampled before any chip sees the new levels.
        const std::uint8_t line = data_line();
        for (std::size_t i = 0; i < eeproms.size(); ++i) {
          // The second chip is given its current clock level again, so this write can change only
          // its data input; its clock moves through registers 0-3.
          const bool own_clock = kind == BandaiKind::Mapper157 && i > 0;
          eeproms[i].write_pins(((own_clock ? eeproms[i].scl : scl) & 1) != 0, line != 0);
        }
      }
      break;
    default:  // 14, 15
      break;
  }
}

std::uint64_t BandaiFcg::battery_size() const {
  std::uint64_t n = 0;
  for (const Eeprom& e : eeproms) n += e.memory.size();
  return n;
}

// A single chip is viewed in place. Two chips are copied into battery_image_, which the next call
// rebuilds, so an earlier view must not be kept across calls.
std::optional<ByteView> BandaiFcg::battery_data() {
  if (kind == BandaiKind::Mapper153) return b.battery_data();
  if (eeproms.empty()) return std::nullopt;
  if (eeproms.size() == 1) return ByteView(eeproms[0].memory);
  battery_image_.clear();
  for (const Eeprom& e : eeproms) battery_image_.insert(battery_image_.end(), e.memory.begin(), e.memory.end());
  return ByteView(battery_image_);
}

void BandaiFcg::set_battery_ram(ByteView bytes) { load_battery(bytes); }

// The size must match exactly, otherwise nothing is changed and the result is false. Two chips are
// filled in the order battery_data joins them.
bool BandaiFcg::load_battery(ByteView bytes) {
  if (kind == BandaiKind::Mapper153) {
    if (!b.battery || b.prg_ram.empty() || bytes.size() != b.prg_ram.size()) return false;
    std::memcpy(b.prg_ram.data(), bytes.data(), bytes.size());
    return true;
  }
  if (eeproms.empty() || bytes.size() != battery_size()) return false;
  std::size_t at = 0;
  for (Eeprom& e : eeproms) {
    std::memcpy(e.memory.data(), bytes.data() + at, e.memory.size());
    at += e.memory.size();
  }
  return true;
}

// ---- mappers 70 and 152 ----

Bandai70::Bandai70(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  one_screen = b.cartridge.info.mapper == 152;
  b.set_prg_bank(0, 16, 0);
  b.set_prg_last(2, 16);
  b.set_chr_bank(0, 8, 0);
  if (one_screen) b.mirroring = Mirroring::OneScreen0;
}

void Bandai70::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  // The banks come from the value bus_conflict returns, not from the raw write. For 0xB5 both
  // mappers pick CHR bank 5; mapper 70 picks PRG bank 11, while mapper 152 picks PRG bank 3 and
  // uses bit 7 for the screen page.
  const std::uint8_t v = b.bus_conflict(addr, value);
  b.set_chr_bank(0, 8, v & 0x0F);
  if (one_screen) {
    b.set_prg_bank(0, 16, (v >> 4) & 7);
    b.mirroring = one_screen_page(v & 0x80);
  } else {
    b.set_prg_bank(0, 16, v >> 4);
  }
}

// ---- mapper 96 ----

OekaKids::OekaKids(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  // The board's CHR is 32 KiB of RAM, cleared here and replacing any CHR contents `b` held before.
  b.chr.assign(32768, 0);
  b.chr_writable = true;
  b.set_prg_bank(0, 32, 0);
  sync_chr();
}

Status OekaKids::validate() const {
  if (outer > 1 || inner > 3) return Error{"a state with a CHR-RAM page out of range"};
  return b.validate();
}

// Must run after every change of outer or inner. With outer 1 and inner 2, 4 KiB page 6 appears at
// $0000 and page 7 at $1000.
void OekaKids::sync_chr() {
  // 1 KiB units: the page at $0000 inside the half, then the half's last
  // 4 KiB at $1000.
  b.set_chr_bank(0, 4, inner + outer * 4);
  b.set_chr_bank(4, 4, outer * 4 + 3);
}

void OekaKids::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  const std::uint8_t v = b.bus_conflict(addr, value);
  outer = (v >> 2) & 1;
  b.set_prg_bank(0, 32, v & 3);
  sync_chr();
}

// The page is latched from address bits 8-9 only on entering $2000-$2FFF: arriving at $2345 sets
// inner to 3, and further addresses in that range leave it alone. An address outside the range
// arms the latch again.
void OekaKids::ppu_address(std::uint16_t addr, Time) {
  const bool here = ((addr >> 12) & 3) == 2;
  if (here && !in_nametables) {
    inner = (addr >> 8) & 3;
    sync_chr();
  }
  in_nametables = here;
}

// ---- mapper 188 ----

Karaoke::Karaoke(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  // The cartridge's own ROM is at most 128 KiB; an image shorter than one
  // 16 KiB bank still counts as one.
  internal_banks = std::max<std::uint64_t>(std::min<std::uint64_t>(b.prg.size(), 128 * 1024) / 16384, 1);
  // A 256 KiB image therefore has 8 internal banks, and the data after them belongs to the
  // expansion.
  has_expansion = b.prg.size() > 128 * 1024;
  b.set_prg_bank(0, 16, 0);
  b.set_prg_bank(2, 16, internal_banks - 1);
  b.set_chr_bank(0, 8, 0);
}

Status Karaoke::validate() const {
  // cpu_write takes a remainder by internal_banks, so zero would divide by zero.
  if (internal_banks == 0) return Error{"a state with no internal PRG bank"};
  return b.validate();
}

std::optional<std::uint16_t> Karaoke::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x6000 && addr < 0x8000) return std::uint16_t{0xF803};
  if (addr >= 0x8000 && addr < 0xC000 && from_expansion && !has_expansion) return std::nullopt;
  return b.cpu_read(addr);
}

// The microphone port at $6000 is no memory, nor is the expansion slot
// while it is chosen and empty.
void Karaoke::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.rom_windows(windows);
  if (from_expansion && !has_expansion) windows[1] = windows[2] = {};
}

void Karaoke::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) return;
  const std::uint8_t v = b.bus_conflict(addr, value);
  from_expansion = !(v & 0x10);
  // Expansion banks follow the internal ones. With 8 internal banks, 0x15 selects bank 5, and
  // 0x05, with bit 4 clear, selects 5 + 8 = 13.
  const std::uint64_t bank = (v & 0x0F) % internal_banks + (from_expansion ? internal_banks : 0);
  b.set_prg_bank(0, 16, bank);
  b.mirroring = horizontal_if(v & 0x20);
}

namespace bandai {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  // An unclaimed mapper gets its cartridge back, so this test has to come before the cartridge is
  // moved into a board.
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 70:
    case 152:
      return build_board<Bandai70>(std::move(cart), ticks);
    case 96:
      return build_board<OekaKids>(std::move(cart), ticks);
    case 188:
      return build_board<Karaoke>(std::move(cart), ticks);
    default:  // 16, 153, 157, 159
      return build_board<BandaiFcg>(std::move(cart), ticks);
  }
}

}  // namespace bandai

}  // namespace tessaron
