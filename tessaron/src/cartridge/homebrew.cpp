/*
 * Seven cartridge boards built on the shared `Banked` core, each turning CPU writes into bank
 * offsets, mirroring, flash contents or IRQ state that later CPU and PPU accesses use. A board
 * handles the addresses that are its own and, as a rule, passes the rest to the core. Where a
 * board offers direct read windows, they must give the same bytes as its `cpu_read()`, so ranges
 * whose reads have effects or special answers are left out. The `validate()` members refuse states
 * whose offsets the access paths would index without a check. The factory at the end picks the
 * board by mapper number.
 */
#include "cartridge/homebrew.hpp"

#include <cstring>
#include <string>

namespace tessaron {

namespace {

// The start of the CPU cycle `n` cycles after the one holding time t.
Time cycle_start_after(Time t, std::uint64_t ticks, Time n) {
  // The signed type lets the correction below work before time 0. With 12 ticks and n = 3, t = 30
  // lies in cycle 2 and gives 60, while t = -5 lies in cycle -1 and gives 24.
  const Time c = static_cast<Time>(ticks);
  Time q = t / c;
  if (t % c != 0 && t < 0) --q;  // floor division
  return (q + n) * c;
}

}  // namespace

// ---- mapper 28 ----

Action53::Action53(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  if (b.chr_writable && b.chr.size() < 32768) b.chr.assign(32768, 0);
  sync_banks();
}

// Derives both PRG halves, the CHR bank and the mirroring from `regs` alone, so it has to run
// after every register change.
void Action53::sync_banks() {
  const unsigned size = (regs[2] >> 4) & 3;
  const unsigned mode = (regs[2] >> 2) & 3;
  const std::uint64_t inner = regs[1], outer = regs[3];
  std::uint64_t low, high;
  if (mode < 2) {
    // The mask says how many low bits come from the inner bank. With size 1, inner 3 and outer 4,
    // bank32 is 1 | 4 = 5, which maps 16 KiB banks 10 and 11.
    const std::uint64_t m = (1u << size) - 1;
    const std::uint64_t bank32 = (inner & m) | (outer & ~m);
    low = 2 * bank32;
    high = 2 * bank32 + 1;
  } else {
    // 16 KiB modes: one half of the outer 32 KiB stays, the other switches.
    const std::uint64_t m = (2u << size) - 1;
    // One mask bit more than above, since the inner bank now counts 16 KiB units. With size 1,
    // inner 6 and outer 4, sw is 8 | 2 = 10: mode 2 maps 8 and 10, mode 3 maps 10 and 9.
    const std::uint64_t sw = ((2 * outer) & ~m) | (inner & m);
    low = mode == 2 ? 2 * outer : sw;
    high = mode == 2 ? sw : 2 * outer + 1;
  }
  b.set_prg_bank(0, 16, low);
  b.set_prg_bank(2, 16, high);
  b.set_chr_bank(0, 8, regs[0] & 3);
  static constexpr Mirroring kMirroring[4] = {Mirroring::OneScreen0, Mirroring::OneScreen1, Mirroring::Vertical,
                                              Mirroring::Horizontal};
  b.mirroring = kMirroring[regs[2] & 3];
}

void Action53::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if ((addr & 0xF000) == 0x5000) {
    select = value & 0x81;
  } else if (addr >= 0x8000) {
    switch (select) {
      case 0x00:
      case 0x01:
        // The whole byte is kept; `sync_banks()` masks out the bits it needs.
        regs[select] = value;
        // In one-screen mirroring the CHR and inner PRG ports also pick
        // the page.
        if ((regs[2] & 2) == 0) regs[2] = static_cast<std::uint8_t>((regs[2] & 0xFC) | ((value >> 4) & 1));
        break;
      case 0x80:
        regs[2] = value;
        break;
      case 0x81:
        regs[3] = value;
        break;
      // The select port stores only bits 7 and 0, so its writes can lead to no value but the four
      // above.
      default:
        return;
    }
    sync_banks();
  } else {
    b.cpu_write(addr, value);
  }
}

// ---- mapper 29 ----

Board29::Board29(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.chr.assign(32768, 0);
  b.chr_writable = true;
  b.set_prg_bank(0, 16, 0);
  // The upper 16 KiB stays on the last bank because `cpu_write()` switches only the lower half. A
  // latch value of 0x0E selects PRG bank 3 and CHR bank 2.
  b.set_prg_bank(2, 16, b.last_prg_bank(16));
  b.set_chr_bank(0, 8, 0);
}

