/*
 * Maps CPU and PPU accesses onto PRG, CHR and extension RAM, and works out from the PPU's read
 * pattern where the picture is. Register writes land in cpu_write, which stores them and reruns
 * sync_prg or sync_chr when banking changes, so reads use precomputed window offsets. On the PPU
 * side observe_fetch counts fetches and finds line starts, while tile_step latches the split and
 * extended-attribute state that nametable and ppu_read then use for that tile. The scanline and
 * PCM interrupts share one line, so update_irq has to run after either changes.
 */
#include "cartridge/mmc5.hpp"

#include <algorithm>

namespace tessaron {

namespace {

bool is_attribute(std::uint16_t a) { return (a & 0x3C0) == 0x3C0; }

}  // namespace

Mmc5::Mmc5(Cartridge cart, std::uint64_t cpu_cycle_ticks) : BankedHolder(std::move(cart), cpu_cycle_ticks) {
  b.prg_ram_enabled = false;
  // The window arrays start out empty, so both syncs must run before the first access. With mode 3
  // and register 4 at 0xFF, $E000 starts on ROM bank 0x7F, passed through wrap_prg.
  sync_prg();
  sync_chr();
}

Mmc5::PrgWindow Mmc5::ram_window(std::uint8_t bank) const {
  const std::uint64_t size = b.prg_ram.size();
  if (size == 0) return std::nullopt;
  // With 16 KiB, bit 2 picks the half: banks 0-3 land at offset 0 and banks 4-7 at 0x2000.
  if (size == 0x4000) return std::pair{false, std::uint64_t{0x2000} * ((bank >> 2) & 1)};
  if (size == 0x10000) return std::pair{false, std::uint64_t{0x2000} * (bank & 7)};
  // Other sizes decode two bank bits; a bank with bit 2 set selects a chip
  // that is not fitted.
  if (bank & 4) return std::nullopt;
  // The modulo mirrors small RAM: with 8 KiB, bank 3 gives 0x6000 % 0x2000 = 0.
  return std::pair{false, (std::uint64_t{0x2000} * (bank & 3)) % size};
}

void Mmc5::sync_prg() {
  const auto& r = prg_registers;
  // A switchable window shows ROM when bit 7 of its register is set.
  auto either = [&](std::uint8_t reg, std::uint8_t bank) {
    return (reg & 0x80) ? rom_window(bank) : ram_window(bank);
  };
  prg_windows[0] = ram_window(r[0]);
  // Window 0 is $6000 and windows 1 to 4 follow in 8 KiB steps. Larger banks drop the low register
  // bits and add the position inside the bank: in mode 1, r[2] = 0x85 puts ROM banks 4 and 5 at
  // $8000 and $A000.
  switch (prg_mode & 3) {
    case 0:
      for (int i = 0; i < 4; ++i) prg_windows[1 + i] = rom_window((r[4] & 0x7C) + i);
      break;
    case 1:
      prg_windows[1] = either(r[2], r[2] & 0x7E);
      prg_windows[2] = either(r[2], (r[2] & 0x7E) + 1);
      prg_windows[3] = rom_window(r[4] & 0x7E);
      prg_windows[4] = rom_window((r[4] & 0x7E) + 1);
      break;
    case 2:
      prg_windows[1] = either(r[2], r[2] & 0x7E);
      prg_windows[2] = either(r[2], (r[2] & 0x7E) + 1);
      prg_windows[3] = either(r[3], r[3] & 0x7F);
      prg_windows[4] = rom_window(r[4] & 0x7F);
      break;
    default:
      prg_windows[1] = either(r[1], r[1] & 0x7F);
      prg_windows[2] = either(r[2], r[2] & 0x7F);
      prg_windows[3] = either(r[3], r[3] & 0x7F);
      prg_windows[4] = rom_window(r[4] & 0x7F);
      break;
  }
}

void Mmc5::sync_chr() {
  const unsigned mode = chr_mode & 3;
  const unsigned n = 8u >> mode;  // windows per bank
  for (unsigned j = 0; j < 8; ++j) {
    // The last register of each group sets the whole bank. In mode 1 (n = 4), window 5 uses
    // register 7 with its low two bits replaced by 1. Set B has four registers, so a & 3 folds the
    // same choice onto 8-11.
    const unsigned a = (j / n + 1) * n - 1;
    const std::uint64_t bank_a = (chr_registers[a] & ~(n - 1)) + (j & (n - 1));
    const std::uint64_t bank_b = (chr_registers[8 + (a & 3)] & ~(n - 1)) + (j & (n - 1));
    chr_a[j] = b.wrap_chr(bank_a * 0x400);
    chr_b[j] = b.wrap_chr(bank_b * 0x400);
  }
}

std::optional<std::uint16_t> Mmc5::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x6000) {
    if (addr == 0xFFFA || addr == 0xFFFB) {
      // The NMI vector fetch marks the end of the visible frame.
      leave_frame();
      irq_pending = false;
      update_irq();
    }
    const PrgWindow& w = prg_windows[(addr >> 13) - 3];
    if (!w) return std::nullopt;
    const Bytes& mem = w->first ? b.prg : b.prg_ram;
    const std::uint64_t i = w->second + (addr & 0x1FFF);
    if (i >= mem.size()) return std::nullopt;
    const std::uint8_t v = mem[i];
    // The PCM channel listens to the reads of $8000-$BFFF only.
    if (addr >= 0x8000 && addr < 0xC000 && sound.pcm_read_mode) {
      sound.pcm_read(v);
      update_irq();
    }
    return v;
  }
  switch (addr) {
    case 0x5010: {
      // Sample the flag before clearing it, since this read also acknowledges the PCM interrupt.
      const std::uint8_t v = sound.pcm_irq_line() ? 0x80 : 0;
      sound.pcm_irq = false;
      update_irq();
      return v;
    }
    case 0x5015: {
      const std::uint8_t v =
          static_cast<std::uint8_t>((sound.pulses[0].length != 0 ? 1 : 0) | (sound.pulses[1].length != 0 ? 2 : 0));
      update_irq();
      return v;
    }
    case 0x5204: {
      // Reading the status acknowledges the scanline interrupt but leaves in_frame alone. The line
      // stays up if the PCM interrupt still holds it.
      const std::uint8_t v = static_cast<std::uint8_t>((irq_pending ? 0x80 : 0) | (in_frame ? 0x40 : 0));
      irq_pending = false;
      update_irq();
      return v;
    }
    case 0x5205:
      // The product needs 16 bits: 0xFF * 0xFF = 0xFE01 reads as 0x01 here and 0xFE at $5206.
      return static_cast<std::uint16_t>((multiplicand * multiplier) & 0xFF);
    case 0x5206:
      return static_cast<std::uint16_t>((multiplicand * multiplier) >> 8);
    default:
      break;
  }
  if (addr >= 0x5C00 && exram_mode >= 2) return exram[addr - 0x5C00];
  return std::nullopt;
}

