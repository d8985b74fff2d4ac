/*
 * Decodes CPU writes of simple cartridge boards into PRG, CHR and mirroring settings. The
 * constructors lay out the power-on banks, and later writes change that layout through the banking
 * core `b`, whose PRG slots are 8 KiB and CHR slots 1 KiB wide. Reads go to the core unless a
 * board overrides cpu_read. Such a board also overrides direct_read_windows, where window 0 stands
 * for $6000-$7FFF and windows 1 to 4 for the 8 KiB pieces from $8000. The two must agree, so an
 * address with a special answer needs a substituted or an empty window.
 */
#include "cartridge/chinese_latch.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace tessaron::chinese {

// ---- Board27 ----

Board27::Board27(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.set_prg_bank(0, 32, 0);
  b.set_chr_bank(0, 4, 0);
  b.set_chr_bank(4, 4, 0);
  b.mirroring = Mirroring::OneScreen0;
}

void Board27::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, v);
    return;
  }
  // Only a write to exactly $8000 looks at the data: $8001 with value 0 gives 1, while $8002 with
  // value 1 gives 0.
  const unsigned bit = addr == 0x8000 ? (v & 1) : (addr & 1);
  b.set_chr_bank(0, 4, bit);
  b.set_chr_bank(4, 4, bit);
  b.mirroring = one_screen_page(bit);
}

// ---- Board107 ----

Board107::Board107(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
}

void Board107::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, v);
    return;
  }
  // The two fields overlap: value 5 picks PRG bank 2 and CHR bank 5.
  b.set_prg_bank(0, 32, v >> 1);
  b.set_chr_bank(0, 8, v);
}

// ---- Board190 ----

Board190::Board190(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.set_prg_bank(0, 16, 0);
  b.set_prg_bank(2, 16, 0);
}

void Board190::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  // $8000-$9FFF reaches banks 0-7 and $C000-$DFFF banks 8-15, but both fill the same window at
  // $8000, so the later write wins.
  switch (addr & 0xE000) {
    case 0x6000:
      b.cpu_write(addr, v);
      break;
    case 0x8000:
      b.set_prg_bank(0, 16, v & 7);
      break;
    case 0xA000:
      b.set_chr_bank(2 * (addr & 3), 2, v);
      break;
    case 0xC000:
      b.set_prg_bank(0, 16, 8 + (v & 7));
      break;
    default:
      break;
  }
}

// ---- Board193 ----

Board193::Board193(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.prg_ram_enabled = false;
  b.set_prg_bank(0, 8, 0);
  b.set_prg_last(1, 24);
}

void Board193::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if ((addr & 0xE000) != 0x6000) return;
  // Only address bits 0-2 are decoded, so the registers repeat every 8 bytes up to $7FFF. CHR
  // values count in 1 KiB units and lose their low bits: $0C at $6000 becomes 4 KiB bank 3.
  switch (addr & 0x6007) {
    case 0x6000:
      b.set_chr_bank(0, 4, v >> 2);
      break;
    case 0x6001:
      b.set_chr_bank(4, 2, v >> 1);
      break;
    case 0x6002:
      b.set_chr_bank(6, 2, v >> 1);
      break;
    case 0x6003:
      b.set_prg_bank(0, 8, v & 0x0F);
      break;
    case 0x6004:
      b.mirroring = horizontal_if(v & 1);
      break;
    default:
      break;
  }
}

// ---- Board240 ----

Board240::Board240(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
}

void Board240::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  // Within $4000-$5FFF the latch answers when address bit 8 or bit 11 is set, so $4100 and $4800
  // hit it and $4000 goes to the core. Value $53 gives PRG bank 5 and CHR bank 3.
  if ((addr & 0xE100) == 0x4100 || (addr & 0xE800) == 0x4800) {
    b.set_prg_bank(0, 32, v >> 4);
    b.set_chr_bank(0, 8, v & 0x0F);
  } else {
    b.cpu_write(addr, v);
  }
}

// ---- Board244 ----

Board244::Board244(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
}

void Board244::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  // The data is ignored in both ranges. The offsets make each range start at bank 0: $8065 - 1
  // ends in binary 00, and $80A5 + 3 = $80A8 ends in 000. From there the bank goes up by one per
  // address and wraps.
  if (addr >= 0x8065 && addr <= 0x80A4) {
    b.set_prg_bank(0, 32, (addr - 1u) & 3);
  } else if (addr >= 0x80A5 && addr <= 0x80E4) {
    b.set_chr_bank(0, 8, (addr + 3u) & 7);
  } else if (addr < 0x8000) {
    b.cpu_write(addr, v);
  }
}

