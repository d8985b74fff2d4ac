/*
 * Runs two board wirings from one class: mapper 10 switches a 16 KiB PRG bank, the other 8 KiB.
 * Register writes store four CHR bank numbers, and two latches choose which of them the two 4 KiB
 * CHR windows show. Pattern reads flip those latches, so rendering itself switches banks. A change
 * to a register or latch must be followed by sync_chr to take effect.
 */
#include "cartridge/mmc2.hpp"

namespace tessaron {

Mmc2::Mmc2(Cartridge cart, std::uint64_t ticks) {
  const bool mmc4 = cart.info.mapper == 10;
  prg_bank_kib = mmc4 ? 16 : 8;
  latch0_range = mmc4 ? 8 : 1;
  b = Banked(std::move(cart), ticks);
  const std::uint64_t size = b.prg.size();
  if (mmc4) {
    b.set_prg_bank(0, 16, 0);
    // The 16 KiB that hold the last 8 KiB bank.
    const std::uint64_t start = size >= 8192 ? ((size - 8192) / 16384) * 16384 : 0;
    b.prg_offsets[2] = b.wrap_prg(start);
    b.prg_offsets[3] = b.wrap_prg(start + 8192);
  } else {
    // The last three 8 KiB banks, counted back from the end; on images
    // shorter than 24 KiB the bank numbers go negative and wrap.
    b.prg_offsets[0] = 0;
    const auto n = static_cast<std::int64_t>(size / 8192);
    for (unsigned w = 1; w < 4; ++w) {
      // With 16 KiB, n is 2: window 1 gets -8192, which wraps to 8192.
      std::int64_t off = (n - 4 + static_cast<std::int64_t>(w)) * 8192;
      // Keeps an empty PRG from reaching the modulo, which would divide by zero.
      if (size < 2) {
        off = 0;
      } else {
        off %= static_cast<std::int64_t>(size);
        if (off < 0) off += static_cast<std::int64_t>(size);
      }
      b.prg_offsets[w] = static_cast<std::uint64_t>(off);
    }
  }
  sync_chr();
}

Status Mmc2::validate() const {
  // The latches index chr_registers in sync_chr, so a larger value would select a wrong register.
  if (latches[0] > 1 || latches[1] > 1) return Error{"a state with a CHR latch other than 0 or 1"};
  if (prg_bank_kib != 8 && prg_bank_kib != 16) return Error{"a state with a PRG bank size other than 8 or 16 KiB"};
  return b.validate();
}

void Mmc2::sync_chr() {
  b.set_chr_bank(0, 4, chr_registers[latches[0]]);
  b.set_chr_bank(4, 4, chr_registers[2 + latches[1]]);
}

void Mmc2::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0xA000) {
    b.cpu_write(addr, value);
    return;
  }
  switch (addr >> 12) {
    case 0xA:
      b.set_prg_bank(0, prg_bank_kib, value & 0x0F);
      break;
    case 0xB:
    case 0xC:
    case 0xD:
    case 0xE:
      // $B000 and $C000 fill the lower window's pair, $D000 and $E000 the upper's.
      chr_registers[(addr >> 12) - 0xB] = value & 0x1F;
      sync_chr();
      break;
    default:
      b.mirroring = horizontal_if(value & 1);
      break;
  }
}

std::optional<std::uint8_t> Mmc2::ppu_read(std::uint16_t addr, Time) {
  if (addr >= 0x2000) return b.ppu_read(addr);
  // The byte comes from the bank in use; the latch flips after it.
  const std::optional<std::uint8_t> v = b.chr_read(addr);
  const unsigned row = addr & 0xFF0, low = addr & 0xF;
  if ((row == 0xFD0 || row == 0xFE0) && low >= 8) {
    const bool upper = addr & 0x1000;
    // With latch0_range 1 the lower half reacts only at $0FD8 and $0FE8; with 8, through $0FDF and
    // $0FEF.
    if (upper || low < 8u + latch0_range) {
      // Bit 5 is 0 for $FD8 and 1 for $FE8.
      const std::uint64_t flip = (addr >> 5) & 1;
      std::uint64_t& latch = latches[upper ? 1 : 0];
      if (latch != flip) {
        latch = flip;
        sync_chr();
      }
    }
  }
  return v;
}

namespace mmc2 {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  return build_board<Mmc2>(std::move(cart), ticks);
}

}  // namespace mmc2

}  // namespace tessaron