void Mmc5::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x6000) {
    const PrgWindow& w = prg_windows[(addr >> 13) - 3];
    // RAM accepts a write only while both protect registers hold their unlock values, 2 and 1.
    // They start as 1 and 2, so RAM starts locked.
    if (w && !w->first && protect[0] == 2 && protect[1] == 1) {
      const std::uint64_t i = w->second + (addr & 0x1FFF);
      if (i < b.prg_ram.size()) b.prg_ram[i] = value;
    }
    return;
  }
  if (addr >= 0x5C00) {
    // Mode 3 is read-only and mode 2 stores freely. In modes 0 and 1 a write outside the frame
    // stores 0 instead of the value.
    if (exram_mode != 3) exram[addr - 0x5C00] = (exram_mode == 2 || in_frame) ? value : 0;
    return;
  }
  if (addr >= 0x5120 && addr <= 0x512B) {
    std::uint16_t stored = 0;
    // Registers hold 1 KiB bank numbers, scaled by the mode in force at the write: value 5 in mode
    // 1 is stored as 20. A later change of chr_mode or chr_high does not rescale them.
    switch (chr_mode & 3) {
      case 0:
        stored = static_cast<std::uint16_t>((value & 0x7F) * 8);
        break;
      case 1:
        stored = static_cast<std::uint16_t>(value * 4);
        break;
      case 2:
        stored = static_cast<std::uint16_t>(value * 2 + 512 * (chr_high & 1));
        break;
      default:
        stored = static_cast<std::uint16_t>(value + 256 * chr_high);
        break;
    }
    chr_registers[addr - 0x5120] = stored;
    last_chr_set_b = addr >= 0x5128;
    sync_chr();
    return;
  }
  if (addr >= 0x5113 && addr <= 0x5117) {
    prg_registers[addr - 0x5113] = value;
    sync_prg();
    return;
  }
  if (addr >= 0x5000 && addr <= 0x5015) {
    sound.write_register(addr, value);
    update_irq();
    return;
  }
  switch (addr) {
    case 0x2000:
      sprites_8x16 = (value & 0x20) != 0;
      break;
    case 0x2001:
      substitutions = (value & 0x18) != 0;
      if (!substitutions) leave_frame();
      break;
    case 0x4014:
      leave_frame();
      break;
    case 0x5100:
      prg_mode = value & 3;
      sync_prg();
      break;
    case 0x5101:
      chr_mode = value & 3;
      sync_chr();
      break;
    case 0x5102:
    case 0x5103:
      protect[addr - 0x5102] = value & 3;
      break;
    case 0x5104:
      exram_mode = value & 3;
      break;
    case 0x5105:
      // Two bits per nametable, lowest first: 0x44 gives sources 0, 1, 0, 1. Sources 0 and 1 are
      // handed back by nametable(), 2 is extension RAM and 3 is the fill pattern.
      for (int i = 0; i < 4; ++i) nametables[i] = (value >> (2 * i)) & 3;
      break;
    case 0x5106:
      fill_tile = value;
      break;
    case 0x5107:
      // Multiplying by 0x55 copies the two palette bits into all four quadrants: 2 becomes 0xAA.
      fill_attribute = static_cast<std::uint8_t>((value & 3) * 0x55);
      break;
    case 0x5130:
      chr_high = value & 3;
      break;
    case 0x5200:
      split_control = value;
      break;
    case 0x5201:
      split_scroll = value;
      break;
    case 0x5202:
      split_bank = value;
      break;
    case 0x5203:
      irq_target = value;
      break;
    case 0x5204:
      // A pending interrupt survives being disabled, so enabling it later can raise the line at
      // once.
      irq_enabled = (value & 0x80) != 0;
      update_irq();
      break;
    case 0x5205:
      multiplicand = value;
      break;
    case 0x5206:
      multiplier = value;
      break;
    default:
      break;
  }
}