// ---- FdsConversion108 ----

FdsConversion108::FdsConversion108(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  const CartridgeInfo& info = b.cartridge.info;
  submapper = info.submapper;
  // With no submapper given, the CHR decides: up to 16 KiB of ROM means 4 and more means 2.
  // Without CHR-ROM, the header's mirroring separates 1 ('H') from 3.
  if (submapper == 0) {
    if (!b.cartridge.chr.empty())
      submapper = b.cartridge.chr.size() <= 16384 ? 4 : 2;
    else
      submapper = info.mirroring == 'H' ? 1 : 3;
  }
  b.prg_ram_enabled = false;
  b.set_prg_last(0, 32);
  b.set_chr_bank(0, 8, 0);
  // Starts on the last 8 KiB bank; submapper 4 has no register that moves it.
  bank6000 = b.prg_banks(8) - 1;
}

std::uint64_t FdsConversion108::rom6000(std::uint16_t addr) const {
  // The product is formed unsigned because bank6000 is a signed 64-bit field, and a large value
  // there would otherwise overflow.
  return b.wrap_prg_signed(static_cast<std::int64_t>(static_cast<std::uint64_t>(bank6000) * 8192 + (addr & 0x1FFF)));
}

std::optional<std::uint16_t> FdsConversion108::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) return b.cpu_read(addr);
  if (addr >= 0x6000) return b.prg_at(rom6000(addr));
  return std::nullopt;
}

// The $6000 bank is a window when its 8 KiB lie in order in the PRG.
void FdsConversion108::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  const std::uint64_t first = rom6000(0x6000);
  windows[0] = rom6000(0x7FFF) == first + 0x1FFF ? b.whole_prg_window(first) : CpuReadWindow{};
}

void FdsConversion108::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  // No case forwards to the core, so writes below $8000 are dropped. Submapper 2 uses one value
  // for both the $6000 bank and the CHR bank.
  switch (submapper) {
    case 1:
      if (addr >= 0xF000) bank6000 = v;
      break;
    case 2:
      if (addr >= 0xE000) {
        bank6000 = v;
        b.set_chr_bank(0, 8, v);
      }
      break;
    case 3:
      if (addr >= 0x8000) bank6000 = v;
      break;
    case 4:
      if (addr >= 0x8000) b.set_chr_bank(0, 8, v);
      break;
    default:
      break;
  }
}

// ---- Asder112 ----

Asder112::Asder112(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.mirroring = Mirroring::Vertical;
  b.set_prg_last(2, 16);
}

Status Asder112::validate() const {
  // cpu_write masks the selection to 0-7, and the CHR branch uses it directly as a slot number, so
  // a restored state has to keep the same range.
  if (select > 7) return Error{"a state with register selection " + std::to_string(select)};
  return b.validate();
}

void Asder112::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, v);
    return;
  }
  // Address bit 0 is part of the decode, so odd addresses do nothing.
  switch (addr & 0xE001) {
    case 0x8000:
      select = v & 7;
      break;
    case 0xA000:
      // Selections 0-1 are 8 KiB PRG slots, 2-3 the 2 KiB CHR slots 0 and 2, and 4-7 the 1 KiB CHR
      // slots of the same number. The 2 KiB banks are given in 1 KiB units: selection 3 with value
      // 9 puts bank 4 at slot 2.
      if (select < 2)
        b.set_prg_bank(select, 8, v);
      else if (select < 4)
        b.set_chr_bank(2 * (select - 2u), 2, v >> 1);
      else
        b.set_chr_bank(select, 1, v);
      break;
    case 0xE000:
      b.mirroring = horizontal_if(v & 1);
      break;
    default:
      break;
  }
}

// ---- Daou156 ----

Daou156::Daou156(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.mirroring = Mirroring::OneScreen0;
  b.set_prg_bank(0, 16, 0);
  b.set_prg_bank_signed(2, 16, b.prg_banks(16) - 1);
}