void Board29::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    b.set_prg_bank(0, 16, (value >> 2) & 7);
    b.set_chr_bank(0, 8, value & 3);
  } else {
    b.cpu_write(addr, value);
  }
}

// ---- mapper 31 ----

Board31::Board31(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  // The same offset as writing 0xFF to $5007. The CPU's reset vector at $FFFC is read through this
  // window, so it must be set before the game has run; the other windows start at offset 0.
  prg_windows[7] = b.wrap_prg(0xFF000);
  b.set_chr_bank(0, 8, 0);
  refill(0x8000, 0xFFFF);
}

Status Board31::validate() const {
  if (Status s = b.validate(); !s) return s;
  // At least 1, so that the zero offsets of a board without PRG pass; `answer()` then finds
  // nothing in range.
  const std::uint64_t limit = std::max<std::uint64_t>(b.prg.size(), 1);
  for (std::uint64_t o : prg_windows)
    if (o >= limit) return Error{"a state with a PRG window outside PRG memory"};
  return {};
}

std::optional<std::uint16_t> Board31::answer(std::uint16_t addr) const {
  if (addr >= 0x8000) {
    const std::uint64_t i = prg_windows[(addr >> 12) & 7] + (addr & 0x0FFF);
    if (i < b.prg.size()) return b.prg[i];
    return std::nullopt;
  }
  return b.cpu_read(addr);
}

// The low three address bits pick the window and the value its 4 KiB bank: 5 written to $5002 maps
// offset 0x5000 at $A000-$AFFF. The offset must change before `refill()`, which reads the new
// bytes through `answer()`.
void Board31::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if ((addr & 0xF000) == 0x5000) {
    prg_windows[addr & 7] = b.wrap_prg(std::uint64_t{value} * 4096);
    const auto first = static_cast<std::uint16_t>(0x8000 + (addr & 7) * 0x1000);
    refill(first, static_cast<std::uint16_t>(first + 0xFFF));
  } else {
    b.cpu_write(addr, value);
  }
}

void Board31::refill(std::uint16_t first, std::uint16_t last) {
  copies_.fill(first, last, [this](std::uint16_t a) { return answer(a); });
}

// The core's own PRG offsets do not follow `prg_windows`, so the copies are offered after its
// windows are filled in.
void Board31::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  copies_.offer(windows);
}

// ---- mapper 111 ----

Gtrom::Gtrom(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  // The flash is addressed exactly as it is, without the repetition of
  // small PRG images.
  b.prg = b.cartridge.prg;
  b.chr.assign(32768, 0);
  b.chr_writable = true;
  b.set_prg_bank(0, 32, 0);
  b.set_chr_bank(0, 8, 0);
  // The mask leaves out the bank bits of the flash offset, so the unlock addresses match in
  // whichever 32 KiB bank is selected.
  flash.unlock_mask = 0x7FFF;
  flash.sector_size = 4096;
  flash.manufacturer_id = 0xBF;
  flash.device_id = 0xB7;
}

Status Gtrom::validate() const {
  if (Status s = b.validate(); !s) return s;
  if (Status s = flash.validate(); !s) return s;
  // The size is tested first because the unsigned subtraction would wrap on a smaller memory.
  if (b.chr.size() < 0x2000 || nametables > b.chr.size() - 0x2000)
    return Error{"a state with nametables outside CHR memory"};
  return {};
}

// Shared by register writes and observed reads. 0x35 selects PRG bank 5, CHR bank 1 and nametables
// at 0x6000; both nametable pages lie above the two 8 KiB pattern banks.
void Gtrom::load_register(std::uint8_t value) {
  reg = value;
  b.set_prg_bank(0, 32, value & 0x0F);
  b.set_chr_bank(0, 8, (value >> 4) & 1);
  nametables = (value & 0x20) ? 0x6000 : 0x4000;
}

// The mask keeps four bank bits and drops the CHR and nametable bits of `reg`: with reg 0x35,
// $9234 gives 0x28000 | 0x1234 = 0x29234.
std::uint64_t Gtrom::flash_offset(std::uint16_t addr) const {
  const std::uint64_t f = ((std::uint64_t{reg} << 15) & 0x7FFFF) | (addr & 0x7FFF);
  const std::uint64_t n = b.prg.size();
  // A size of 0 passes this test too and gives offset 0, so the modulo below never divides by
  // zero.
  if ((n & (n - 1)) == 0) return n ? f & (n - 1) : 0;
  return f % n;
}

