/*
 * Emulates a cartridge board whose PRG memory is a flash chip that the program can rewrite, along
 * with the chip's command sequence. UnRom512 sorts CPU writes into latch writes, which switch
 * banks and mirroring, and flash writes, which go to Flash::write with an offset built from the
 * current latch. Flash holds only its command state and works on the board's PRG bytes, which are
 * also what is saved and restored as battery data.
 */
#include "cartridge/flash.hpp"

#include <algorithm>
#include <cstring>

namespace tessaron {

// ---- Flash ----

void Flash::write(Bytes& memory, std::uint64_t offset, std::uint8_t value) {
  const std::uint8_t prev = step;
  // Cleared before the write is examined, so a write that does not continue the sequence abandons
  // it; the cases below set the next step.
  step = 0;
  const bool at5555 = (offset & unlock_mask) == (0x5555 & unlock_mask);
  const bool at2aaa = (offset & unlock_mask) == (0x2AAA & unlock_mask);
  switch (prev) {
    case 0:
      if (value == 0xAA && at5555)
        step = 1;
      else if (value == 0xF0)
        id_mode = false;
      break;
    case 1:
      if (value == 0x55 && at2aaa) step = 2;
      break;
    case 2:
      if (!at5555) break;
      if (value == 0x80)
        step = 3;
      else if (value == 0x90)
        id_mode = true;
      else if (value == 0xF0)
        id_mode = false;
      else if (value == 0xA0)
        step = 6;
      break;
    case 3:
      if (value == 0xAA && at5555) step = 4;
      break;
    case 4:
      if (value == 0x55 && at2aaa) step = 5;
      break;
    case 5:
      // The sector is picked by the offset of this last write, not by an unlock address: with
      // 4096-byte sectors, 0x5123 erases 0x5000 to 0x5FFF.
      if (value == 0x30) {
        if (offset < memory.size() && sector_size) {
          const std::uint64_t start = offset / sector_size * sector_size;
          const std::uint64_t end = std::min<std::uint64_t>(memory.size(), start + std::min(sector_size, memory.size() - start));
          std::fill(memory.begin() + static_cast<std::ptrdiff_t>(start), memory.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
        }
        dirty = true;
      } else if (value == 0x10 && at5555) {
        std::fill(memory.begin(), memory.end(), 0xFF);
        dirty = true;
      }
      break;
    case 6:
      // Programming can clear bits but not set them: 0x3C written over 0xF0 leaves 0x30. Bringing
      // bits back to 1 takes an erase.
      if (offset < memory.size()) memory[offset] &= value;
      dirty = true;
      break;
    default:
      break;
  }
}

Status Flash::validate() const {
  // A power of two shares no bit with the number below it; zero needs its own test, as it would
  // pass that one.
  if (sector_size == 0 || (sector_size & (sector_size - 1)) != 0)
    return Error{"a state with a flash sector of " + std::to_string(sector_size) + " bytes"};
  return {};
}

// ---- UNROM 512 ----

UnRom512::UnRom512(Cartridge cart, std::uint64_t ticks) {
  // Copied now because the cartridge is moved into the board further down; chr_ram_default is
  // worked out early for the same reason.
  const CartridgeInfo info = cart.info;
  std::uint8_t bits;
  // The header bits can hold both flags at once, value 9, which selects cart_vram; the fallback
  // yields only 8, 1 or 0.
  if (cart.header.size() >= 7)
    bits = cart.header[6] & 0x09;
  else
    bits = info.mirroring == '4' ? 8 : info.mirroring == 'V' ? 1 : 0;
  const bool chr_ram_default = cart.chr.empty() && (!cart.nes2 || info.chr_ram + info.chr_nvram == 0);

  b = Banked(std::move(cart), ticks);
  // The flash is addressed exactly as it is, without the repetition of small
  // PRG images.
  b.prg = b.cartridge.prg;
  b.four_screen = false;
  // 32 KiB gives the four 8 KiB banks that the latch's two CHR bits can select.
  if (chr_ram_default) b.chr.assign(32768, 0);

  submapper = info.submapper;
  one_screen = submapper != 3 && bits == 8;
  cart_vram = submapper != 3 && bits == 9;
  // Submapper 0 leaves the choice to the battery flag. No combination gives both bus conflicts and
  // a writable flash.
  bus_conflicts = submapper != 0 ? submapper == 2 : !info.battery;
  flashable = info.battery && (submapper == 0 || submapper == 1 || submapper == 4);
  if (one_screen)
    b.mirroring = Mirroring::OneScreen0;
  else if (submapper == 3)
    b.mirroring = Mirroring::Horizontal;

  b.set_prg_bank(0, 16, 0);
  // The last bank stays here, since write_latch replaces only the one at slot 0.
  b.set_prg_bank(2, 16, b.last_prg_bank(16));
  b.set_chr_bank(0, 8, 0);

  flash.unlock_mask = 0x7FFF;
  flash.sector_size = 4096;
  flash.manufacturer_id = 0xBF;
  flash.device_id = 0xB7;
  latch = 0;
}

void UnRom512::write_latch(std::uint8_t value) {
  // Bits 0-4 pick the PRG bank, 5-6 the CHR bank, and bit 7 the mirroring where the board allows
  // it: 0xA3 means PRG 3, CHR 1 and bit 7 set.
  latch = value;
  b.set_prg_bank(0, 16, value & 0x1F);
  b.set_chr_bank(0, 8, (value >> 5) & 3);
  if (one_screen)
    b.mirroring = one_screen_page(value & 0x80);
  else if (submapper == 3)
    b.mirroring = vertical_if(value & 0x80);
}

void UnRom512::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
  } else if (bus_conflicts) {
    // Here the whole range from 0x8000 reaches the latch; without conflicts the half below 0xC000
    // is left to the flash.
    write_latch(b.bus_conflict(addr, value));
  } else if (addr >= 0xC000) {
    write_latch(value);
  } else if (flashable && !b.prg.empty()) {
    // The flash sees the bank of the latch on its upper address lines.
    const std::uint64_t offset = ((latch & 0x1FULL) * 16384 + (addr & 0x3FFF)) % b.prg.size();
    flash.write(b.prg, offset, value);
  }
}