void Daou156::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr >= 0xC000 && addr <= 0xC00F) {
    // Address bit 3 chooses the upper four registers and bit 2 the half being written: $C009 sets
    // the low byte of register 5, $C00D its bit 8.
    const unsigned i = ((addr >> 3) & 1) * 4 + (addr & 3);
    std::uint16_t& r = chr_regs[i];
    if (addr & 4)
      r = static_cast<std::uint16_t>((r & 0xFF) | ((v & 1) << 8));
    else
      r = static_cast<std::uint16_t>((r & 0xFF00) | v);
    // The bank moves after either half, so between two writes it is made of one new and one old
    // half.
    b.set_chr_bank(i, 1, r);
  } else if (addr == 0xC010) {
    b.set_prg_bank(0, 16, v & 0x0F);
  } else if (addr == 0xC014) {
    static constexpr Mirroring kModes[4] = {Mirroring::Vertical, Mirroring::Horizontal, Mirroring::OneScreen0,
                                            Mirroring::OneScreen0};
    b.mirroring = kModes[v & 3];
  } else if (addr < 0x8000) {
    b.cpu_write(addr, v);
  }
}

// ---- Education178 ----

Education178::Education178(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  jncota = b.cartridge.info.mapper == 551;
  solder_pads = b.cartridge.info.submapper == 3;
  b.map_identity();
  b.prg_ram_offset = 0;
  if (!jncota) b.mirroring = Mirroring::Vertical;
}

void Education178::sync_banks() {
  const std::uint8_t r0 = regs[0], r1 = regs[1], r2 = regs[2], r3 = regs[3];
  // The outer and inner registers form a 16 KiB bank number: r2 = 2 and r1 = 5 give 21. The
  // layouts then show 32 KiB bank 10, banks 21 and 23, bank 21 twice, or banks 21 and 23; the last
  // follows r1 bit 0, so r1 = 4 gives 20 and 22.
  const std::uint64_t bank = std::uint64_t{r2} * 8 | (r1 & 7);
  switch ((r0 >> 1) & 3) {
    case 0:
      b.set_prg_bank(0, 32, bank >> 1);
      break;
    case 1:
      b.set_prg_bank(0, 16, bank);
      b.set_prg_bank(2, 16, std::uint64_t{r2} * 8 | 7);
      break;
    case 2:
      b.set_prg_bank(0, 16, bank);
      b.set_prg_bank(2, 16, bank);
      break;
    default:
      b.set_prg_bank(0, 16, bank);
      b.set_prg_bank(2, 16, std::uint64_t{r2} * 8 | 6 | (r1 & 1));
      break;
  }
  // Register 3 is a CHR bank on one board and a PRG-RAM page on the other, and only the latter
  // takes its mirroring from register 0.
  if (jncota) {
    b.prg_ram_offset = 0;
    b.set_chr_bank(0, 8, r3);
  } else {
    b.mirroring = horizontal_if(r0 & 1);
    place_ram8(b, r3);
  }
}

std::optional<std::uint16_t> Education178::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000 && pads_shown) return std::uint16_t{0};
  return b.cpu_read(addr);
}

void Education178::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  // The ROM windows must read 0 as cpu_read does; window 0 stays with the core, because the pads
  // do not cover $6000-$7FFF.
  if (pads_shown) std::fill(windows.begin() + 1, windows.end(), kZeroWindow);
}

void Education178::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr >= 0x4800 && addr < 0x5000) {
    regs[addr & 3] = v;
    sync_banks();
  } else if (addr >= 0x6000 && addr < 0x8000) {
    // The write both sets the pads from bit 0 and still reaches the core.
    if (solder_pads) pads_shown = v & 1;
    b.cpu_write(addr, v);
  }
}

// ---- Fengshenbang246 ----

Fengshenbang246::Fengshenbang246(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.prg_ram_enabled = false;
  b.set_prg_banks8({0, 0, 0, 63});
  ram.assign(2048, 0);
  // The registers must be set before refresh_top, which reads register 3 through vector_byte. $FF
  // masks to 63, matching the bank given to the core above.
  prg_regs = {0, 0, 0, 0xFF};
  refresh_top();
}

Status Fengshenbang246::validate() const {
  // RAM is indexed with an 11-bit mask and no further check, so any other size would allow access
  // out of bounds.
  if (ram.size() != 2048) return Error{"a state with board RAM of " + std::to_string(ram.size()) + " bytes"};
  return b.validate();
}

std::optional<std::uint16_t> Fengshenbang246::cpu_read(std::uint16_t addr, Time) {
  // The vector area reads a bank of its own, whatever $E000 shows.
  if ((addr & 0xFFE4) == 0xFFE4) return vector_byte(addr);
  if ((addr & 0xF800) == 0x6800) return ram[addr & 0x7FF];
  return b.cpu_read(addr);
}