std::optional<std::uint16_t> Gtrom::cpu_read(std::uint16_t addr, Time) {
  if (addr < 0x8000) return b.cpu_read(addr);
  const std::uint64_t f = flash_offset(addr);
  if (flash.id_mode && f < 2) return f == 0 ? flash.manufacturer_id : flash.device_id;
  if (f < b.prg.size()) return b.prg[f];
  return std::nullopt;
}

void Gtrom::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    flash.write(b.prg, flash_offset(addr), value);
  } else if ((addr & 0x5000) == 0x5000) {
    load_register(value);
  }
}

// Window 0 is not touched, since reads at $7000-$7FFF load the register. A PRG size that is no
// multiple of 8 KiB can wrap an offset to an unaligned place or inside a window, hence the
// alignment test.
void Gtrom::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  for (std::size_t k = 0; k < 4; ++k) {
    const std::uint64_t f = flash_offset(static_cast<std::uint16_t>(0x8000 + 0x2000 * k));
    windows[1 + k] = f % 0x2000 == 0 && !(flash.id_mode && f == 0) ? b.whole_prg_window(f) : CpuReadWindow{};
  }
}

// The mask includes bit 15, which keeps $D000-$DFFF out, and ignores bit 13, so $5000-$5FFF and
// $7000-$7FFF both match.
void Gtrom::observe_read(std::uint16_t addr, std::uint8_t value, Time) {
  // The register latches whatever is on the data bus during a read too.
  if ((addr & 0xD000) == 0x5000) load_register(value);
}

std::optional<std::uint8_t> Gtrom::ppu_read(std::uint16_t addr, Time) {
  if (addr < 0x2000) return b.chr_read(addr);
  const std::uint64_t i = nametables + (addr & 0x1FFF);
  if (i < b.chr.size()) return b.chr[i];
  return std::nullopt;
}

void Gtrom::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x2000) {
    b.chr_write(addr, value);
    return;
  }
  const std::uint64_t i = nametables + (addr & 0x1FFF);
  if (i < b.chr.size()) b.chr[i] = value;
}

// The save is the whole flash image. A wrong size is ignored silently here, whereas
// `load_battery()` reports it.
void Gtrom::set_battery_ram(ByteView bytes) {
  if (bytes.size() == b.prg.size() && !bytes.empty()) std::memcpy(b.prg.data(), bytes.data(), bytes.size());
}

bool Gtrom::load_battery(ByteView bytes) {
  if (b.prg.empty()) return bytes.empty();
  if (bytes.size() != b.prg.size()) return false;
  std::memcpy(b.prg.data(), bytes.data(), bytes.size());
  return true;
}

// ---- mapper 218 ----

MagicFloor::MagicFloor(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks), ciram(2048, 0) {
  b.four_screen = false;
  b.vram.clear();
  // The PRG repeats across the 32 KiB the CPU sees.
  const Bytes& prg = b.cartridge.prg;
  if (!prg.empty()) {
    // An 8 KiB image is copied four times; one larger than 32 KiB divides to 0 and is raised to a
    // single copy.
    const std::size_t copies = std::max<std::size_t>(32768 / prg.size(), 1);
    b.prg.clear();
    b.prg.reserve(copies * prg.size());
    for (std::size_t i = 0; i < copies; ++i) b.prg.insert(b.prg.end(), prg.begin(), prg.end());
  }
  b.set_prg_bank(0, 32, 0);
  const std::uint8_t flags = b.cartridge.header.size() >= 7 ? b.cartridge.header[6] : 0;
  if (flags & 0x08)
    a10_line = 12 + (flags & 1);
  else
    a10_line = b.cartridge.info.mirroring == 'V' ? 10 : 11;
}

Status MagicFloor::validate() const {
  if (Status s = b.validate(); !s) return s;
  if (a10_line < 10 || a10_line > 13)
    return Error{"a state with nametable address line " + std::to_string(a10_line)};
  // `ciram_index()` yields 0 to 2047 and the PPU accessors index with it unchecked, so the size
  // must be exact.
  if (ciram.size() != 2048) return Error{"a state with " + std::to_string(ciram.size()) + " bytes of nametable RAM"};
  return {};
}

// ---- mapper 284 ----

DripGame::DripGame(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks), ext(2048, 0) {
  b.prg_ram_writable = false;
  b.set_prg_bank(2, 16, b.last_prg_bank(16));
}

