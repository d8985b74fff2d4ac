#include "cartridge/nanjing.hpp"

#include <algorithm>
#include <cstring>

namespace tessaron::nanjing {

namespace {

// The value with bits 0 and 1 exchanged.
std::uint8_t swapped(std::uint8_t v) {
  return static_cast<std::uint8_t>((v & 0xFC) | ((v & 1) << 1) | ((v >> 1) & 1));
}

}  // namespace

NanjingAsic::NanjingAsic(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  // The CHR is RAM whatever the image holds, addressed directly.
  b.chr.assign(std::max<std::size_t>(b.chr.size(), 8192), 0);
  b.chr_writable = true;
  for (unsigned w = 0; w < 8; ++w) b.chr_offsets[w] = w * 1024;
  switch (b.cartridge.info.mapper) {
    case 163:
      variant.kind = NanjingVariant::Nanjing163;
      break;
    case 164:
      variant.kind = NanjingVariant::Nanjing164;
      variant.eeprom = Microwire(512, 9, 8);
      b.battery = true;
      break;
    case 558:
      variant.kind = NanjingVariant::Nanjing558;
      if (b.cartridge.info.prg_nvram == 0) {
        variant.eeprom = Microwire(512, 9, 8);
        b.battery = true;
      }
      break;
    default:
      variant.kind = NanjingVariant::Nanjing162;
      break;
  }
  sync_banks();
}

Status NanjingAsic::validate() const {
  if (b.chr.size() < 8192) return Error{"a state with less than 8 KiB of CHR-RAM"};
  const bool wants_eeprom = variant.kind == NanjingVariant::Nanjing164 || variant.kind == NanjingVariant::Nanjing558;
  if (variant.eeprom) {
    if (!wants_eeprom) return Error{"a state with an EEPROM on a board without one"};
    if (Status s = variant.eeprom->validate(); !s) return s;
  } else if (variant.kind == NanjingVariant::Nanjing164) {
    return Error{"a state without the board's EEPROM"};
  }
  return b.validate();
}

void NanjingAsic::sync_banks() {
  const unsigned r0 = regs[0], r1 = regs[1], r2 = regs[2], r3 = regs[3];
  std::uint64_t bank = 0;
  switch (variant.kind) {
    case NanjingVariant::Nanjing163:
    case NanjingVariant::Nanjing558:
      bank = (r0 & 15) | (((variant.kind == NanjingVariant::Nanjing163 ? r2 : r1) & 3) << 4);
      if (!(r3 & 4)) bank |= 3;
      break;
    case NanjingVariant::Nanjing162: {
      const unsigned bit1 = (r3 & 4) ? (r0 >> 1) & 1 : 1;
      const unsigned bit0 = !(r3 & 1) ? (r1 >> 1) & 1 : (r3 & 4) ? r0 & 1 : 1;
      bank = ((r2 & 3) << 4) | (r0 & 0x0C) | (bit1 << 1) | bit0;
      break;
    }
    case NanjingVariant::Nanjing164:
      if (r0 & 0x10) {
        bank = (r0 & 15) | ((r1 & 3) << 4);
        b.mirroring = vertical_if(r3 & 0x80);
      } else {
        const unsigned outer = (r1 & 3) << 5;
        b.set_prg_bank(0, 16, (r0 & 15) | (((r0 >> 5) & 1) << 4) | outer);
        b.set_prg_bank(2, 16, outer | (!(r0 & 0x40) ? 31 : (r0 & 1) ? 30 : 28));
        b.mirroring = Mirroring::Vertical;
        return;
      }
      break;
  }
  b.set_prg_bank(0, 32, bank);
}

std::optional<std::uint16_t> NanjingAsic::cpu_read(std::uint16_t addr, Time) {
  switch (variant.kind) {
    case NanjingVariant::Nanjing163:
      if ((addr & 0xF300) == 0x5100) return static_cast<std::uint16_t>(0xFB00 | ((~variant.latch & 1) << 2));
      break;
    case NanjingVariant::Nanjing164:
      if ((addr & 0xFF00) == 0x5500)
        return static_cast<std::uint16_t>(0xFB00 | ((~variant.eeprom->output & 1) << 2));
      break;
    case NanjingVariant::Nanjing558:
      if ((addr & 0xFF00) == 0x5500 && variant.eeprom)
        return static_cast<std::uint16_t>(0xFB00 | ((variant.eeprom->output & 1) << 2));
      break;
    default:
      break;
  }
  return b.cpu_read(addr);
}

void NanjingAsic::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x6000) {
    b.cpu_write(addr, value);
    return;
  }
  if ((addr & 0xF000) != 0x5000) return;
  const unsigned n = (addr >> 8) & 15;
  switch (variant.kind) {
    case NanjingVariant::Nanjing162:
      if (n > 3) return;
      regs[n] = value;
      break;
    case NanjingVariant::Nanjing163:
      if (n == 3) {
        regs[3] = value;
        break;
      }
      if (regs[3] & 1) value = swapped(value);
      if (n == 1) {
        // The protection latch: set from bit 2 at even addresses, flipped by
        // bit 0 at odd ones.
        if (!(addr & 1))
          variant.latch = (value >> 2) & 1;
        else if (value & 1)
          variant.latch ^= 1;
        return;
      }
      if (n != 0 && n != 2) return;
      regs[n] = value;
      break;
    case NanjingVariant::Nanjing164:
      if (n == 2) {
        variant.eeprom->write_pins(value & 0x10, value & 0x04, value & 0x01);
        return;
      }
      if (n > 3) return;
      regs[n] = value;
      break;
    case NanjingVariant::Nanjing558: {
      const bool straight = regs[3] & 2;
      if ((addr & 0x0B00) == 0x0100) {
        regs[1] = straight ? value : swapped(value);
      } else if (n == 2) {
        if (variant.eeprom) {
          if (straight)
            variant.eeprom->write_pins(value & 0x04, value & 0x02, value & 0x01);
          else
            variant.eeprom->write_pins(value & 0x04, value & 0x01, value & 0x02);
        }
        return;
      } else if (n == 0) {
        regs[0] = straight ? value : swapped(value);
      } else if (n == 3) {
        regs[3] = value;
      } else {
        return;
      }
      break;
    }
  }
  sync_banks();
}

std::optional<ByteView> NanjingAsic::battery_data() {
  if (variant.eeprom) return ByteView(variant.eeprom->memory);
  return b.battery_data();
}

void NanjingAsic::set_battery_ram(ByteView bytes) {
  if (!variant.eeprom) {
    b.set_battery_ram(bytes);
    return;
  }
  Bytes& mem = variant.eeprom->memory;
  if (bytes.size() == mem.size() && !bytes.empty()) std::memcpy(mem.data(), bytes.data(), bytes.size());
}

bool NanjingAsic::load_battery(ByteView bytes) {
  if (!variant.eeprom) return b.load_battery(bytes);
  Bytes& mem = variant.eeprom->memory;
  if (bytes.size() != mem.size()) return false;
  if (!bytes.empty()) std::memcpy(mem.data(), bytes.data(), bytes.size());
  return true;
}

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  return build_board<NanjingAsic>(std::move(cart), ticks);
}

}  // namespace tessaron::nanjing