void Mmc5::cpu_clock(Time) {
  sound.clock();
  if (read_since_m2) {
    read_since_m2 = false;
    idle = 0;
  } else if (++idle == 3) {
    // Three CPU cycles without a PPU read: rendering has stopped.
    leave_frame();
  }
}

void Mmc5::line_start() {
  if (in_frame) {
    ++scanline;
    // The line that enters the frame is 0 and skips this comparison, so target 1 fires at the
    // second detected line. Pending is set even while the interrupt is disabled.
    if (irq_target != 0 && irq_target == scanline) {
      irq_pending = true;
      update_irq();
    }
  } else {
    in_frame = true;
    scanline = 0;
  }
}

void Mmc5::tile_step(std::uint16_t a) {
  if (exram_mode == 1) ext_tile = exram[a & 0x3FF];
  // Fetches 128-159 belong to sprites, which have no split. Returning here also keeps t out of
  // 32-39, where t - 40 below would wrap.
  if ((fetch >= 128 && fetch < 160) || exram_mode >= 2 || !(split_control & 0x80)) {
    in_split = false;
    return;
  }
  const std::uint64_t t = fetch / 4;
  // The first two tiles of a line are fetched at the end of the line before, so tile 0 is column
  // 2, and tiles 40 and 41 are columns 0 and 1 of the next line.
  const std::uint64_t c = t < 32 ? t + 2 : t - 40;
  const std::uint64_t edge = split_control & 0x1F;
  in_split = (split_control & 0x40) ? c >= edge : c < edge;
  if (in_split) {
    // For example, scanline 20 with scroll 16 at column 5 gives y = 36, row 4, tile 5 + 32 * 4 =
    // 133.
    const std::uint64_t y = (scanline + (t > 39 ? 1 : 0) + split_scroll) % 240;
    split_tile = c + 32 * (y / 8);
  }
}

// The PPU reads the same nametable byte three times around the end of a
// line (two dummy fetches, then the first fetch of the next line); the
// first different read after such a run starts a line.
void Mmc5::observe_fetch(std::uint16_t a) {
  ++fetch;
  read_since_m2 = true;
  if (a < 0x2000 || a >= 0x3000) {
    if (matches >= 2) line_start();
    matches = 0;
    last_read = a;
    return;
  }
  // last_read is wider than an address so that -1 can mean no previous read and match nothing.
  if (static_cast<std::int64_t>(a) == last_read) {
    ++matches;
    if (matches == 2) {
      // The third equal read is the new line's first nametable fetch, so counting restarts here.
      // From then on, each multiple of 4 is the nametable byte that opens a tile.
      fetch = 0;
      tile_step(a);
    } else if ((fetch & 3) == 0) {
      tile_step(a);
    }
    return;
  }
  if (matches >= 2) line_start();
  matches = 0;
  last_read = a;
  if ((fetch & 3) == 0) tile_step(a);
}

std::optional<std::uint8_t> Mmc5::nametable(std::uint16_t addr) {
  observe_fetch(addr);
  // An empty result leaves the byte to ppu_read, even where the nametable source is 0 or 1. The
  // observer must run first because it may change in_split and in_frame.
  if (in_frame && substitutions && (in_split || (exram_mode == 1 && is_attribute(addr)))) return std::nullopt;
  const std::uint8_t p = nametables[(addr >> 10) & 3];
  if (p < 2) return p;
  return std::nullopt;
}