Status DripGame::validate() const {
  if (Status s = b.validate(); !s) return s;
  if (ext.size() != 2048) return Error{"a state with " + std::to_string(ext.size()) + " bytes of attribute RAM"};
  if (last_tile >= ext.size()) return Error{"a state with a last tile outside attribute RAM"};
  return {};
}

std::optional<std::uint16_t> DripGame::cpu_read(std::uint16_t addr, Time) {
  if ((addr & 0xF800) == 0x4800) return 0x64;
  // The high byte marks the bits nobody drives, so only bits 6 and 7 are answered, as 1 and 0.
  if ((addr & 0xF000) == 0x5000) return 0x40 | (0x3F << 8);  // bits 0-5 from open bus
  return b.cpu_read(addr);
}

void DripGame::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  // Attribute RAM repeats every 2 KiB through $FFFF and overlays the fixed PRG bank for writes
  // only.
  if (addr >= 0xC000) {
    ext[addr & 0x7FF] = value & 3;
    return;
  }
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  switch (addr & 0xF) {
    case 0x8:
      reload = (reload & 0x7F00) | value;
      break;
    case 0x9:
      // Writing the high byte acknowledges the IRQ and restarts the count, so the low byte must be
      // written first: 0x34 to $8008, then 0x92 to $8009 starts at 0x1234. With bit 7 clear the
      // count stays stopped.
      irq_line = false;
      counting = (value & 0x80) != 0;
      reload = ((std::uint64_t{value} << 8) & 0x7F00) | (reload & 0xFF);
      counter = static_cast<std::int64_t>(reload);
      break;
    case 0xA: {
      control = value;
      b.mirroring = mirroring_of(value);
      b.prg_ram_writable = (value & 8) != 0;
      break;
    }
    case 0xB:
      b.set_prg_bank(0, 16, value & 0x0F);
      break;
    case 0xC:
    case 0xD:
    case 0xE:
    case 0xF:
      b.set_chr_bank(((addr & 0xF) - 0xC) * 2, 2, value & 0x0F);
      break;
    default:
      break;
  }
}

void DripGame::cpu_clock(Time) {
  if (!counting) return;
  // The step below 0 stops the counter at 0 and raises the line (a counter
  // loaded below 0 takes that step at once).
  if (counter <= 0) {
    counter = 0;
    counting = false;
    irq_line = true;
  } else {
    --counter;
  }
}

// The count runs down to 0, and the clock after raises the line and stops.
void DripGame::run_cycles(std::uint32_t n, SpanMix*) {
  // Zero clocks must return here, or a counter at 0 would raise the line without being clocked.
  if (!counting || n == 0) return;
  // Must match n calls of `cpu_clock()`: from 5, five clocks reach 0 with the line still low, and
  // the sixth raises it.
  if (counter > 0 && n <= static_cast<std::uint64_t>(counter)) {
    counter -= n;
    return;
  }
  counter = 0;
  counting = false;
  irq_line = true;
}

// Only a write lowers a raised line.
std::uint64_t DripGame::clocks_before_irq_change() const {
  if (!counting || irq_line) return kIrqNeverChanges;
  return counter > 0 ? static_cast<std::uint64_t>(counter) : 0;
}

std::optional<std::uint8_t> DripGame::nametable(std::uint16_t addr) {
  if (b.four_screen) return std::nullopt;
  const std::uint8_t page = *b.nametable(addr);
  // Offsets below 0x3C0 are tile fetches. The tile is remembered because the attribute fetch that
  // follows covers a group of tiles and cannot tell which one is drawn.
  if ((addr & 0x3C0) != 0x3C0) {
    last_tile = page * 1024u + (addr & 0x3FF);
    return page;
  }
  // Attribute fetches come from the cartridge while per-tile attributes are on.
  if (control & 4) return std::nullopt;
  return page;
}

std::optional<std::uint8_t> DripGame::ppu_read(std::uint16_t addr, Time) {
  // Multiplying by 0x55 repeats the two bits in all four quadrants (2 becomes 0xAA), so the PPU
  // gets the same palette whichever quadrant it picks.
  if (addr >= 0x2000 && (control & 4)) return static_cast<std::uint8_t>((ext[last_tile] & 3) * 0x55);
  return b.ppu_read(addr);
}

// ---- mapper 413 ----

BatmapSrr::BatmapSrr(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  speech = b.cartridge.misc;
  b.prg_ram_enabled = false;
  // The upper two PRG windows and the upper 4 KiB of CHR are fixed here; later register writes
  // change only the lower ones.
  b.prg_offsets[2] = b.wrap_prg(0x6000);
  b.prg_offsets[3] = b.wrap_prg(0x8000);
  b.set_chr_bank(0, 4, 0);
  for (unsigned w = 0; w < 4; ++w) b.chr_offsets[4 + w] = b.wrap_chr(0x3D000 + w * 0x400);
  refresh();
}

