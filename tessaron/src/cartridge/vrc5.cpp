#include "cartridge/vrc5.hpp"

#include <algorithm>
#include <cstddef>

namespace tessaron {

QTa::QTa(Cartridge cart, std::uint64_t ticks) {
  kanji = cart.chr;
  b = Banked(std::move(cart), ticks);
  b.prg_ram.assign(16384, 0);
  b.prg_ram_offset = 0;
  b.prg_ram_mask = 0xFFF;
  b.prg_ram_enabled = true;
  b.prg_ram_writable = true;
  b.mirroring = Mirroring::Vertical;
  for (unsigned w = 0; w < 3; ++w) b.set_prg_bank(w, 8, 0);
  b.set_prg_bank(3, 8, b.last_prg_bank(8));
  chr_ram.assign(8192, 0);
  qtram.assign(2048, 0);
  refresh_c000();
}

Status QTa::validate() const {
  if (chr_ram.size() != 8192) return Error{"a state whose CHR-RAM is not 8 KiB"};
  if (qtram.size() != 2048) return Error{"a state whose QT RAM is not 2 KiB"};
  return b.validate();
}

std::uint8_t QTa::jis_low() const {
  const unsigned c = jis_column + 95u;
  const unsigned x = jis_row * 32u + 3040u;
  const unsigned code = ((c & 0x1F) | (x & 0x1E0) | (((c >> 5) & 3) << 9)) + (x & 0xE00) * 3;
  return static_cast<std::uint8_t>((code << 2) | (attribute & 3));
}

std::uint8_t QTa::jis_high() const {
  // Glyph block of each 256-code group of the converted code.
  static constexpr std::uint8_t kBlocks[36] = {0, 0, 2, 2, 1, 1, 4, 5, 6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                               0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 13, 13};
  const unsigned c = jis_column + 95u;
  const unsigned x = jis_row * 32u + 3040u;
  const unsigned code = ((c & 0x1F) | (x & 0x1E0) | (((c >> 5) & 3) << 9)) + (x & 0xE00) * 3;
  // Codes from 9 KiB on fold back; every column and row keeps d below 36 x 256.
  const unsigned d = (code >> 10) < 9 ? code : code - 9216;
  return static_cast<std::uint8_t>((kBlocks[(d >> 8) % 36] << 2) | ((d >> 6) & 3) | 0x40 | ((attribute >> 2) & 1) << 7);
}

std::uint64_t QTa::ram_offset(std::uint16_t addr) const {
  const unsigned p = ram_banks[(addr >> 12) & 1];
  return ((p >> 3) & 1) * 8192u + (p & 1) * 4096u + (addr & 0xFFF);
}

std::optional<std::uint16_t> QTa::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x6000 && addr < 0x8000) {
    const std::uint64_t i = ram_offset(addr);
    if (i < b.prg_ram.size()) return b.prg_ram[i];
    return std::nullopt;
  }
  if ((addr & 0xFF00) == 0xDC00) return jis_low();
  if ((addr & 0xFF00) == 0xDD00) return jis_high();
  return b.cpu_read(addr);
}

void QTa::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x6000 && addr < 0x8000) {
    const std::uint64_t i = ram_offset(addr);
    if (i < b.prg_ram.size()) b.prg_ram[i] = value;
    return;
  }
  if ((addr & 0xF000) != 0xD000) return;
  switch ((addr >> 8) & 0xF) {
    case 0x0:
    case 0x1:
      ram_banks[(addr >> 8) & 1] = value;
      break;
    case 0x2:
    case 0x3:
    case 0x4:
      b.set_prg_bank(((addr >> 8) & 0xF) - 2, 8, (value & 0x40) ? (value & 0x3F) + 16u : value & 0x0Fu);
      refresh_c000();
      break;
    case 0x5:
      sprite_bank = value & 1;
      break;
    case 0x6:
      latch = (latch & 0xFF00) | value;
      break;
    case 0x7:
      latch = (latch & 0x00FF) | (std::uint32_t{value} << 8);
      break;
    case 0x8:
      irq_line = false;
      irq_enable = irq_after;
      break;
    case 0x9:
      irq_line = false;
      irq_enable = value & 2;
      irq_after = value & 1;
      if (irq_enable) counter = latch;
      break;
    case 0xA:
      to_qtram = value & 1;
      b.mirroring = horizontal_if(value & 2);
      break;
    case 0xB:
      attribute = value & 7;
      refresh_converter();
      break;
    case 0xC:
      jis_column = value & 0x7F;
      refresh_converter();
      break;
    case 0xD:
      jis_row = value & 0x7F;
      refresh_converter();
      break;
    default:
      break;
  }
}