void UnRom512::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  if (!flash.id_mode) return;
  for (std::size_t k = 0; k < 4; ++k)
    if (b.prg_offsets[k] <= 1) windows[1 + k] = {};
}

std::optional<std::uint8_t> UnRom512::ppu_read(std::uint16_t addr, Time) {
  if (addr >= 0x2000 && cart_vram) {
    const std::uint64_t i = vram_base() + (addr & 0x1FFF);
    // The index is checked because the CHR memory may be smaller than the area addressed.
    if (i < b.chr.size()) return b.chr[i];
    return std::nullopt;
  }
  return b.ppu_read(addr);
}

void UnRom512::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x2000 && cart_vram) {
    const std::uint64_t i = vram_base() + (addr & 0x1FFF);
    if (i < b.chr.size()) b.chr[i] = value;
    return;
  }
  b.ppu_write(addr, value);
}

std::optional<ByteView> UnRom512::battery_data() {
  if (!flashable) return std::nullopt;
  return ByteView(b.prg);
}

void UnRom512::set_battery_ram(ByteView bytes) {
  // Data of another length is ignored without a report, unlike in load_battery, which returns
  // false.
  if (bytes.size() == b.prg.size() && !bytes.empty()) std::memcpy(b.prg.data(), bytes.data(), bytes.size());
}

bool UnRom512::load_battery(ByteView bytes) {
  if (!flashable) return false;
  // With no PRG the only matching save is an empty one, and returning here avoids a copy from a
  // null pointer.
  if (b.prg.empty()) return bytes.empty();
  if (bytes.size() != b.prg.size()) return false;
  std::memcpy(b.prg.data(), bytes.data(), bytes.size());
  return true;
}

Status UnRom512::validate() const {
  if (Status s = b.validate(); !s) return s;
  return flash.validate();
}

}  // namespace tessaron