std::optional<std::uint16_t> BatmapSrr::cpu_read(std::uint16_t addr, Time) {
  if ((addr & 0xF000) == 0xC000 || (addr & 0xF800) == 0x4800) {
    // The speech ROM streams one byte per read; without one nothing drives the bus.
    if (speech.empty()) return std::nullopt;
    // The mask acts as a modulo for a power-of-two ROM size. The stored pointer may equal the size
    // after the last byte and wraps on the next read.
    const std::uint64_t p = pointer & (speech.size() - 1);
    pointer = p + 1;
    return speech[p];
  }
  if ((addr & 0xF000) == 0x5000) {
    // $5000 shows PRG from offset 0x1000, so $5234 reads 0x1234.
    const std::uint64_t i = addr - 0x4000u;
    if (i < b.prg.size()) return b.prg[i];
    return std::nullopt;
  }
  if (addr >= 0x6000 && addr < 0x8000) {
    std::uint64_t i = offset6000_ + (addr & 0x1FFF);
    if (i >= b.prg.size()) i = b.wrap_prg(i);
    if (i < b.prg.size()) return b.prg[i];
    return std::nullopt;
  }
  if (addr >= 0x8000) return b.cpu_read(addr);
  return std::nullopt;
}

void BatmapSrr::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) return;
  switch ((addr >> 12) & 7) {
    case 0:
      latch = value;
      break;
    case 1:
      counter = 0;
      // At 0 the next counted A12 rise reloads the latch.
      break;
    case 2:
      irq_enabled = false;
      irq_line = false;
      break;
    case 3:
      irq_enabled = true;
      break;
    case 4:
      // The address goes in serially, highest bit first, through bit 7 of each write: pointer 2
      // followed by 0x80 becomes 5.
      pointer = (pointer << 1) | (value >> 7);
      break;
    case 5:
      break;
    default: {
      // The top two bits choose the target and the low six the bank: 0x85 maps PRG bank 5 at
      // $A000, 0xC3 maps CHR bank 3 at $0000.
      const std::uint8_t d = value & 0x3F;
      if (value >= 0xC0) {
        b.set_chr_bank(0, 4, d);
      } else if (value >= 0x80) {
        b.set_prg_bank(1, 8, d);
      } else if (value >= 0x40) {
        b.set_prg_bank(0, 8, d);
      } else {
        bank6000 = d;
        refresh();
      }
      break;
    }
  }
}

void BatmapSrr::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  windows[0] = prg_window(b, offset6000_);
  // Reads at $C000-$CFFF advance the speech pointer, so the whole 8 KiB window has to go through
  // `cpu_read()`.
  windows[3] = {};
}

void BatmapSrr::ppu_address(std::uint16_t addr, Time t) {
  const bool high = (addr & 0x1000) != 0;
  if (high && !a12) {
    a12 = 1;
    // The level is already recorded, so a rise that comes too early is dropped, and only another
    // fall starts a new wait.
    if (t < a12_ready) return;
    // With the latch at 2 and the counter at 0, counted rises give 2, 1, 0, and the third raises
    // the line if enabled.
    counter = counter ? static_cast<std::uint8_t>(counter - 1) : latch;
    if (counter == 0 && irq_enabled) irq_line = true;
  } else if (!high && a12) {
    // A rise counts only once A12 has stayed low past the third CPU-cycle
    // boundary after the fall.
    a12 = 0;
    a12_ready = cycle_start_after(t, b.cpu_cycle_ticks, 3);
  }
}

// ---- factory ----

namespace homebrew {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  // kMappers and the switch must agree: a number missing from either gets its cartridge handed
  // back unmoved.
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 28:
      return build_board<Action53>(std::move(cart), ticks);
    case 29:
      return build_board<Board29>(std::move(cart), ticks);
    case 31:
      return build_board<Board31>(std::move(cart), ticks);
    case 111:
      return build_board<Gtrom>(std::move(cart), ticks);
    case 218:
      return build_board<MagicFloor>(std::move(cart), ticks);
    case 284:
      return build_board<DripGame>(std::move(cart), ticks);
    case 413:
      return build_board<BatmapSrr>(std::move(cart), ticks);
    default:
      return cart;
  }
}

}  // namespace homebrew

}  // namespace tessaron