void QTa::cpu_clock(Time) {
  if (!irq_enable) return;
  counter = (counter + 1) & 0xFFFF;
  if (counter == 0) {
    irq_line = true;
    counter = latch & 0xFFFF;
  }
}

// A span is the count up to the wrap, and past it the rounds from the
// latch that the counter makes before the span ends.
void QTa::run_cycles(std::uint32_t n, SpanMix*) {
  if (!irq_enable || n == 0) return;
  const std::uint32_t c = counter & 0xFFFF;
  const std::uint32_t to_wrap = 0x10000 - c;  // the clocks up to the one that wraps
  if (n < to_wrap) {
    counter = c + n;
    return;
  }
  irq_line = true;
  const std::uint32_t start = latch & 0xFFFF;
  counter = start + (n - to_wrap) % (0x10000 - start);
}

// Only the wrap raises the line, and a raised line stays until a write.
std::uint64_t QTa::clocks_before_irq_change() const {
  if (!irq_enable || irq_line) return kIrqNeverChanges;
  return 0xFFFF - (counter & 0xFFFF);
}

// The PRG-RAM pages at $6000 and $7000 make one window when they are one
// page or two that follow each other; the ROM windows are the core's but
// at $C000-$DFFF, which reads through the converter's copy.
void QTa::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.rom_windows(windows);
  const std::uint64_t lo = ram_offset(0x6000), hi = ram_offset(0x7000);
  const std::uint64_t n = b.prg_ram.size();
  if (hi == lo && n >= lo + 0x1000) windows[0] = {b.prg_ram.data() + lo, 0x0FFF};
  if (hi == lo + 0x1000 && n >= lo + 0x2000) windows[0] = {b.prg_ram.data() + lo, 0x1FFF};
  windows[3] = window_c000_.empty() ? CpuReadWindow{} : CpuReadWindow{window_c000_.data(), 0x1FFF};
}

void QTa::refresh_c000() {
  const CpuReadWindow rom = b.whole_prg_window(b.prg_offsets[2]);
  if (!rom.bytes) {
    window_c000_.clear();
    return;
  }
  window_c000_.assign(rom.bytes, rom.bytes + 0x2000);
  refresh_converter();
}

void QTa::refresh_converter() {
  if (window_c000_.empty()) return;
  std::fill_n(window_c000_.begin() + 0x1C00, 0x100, jis_low());
  std::fill_n(window_c000_.begin() + 0x1D00, 0x100, jis_high());
}

unsigned QTa::page(std::uint16_t addr) const {
  return b.four_screen ? 0 : b.ciram_page(addr);
}

std::optional<std::uint8_t> QTa::nametable(std::uint16_t addr) {
  const unsigned p = page(addr);
  if (!b.four_screen) {
    // The attribute fetch comes right before the background tile's pattern
    // fetches; every other nametable fetch latches that cell's QT byte.
    background = (addr & 0x3C0) == 0x3C0;
    if (!background) qt_byte = qtram[p * 1024u + (addr & 0x3FF)];
  }
  if (b.four_screen || to_qtram) return std::nullopt;
  return static_cast<std::uint8_t>(p);
}

std::optional<std::uint8_t> QTa::ppu_read(std::uint16_t addr, Time) {
  if (addr >= 0x2000) return qtram[page(addr) * 1024u + (addr & 0x3FF)];
  if (!background) return chr_ram[chr_index(addr)];
  if (!(qt_byte & 0x40)) return chr_ram[(qt_byte & 1) * 4096u + (addr & 0xFFF)];
  // A kanji glyph: the upper plane is solid in the colour bit, the lower
  // plane comes from the glyph ROM.
  if (addr & 8) return (qt_byte & 0x80) ? 0xFF : 0x00;
  if (kanji.empty()) return std::nullopt;  // no glyph ROM: the bus keeps its value
  std::uint64_t i = ((addr & 7u) << 1) | ((addr >> 4) & 1u) | (((addr >> 5) & 0x7Fu) << 4) | ((qt_byte & 0x3Fu) << 11);
  if (i >= kanji.size()) i %= kanji.size();
  return kanji[i];
}

void QTa::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x2000) {
    qtram[page(addr) * 1024u + (addr & 0x3FF)] = value;
    return;
  }
  background = false;
  chr_ram[chr_index(addr)] = value;
}

namespace vrc5 {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  return build_board<QTa>(std::move(cart), ticks);
}

}  // namespace vrc5

}  // namespace tessaron