std::optional<std::uint8_t> Mmc5::ppu_read(std::uint16_t addr, Time) {
  if (addr >= 0x2000) {
    const std::uint8_t p = nametables[(addr >> 10) & 3];
    const bool attribute = is_attribute(addr);
    if (in_frame && substitutions && in_split) {
      if (attribute) {
        const std::uint64_t s = split_tile;
        // The tile number holds the column in bits 0-4 and the row in bits 5-9. Tile 133 (column
        // 5, row 4) reads byte 960 + 1 + 8 = 969 with shift 0.
        const std::uint8_t byte = exram[(960 + ((s >> 2) & 7) + ((s >> 4) & 0x38)) & 0x3FF];
        return static_cast<std::uint8_t>(((byte >> ((s & 2) | ((s >> 4) & 4))) & 3) * 0x55);
      }
      return exram[split_tile & 0x3FF];
    }
    if (in_frame && substitutions && exram_mode == 1) {
      // The extension byte splits into palette and bank: 0xC5 gives palette 3 here, and 4 KiB bank
      // 5 for the pattern reads below.
      if (attribute) return static_cast<std::uint8_t>((ext_tile >> 6) * 0x55);
      return p == 2 ? exram[addr & 0x3FF] : fill_tile;
    }
    if (p == 2) return exram_mode <= 1 ? exram[addr & 0x3FF] : std::uint8_t{0};
    return attribute ? fill_attribute : fill_tile;
  }
  observe_fetch(addr);
  const std::uint16_t within = addr & 0x3FF;
  if (in_frame && substitutions) {
    const bool sprite_phase = fetch >= 128 && fetch < 160;
    if (!sprite_phase && in_split)
      return chr_byte(b.wrap_chr(std::uint64_t{split_bank} * 0x1000 + (addr & 0xFFF)));
    if (!sprite_phase && exram_mode == 1)
      return chr_byte(b.wrap_chr(std::uint64_t{chr_high} * 0x40000 + std::uint64_t{ext_tile & 0x3Fu} * 0x1000 +
                                 (addr & 0xFFF)));
    // With 8x16 sprites, set A serves sprites and set B the background; with 8x8 sprites, set A
    // serves both.
    const auto& set = (sprites_8x16 && !sprite_phase) ? chr_b : chr_a;
    const std::uint64_t i = set[(addr >> 10) & 7] + within;
    if (i < b.chr.size()) return b.chr[i];
    return std::nullopt;
  }
  // Outside rendering there is no fetch phase to go by, so the set written last decides.
  const auto& set = (sprites_8x16 && last_chr_set_b) ? chr_b : chr_a;
  const std::uint64_t i = set[(addr >> 10) & 7] + within;
  if (i < b.chr.size()) return b.chr[i];
  return std::nullopt;
}

void Mmc5::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x2000) {
    const std::uint64_t i = chr_a[(addr >> 10) & 7] + (addr & 0x3FF);
    if (b.chr_writable && i < b.chr.size()) b.chr[i] = value;
    return;
  }
  if (nametables[(addr >> 10) & 3] == 2 && exram_mode <= 1) exram[addr & 0x3FF] = value;
}

Status Mmc5::validate() const {
  if (Status s = b.validate(); !s) return s;
  if (prg_mode > 3 || chr_mode > 3 || exram_mode > 3) return Error{"a state with an MMC5 mode out of range"};
  for (std::uint8_t p : nametables)
    if (p > 3) return Error{"a state with an MMC5 nametable source out of range"};
  for (const PrgWindow& w : prg_windows) {
    if (!w) continue;
    // The floor of 1 lets offset 0 pass when the memory is empty; the read paths check bounds
    // again.
    const std::uint64_t limit = std::max<std::uint64_t>((w->first ? b.prg : b.prg_ram).size(), 1);
    if (w->second >= limit) return Error{"a state with a PRG window outside PRG memory"};
  }
  const std::uint64_t chr_limit = std::max<std::uint64_t>(b.chr.size(), 1);
  for (std::uint64_t o : chr_a)
    if (o >= chr_limit) return Error{"a state with a CHR window outside CHR memory"};
  for (std::uint64_t o : chr_b)
    if (o >= chr_limit) return Error{"a state with a CHR window outside CHR memory"};
  return sound.validate();
}

}  // namespace tessaron

namespace tessaron::mmc5 {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  // The claim is tested before the cartridge is moved, so an unclaimed one goes back intact.
  if (!claims(kMappers, mapper)) return cart;
  return build_board<Mmc5>(std::move(cart), ticks);
}

}  // namespace tessaron::mmc5