void Fengshenbang246::refresh_top() {
  // Uses the core's current offset, so the bank must already be set. An empty top_ makes window 4
  // empty too.
  const CpuReadWindow rom = b.whole_prg_window(b.prg_offsets[3]);
  if (!rom.bytes) {
    top_.clear();
    return;
  }
  top_.assign(rom.bytes, rom.bytes + 0x2000);
  // The mask leaves address bits 0, 1, 3 and 4 free, so the special bytes are $FFE4-$FFE7,
  // $FFEC-$FFEF, $FFF4-$FFF7 and $FFFC-$FFFF. With register 3 at 5, these come from bank $15 and
  // the rest from bank 5.
  for (std::uint32_t addr = 0xFFE4; addr <= 0xFFFF; ++addr)
    if ((addr & 0xFFE4) == 0xFFE4) top_[addr & 0x1FFF] = static_cast<std::uint8_t>(*vector_byte(static_cast<std::uint16_t>(addr)));
}

// $6000-$7FFF is open bus but for the RAM at $6800, and so no window.
void Fengshenbang246::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.rom_windows(windows);
  windows[4] = top_.empty() ? CpuReadWindow{} : CpuReadWindow{top_.data(), 0x1FFF};
}

void Fengshenbang246::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if ((addr & 0xF800) == 0x6800) {
    ram[addr & 0x7FF] = v;
  } else if ((addr & 0xFFF8) == 0x6000) {
    const unsigned k = addr & 7;
    if (k < 4) {
      prg_regs[k] = v;
      b.set_prg_bank(k, 8, v & 0x3F);
      if (k == 3) refresh_top();
    } else {
      b.set_chr_bank(2 * (k - 4), 2, v);
    }
  } else {
    b.cpu_write(addr, v);
  }
}

std::optional<ByteView> Fengshenbang246::battery_data() {
  if (!b.battery) return std::nullopt;
  return ByteView(ram);
}

void Fengshenbang246::set_battery_ram(ByteView bytes) {
  // A wrong size is ignored silently, unlike in load_battery, which reports it and also requires a
  // battery.
  if (bytes.size() == ram.size() && !bytes.empty()) std::memcpy(ram.data(), bytes.data(), bytes.size());
}

bool Fengshenbang246::load_battery(ByteView bytes) {
  if (!b.battery || bytes.size() != ram.size()) return false;
  std::memcpy(ram.data(), bytes.data(), bytes.size());
  return true;
}

// ---- Rt01 ----

Rt01::Rt01(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) { b.map_identity(); }

std::optional<std::uint16_t> Rt01::cpu_read(std::uint16_t addr, Time) {
  // Address bits 12 and 13 are not decoded, so the port at $CE80-$CEFF repeats at $DE80, $EE80 and
  // $FE80.
  if ((addr & 0xCF80) == 0xCE80) {
    // Bits 0, 2, 3 and 5 feed bit 15. From $ACE1 the feedback is 0 and the next state $5670, read
    // as $F2; the OR leaves only bits 0, 2 and 3 able to change.
    const unsigned feedback = (lfsr ^ (lfsr >> 2) ^ (lfsr >> 3) ^ (lfsr >> 5)) & 1;
    lfsr = static_cast<std::uint16_t>((lfsr >> 1) | (feedback << 15));
    return static_cast<std::uint16_t>((lfsr & 0xFF) | 0xF2);
  }
  return b.cpu_read(addr);
}

void Rt01::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  windows[3] = windows[4] = {};
}

// ---- Noraebang515 ----

Noraebang515::Noraebang515(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  const std::uint64_t len = b.prg.size();
  // The internal ROM is the last 1 MiB: a 3 MiB image gives base 128, and one of 1 MiB or less
  // gives 0.
  internal_base = len >= (1u << 20) ? static_cast<std::int64_t>((len - (1u << 20)) / 16384) : 0;
  b.set_prg_bank_signed(0, 16, internal_base);
  b.set_prg_bank_signed(2, 16, b.prg_banks(16) - 1);
  b.prg_ram_enabled = false;
  b.set_chr_bank(0, 8, 0);
}

void Noraebang515::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if ((addr & 0xE00F) != 0x8000) return;
  // With base 128, value $85 selects bank 133 and value $05 bank 5.
  const std::int64_t base = (v & 0x80) ? internal_base : 0;
  b.set_prg_bank_signed(0, 16, static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + (v & 0x7F)));
}

}  // namespace tessaron::chinese
