/*
 * Runs one board class whose variants differ by mapper and submapper in CHR bank size, outer bank
 * bits and what $6000 shows. Register writes just store values; sync_banks then derives the PRG
 * banks, CHR banks and mirroring from them, so it must follow any change to base, mode or the bank
 * registers. Reads and direct windows must agree on what lies at $6000: banked RAM, a ROM bank or
 * open bus.
 */
#include "cartridge/cony.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cartridge/chinese_common.hpp"

namespace tessaron {

namespace {

constexpr std::size_t kNvramBytes = 32 * 1024;

}  // namespace

Cony::Cony(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  const CartridgeInfo& info = b.cartridge.info;
  // Mapper 264 ignores the record's submapper: it is forced to 0 so that no submapper branch
  // applies.
  remapped = info.mapper == 264;
  submapper = remapped ? 0 : info.submapper;
  two_kib_chr = remapped || submapper == 1;
  // A mask over 16 KiB bank numbers: 7 spans a 128 KiB block, 15 a 256 KiB one.
  inner = (remapped || submapper == 3) ? 7 : 15;
  nvram = !remapped && submapper == 2;
  if (nvram) b.prg_ram.assign(std::max(b.prg_ram.size(), kNvramBytes), 0);
  sync_banks();
}

Status Cony::validate() const {
  // The PRG-RAM page (base bits 6-7) reaches 32 KiB.
  if (nvram && b.prg_ram.size() < kNvramBytes) return Error{"a state with banked PRG-RAM below 32 KiB"};
  return b.validate();
}

void Cony::sync_banks() {
  std::uint64_t e = base, h = 0;
  if (submapper == 3) {
    e = base & 0x3F;
    // Base bits 6-7 pick a 256 KiB CHR block, as h counts 1 KiB banks: base $85 gives PRG bank 5
    // and CHR banks from 512.
    h = std::uint64_t(base >> 6) << 8;
  } else if (submapper == 2) {
    e = base & 0x3F;
    h = std::uint64_t((base >> 4) & 3) << 8;
  }
  switch ((mode >> 3) & 3) {
    case 0:
      b.set_prg_bank(0, 16, e);
      // The last bank of the current block: with inner 15, bank 5 at $8000 puts bank 15 at $C000.
      b.set_prg_bank(2, 16, e | inner);
      break;
    case 1:
      b.set_prg_bank(0, 16, e);
      b.set_prg_bank(2, 16, e);
      break;
    default: {
      // The same block in 8 KiB banks: with inner 15, m is 31, and e = $15 gives outer $20, so
      // $E000 shows bank $3F and a register of $25 gives $20 | 5 = $25.
      const std::uint64_t m = 2 * inner + 1;
      const std::uint64_t outer = (e & ~inner) * 2;
      b.set_prg_bank(0, 8, outer | (prg_regs[0] & m));
      b.set_prg_bank(1, 8, outer | (prg_regs[1] & m));
      b.set_prg_bank(2, 8, outer | (prg_regs[2] & m));
      b.set_prg_bank(3, 8, outer | m);
      break;
    }
  }
  b.mirroring = mirroring_of(mode);
  if (two_kib_chr) {
    static constexpr unsigned kRegs[] = {0, 1, 6, 7};
    for (unsigned q = 0; q < 4; ++q) {
      // The register counts 2 KiB units: 3 gives offsets 6144 and 7168, one for each 1 KiB half.
      const std::uint64_t start = (h * 1024) | (std::uint64_t{chr_regs[kRegs[q]]} * 2048);
      b.chr_offsets[2 * q] = b.wrap_chr(start);
      b.chr_offsets[2 * q + 1] = b.wrap_chr(start + 1024);
    }
  } else {
    for (unsigned k = 0; k < 8; ++k) b.set_chr_bank(k, 1, h | chr_regs[k]);
  }
}

std::optional<std::uint16_t> Cony::cpu_read(std::uint16_t a, Time) {
  if (a >= 0x8000) return b.cpu_read(a);
  if (a >= 0x6000) {
    if (nvram) {
      const std::size_t i = ram_page() | (a & 0x1FFF);
      if (i < b.prg_ram.size()) return b.prg_ram[i];
      return std::nullopt;
    }
    // The empty test also guards the remainder below against division by zero.
    if (!(mode & 0x20) || b.prg.empty()) return std::nullopt;
    return b.prg[(rom6000() | (a & 0x1FFF)) % b.prg.size()];
  }
  const std::uint16_t c = decode(a);
  // The jumper: bits 0-1 read 0, bits 2-7 are open bus.
  if ((c & 0xF100) == 0x5000) return std::uint16_t{0xFC00};
  if ((c & 0xF100) == 0x5100) return scratch[c & 3];
  return std::nullopt;
}

void Cony::cpu_write(std::uint16_t a, std::uint8_t value, Time) {
  const std::uint16_t c = decode(a);
  if (a >= 0x8000) {
    if ((c & 0x8300) == 0x8000) {
      base = value;
    } else if ((c & 0x8300) == 0x8100) {
      mode = value;
    } else if ((c & 0x8301) == 0x8201) {
      counter = static_cast<std::uint16_t>((value << 8) | (counter & 0xFF));
      // Mode bit 7 is sampled here, at the high byte, so a mode write alone does not start or stop
      // the counter. The low byte's write lowers the line instead.
      counting = mode & 0x80;
    } else if ((c & 0x8301) == 0x8200) {
      counter = static_cast<std::uint16_t>((counter & 0xFF00) | value);
      irq_line = false;
    } else if ((c & 0x8318) == 0x8310) {
      chr_regs[c & 7] = value;
    } else if ((c & 0x8318) == 0x8318) {
      a12_clock = value != 0;
    } else {  // c AND $8310 = $8300
      prg_regs[c & 3] = value;
    }
    // Run after every write from $8000 up, even those to the counter, which change no bank.
    sync_banks();
    return;
  }
  if (c < 0x6000 && (c & 0x7100) == 0x5100) {
    scratch[c & 3] = value;
  } else if (a >= 0x6000 && nvram) {
    const std::size_t i = ram_page() | (a & 0x1FFF);
    if (i < b.prg_ram.size()) b.prg_ram[i] = value;
  }
}

// $8000-$FFFF is the core's; $6000-$7FFF the RAM page, the ROM bank or
// open bus (no window).
void Cony::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.rom_windows(windows);
  if (nvram) {
    const std::size_t i = ram_page();
    // Offered only when a full 8 KiB remains from the page on, so a direct read cannot run past
    // the RAM; otherwise cpu_read checks each byte.
    if (i < b.prg_ram.size() && b.prg_ram.size() - i >= 0x2000) windows[0] = {b.prg_ram.data() + i, 0x1FFF};
  } else if (mode & 0x20) {
    windows[0] = b.whole_prg_window(b.prg.empty() ? 0 : rom6000() % b.prg.size());
  }
}

bool Cony::load_battery(ByteView bytes) {
  // A battery image of another length is refused whole and the RAM stays as it was.
  if (!nvram || bytes.size() != b.prg_ram.size()) return false;
  if (!bytes.empty()) std::memcpy(b.prg_ram.data(), bytes.data(), bytes.size());
  return true;
}

namespace cony {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  return build_board<Cony>(std::move(cart), ticks);
}

}  // namespace cony

}  // namespace tessaron
