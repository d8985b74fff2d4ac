/*
 * Builds and runs a family of bank-switching boards on top of shared MMC3 and VRC4 cores.
 * make_board picks the class; after that, register writes change stored state and sync_banks or
 * set_chr turns that state into window offsets, so that a read only has to add the low address
 * bits. Boards with a separate CHR-RAM also keep a flag per pattern window, and the flag and the
 * offset must be set together because the offset is wrapped to the size of the memory the flag
 * names. A new register that affects banking therefore has to be followed by a recomputation.
 */
#include "cartridge/waixing.hpp"

#include <algorithm>
#include <string>

namespace tessaron::waixing {

namespace {

// offset mod n, n below 2 counting as 1.
std::uint64_t wrap(std::uint64_t offset, std::uint64_t n) { return n < 2 ? 0 : offset % n; }

// An index into a RAM of length n that is normally already below n; the
// division only runs for the unusual lengths.
std::uint64_t fold(std::uint64_t i, std::uint64_t n) { return i < n ? i : wrap(i, n); }

Cartridge rewired(Cartridge cart, std::uint16_t mapper, std::uint8_t submapper) {
  cart.info.mapper = mapper;
  cart.info.submapper = submapper;
  return cart;
}

// Each declared size is capped before the two are added, and a cartridge that declares no CHR-RAM
// still gets 8 KiB.
std::uint64_t chr_ram_size(const Cartridge& c) {
  const std::uint64_t n = std::min(c.info.chr_ram, kMaxRamBytes) + std::min(c.info.chr_nvram, kMaxRamBytes);
  return std::max<std::uint64_t>(8192, n);
}

}  // namespace

Status validate_split(const Banked& b, const Bytes& ram, const RamWindows& on) {
  if (Status s = b.validate_timing(); !s) return s;
  // An empty memory counts as one byte long here and below, so that offset 0, which wrap gives for
  // an empty memory, is accepted.
  const std::uint64_t prg_limit = std::max<std::uint64_t>(b.prg.size(), 1);
  for (std::uint64_t o : b.prg_offsets)
    if (o >= prg_limit) return Error{"a state with a PRG window outside PRG memory"};
  for (unsigned w = 0; w < 8; ++w) {
    const std::uint64_t limit = std::max<std::uint64_t>((on[w] ? ram : b.chr).size(), 1);
    if (b.chr_offsets[w] >= limit) return Error{"a state with a CHR window outside CHR memory"};
  }
  const std::uint64_t ram_limit = std::max<std::uint64_t>(b.prg_ram.size(), 1);
  // The first test keeps the subtraction from wrapping below zero. With 8 KiB of RAM, offset 0 and
  // mask 0x1FFF pass, since 8191 is below 8192, while any larger offset fails with that mask.
  if (b.prg_ram_offset >= ram_limit || (b.prg_ram_mask & 0x7FFF) >= ram_limit - b.prg_ram_offset)
    return Error{"a state with a PRG-RAM window outside PRG-RAM"};
  if (b.four_screen && b.vram.size() != 4096)
    return Error{"a state with four-screen nametables but " + std::to_string(b.vram.size()) +
                 " bytes of nametable RAM"};
  return {};
}

// ---- FK23C ----

Fk23c::Fk23c(Cartridge cart, std::uint64_t ticks, bool jn) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  const Cartridge& c = m.b.cartridge;
  jncota = jn;
  submapper = c.info.submapper;
  wide_mmc3 = submapper == 1 || submapper == 3;
  has_rom = !c.chr.empty();
  // Entries 0-5 are CHR banks and 6-7 the switchable PRG banks. Entries 8 and 9 start at the same
  // 0xFE and 0xFF that sync_banks uses as fixed banks while extended is clear.
  registers = {0, 2, 4, 5, 6, 7, 0, 1, 0xFE, 0xFF, 0xFF, 0xFF};
  chr_ram.assign(chr_ram_size(c), 0);
  if (jncota) m.b.mirroring = Mirroring::Horizontal;
  m.b.prg_ram.assign(std::max<std::size_t>(8192, m.b.prg_ram.size()), 0);
  m.b.prg_ram_offset = 0;
  m.b.prg_ram_mask = 0x1FFF;
  m.b.prg_ram_enabled = false;
  m.b.prg_ram_writable = true;
  sync_banks();
}

void Fk23c::sync_banks() {
  Banked& b = m.b;
  const unsigned s = submapper;
  const unsigned mm = mode;
  const auto& r = registers;
  const unsigned bs = m.bank_select;

  // PRG, in 16 KiB units for the outer bank and 8 KiB for the MMC3 modes.
  std::uint64_t c = 0;
  // Collects scattered register bits into one outer bank number, counted in steps of 128 banks of
  // 16 KiB. On submapper 2, mode 0x88 with chr_base 0 gives 3 * 128 = 384, which is 6 MiB into the
  // ROM.
  if (s == 2)
    c = (((mm >> 3) & 1) | (((mm >> 7) & 1) << 1) | (((chr_base >> 6) & 3u) << 2) | (((chr_base >> 5) & 1u) << 4)) *
        128;
  else if (s == 3)
    c = std::uint64_t{prg_high} * 128;
  else if (s == 4)
    c = chr_base & 0x80;
  else if (s == 5)
    c = std::uint64_t{prg_high} * 32;
  // Submapper 5 steps its outer bank by 32, so only five bits of prg_base may remain below it.
  const std::uint64_t x = prg_base & (s == 5 ? 0x1F : 0x7F);
  const std::uint64_t y = c | x;
  const unsigned p = mm & 7;
  std::array<std::uint64_t, 4> prg8{};
  if (p >= 3 && !extended) {
    std::uint64_t lo = 0, hi = 0;  // 16 KiB banks at $8000 and $C000
    if (p == 3) {
      lo = hi = y;
    } else if (p == 4) {
      lo = (y >> 1) * 2;
      hi = lo + 1;
    } else {
      // The latch picks the bank at $8000 within a block of eight, and $C000 keeps the block's
      // last one. With c = 0, x = 0x0B and a latch of 2, lo is 10 and hi is 15, so the 8 KiB banks
      // are 20, 21, 30 and 31.
      lo = c | (x & 0x78) | (discrete_latch & 7);
      hi = c | (x & 0x78) | 7;
    }
    prg8 = {2 * lo, 2 * lo + 1, 2 * hi, 2 * hi + 1};
  } else {
    std::uint64_t g, h, f1 = 0xFE, f2 = 0xFF;
    if (extended || wide_mmc3) {
      g = 0xFF;
      // Here the registers choose among all 256 banks of a 2 MiB block, so prg_base drops out and
      // just the outer bank sets the start.
      h = ((c >> 7) & 0xFF) * 256;
      if (extended) {
        f1 = r[8];
        f2 = r[9];
      }
    } else {
      // g is the mask inside the block: 0x3F, 0x1F or 0x0F for 512, 256 or 128 KiB. With p = 1 and
      // y = 0x14, h is 0x28 with its low five bits cleared, 0x20, and the fixed last bank is 0x20
      // + 0x1F = 63.
      g = 0x3Fu >> std::min(p, 2u);
      h = (2 * y) & ~g;
    }
    const bool swap = bs & 0x40;
    prg8 = {h + ((swap ? f1 : r[6]) & g), h + (r[7] & g), h + ((swap ? r[6] : f1) & g), h + (f2 & g)};
  }
  for (unsigned w = 0; w < 4; ++w) b.prg_offsets[w] = b.wrap_prg(prg8[w] * 8192);

  // CHR: byte offsets per window and which memory each shows.
  std::uint64_t cb = chr_base | (std::uint64_t{chr_high} << 8);
  std::array<std::uint64_t, 8> off{};
  RamWindows ram{};
  const bool chr_ram_overlay = s == 2 && (ram_config & 0x24) == 0x24;
  if (mm & 0x40) {
    if (s == 1 && !(mm & 0x20)) {
      // The last value written to $8000-$FFFF replaces the low one or two bits of the bank. With n
      // = 3, cb = 0x15 and a latch of 2, the result is 0x16.
      const std::uint64_t n = (mm & 0x10) ? 1 : 3;
      cb = (cb & ~n) | (discrete_latch & n);
    }
    // Each 2 KiB piece starts 4 KiB after the one before it, so one bank number covers a 16 KiB
    // stretch and cb is scaled by 16384 instead of 8192.
    static constexpr std::uint64_t kJncota[8] = {0, 0x400, 0x1000, 0x1400, 0x2000, 0x2400, 0x3000, 0x3400};
    for (unsigned k = 0; k < 8; ++k) off[k] = jncota ? cb * 16384 + kJncota[k] : cb * 8192 + k * 1024;
    const bool on = !has_rom || (chr_ram_overlay && cb == 0);
    ram.fill(on);
  } else {
    std::array<std::uint64_t, 8> v{};  // A, A', B, B', C, C', D, D'
    if (!extended) {
      // u limits the registers to a 128 or 256 KiB block. With cb = 0x12 and u = 0x7F, cb * 8 is
      // 0x90 and t becomes 0x80, so r[2] = 5 selects 1 KiB bank 0x85.
      const std::uint64_t u = (mm & 0x10) ? 0x7F : 0xFF;
      const std::uint64_t t = (cb * 8) & ~u;
      v = {t | (r[0] & 0xFE & u), t | ((r[0] | 1u) & u), t | (r[1] & 0xFE & u), t | ((r[1] | 1u) & u),
           t | (r[2] & u),        t | (r[3] & u),        t | (r[4] & u),        t | (r[5] & u)};
    } else {
      const std::uint64_t t = (cb * 8) & ~std::uint64_t{0xFF};
      // In this mode R0 and R1 lose their 2 KiB pairing: R10 and R11 supply the second window of
      // each pair.
      v = {t | r[0], t | r[10], t | r[1], t | r[11], t | r[2], t | r[3], t | r[4], t | r[5]};
    }
    // Bit 7 of the bank select exchanges the two pattern tables: windows then starts 4, 5, 6, 7
    // and goes on with 0, 1, 2, 3.
    const unsigned w = (bs & 0x80) ? 4 : 0;
    const unsigned windows[8] = {w, w + 1, w + 2, w + 3, w ^ 4, w ^ 5, w ^ 6, w ^ 7};
    for (unsigned i = 0; i < 8; ++i) {
      // With the 2 KiB arrangement each pair of windows takes the even value.
      const std::uint64_t bank = jncota ? v[i & ~1u] : v[i];
      // With the 2 KiB arrangement, v[4] = 5 puts windows i = 4 and i = 5 at bytes 10240 and
      // 11264, and v[5] is ignored. The overlay limits below, four or eight banks, both come to 8
      // KiB.
      off[windows[i]] = jncota ? bank * 2048 + (i & 1) * 1024 : bank * 1024;
      bool on;
      if (!has_rom)
        on = true;
      else if (s <= 1)
        on = mm & 0x20;
      else
        on = chr_ram_overlay && bank < (jncota ? 4u : 8u);
      ram[windows[i]] = on;
    }
  }
  // The flags must be final by now, as each offset is wrapped to the length of the memory its
  // window shows.
  for (unsigned k = 0; k < 8; ++k) b.chr_offsets[k] = wrap(off[k], (ram[k] ? chr_ram : b.chr).size());
  chr_ram_window = ram;
}

std::optional<std::uint16_t> Fk23c::cpu_read(std::uint16_t addr, Time) {
  const Banked& b = m.b;
  if (addr >= 0x8000) return b.cpu_read(addr);
  const std::uint64_t n = b.prg_ram.size();
  if (n == 0) return std::nullopt;
  if (ram_mode()) {
    // The low two bits of ram_config pick an 8 KiB page. Page 2 turns $7123 into 0x5123, which
    // fold brings back to 0x1123 if the RAM has just 8 KiB.
    if (addr >= 0x6000) return b.prg_ram[fold((ram_config & 3u) * 8192 + (addr & 0x1FFF), n)];
    // These 4 KiB are the same bytes that page 2 shows at $7000-$7FFF. Bit 6 of ram_config takes
    // them away from $5000 and gives the range back to the outer registers.
    if (addr >= 0x5000 && !(ram_config & 0x40)) return b.prg_ram[fold(0x5000 + (addr & 0x0FFF), n)];
    return std::nullopt;
  }
  if (addr >= 0x6000 && b.prg_ram_enabled) return b.prg_ram[fold(addr & 0x1FFF, n)];
  return std::nullopt;
}

// The PRG-RAM at $6000 as cpu_read shows it, when all 8 KiB lie inside it.
void Fk23c::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  const Banked& b = m.b;
  b.rom_windows(windows);
  if (!ram_mode() && !b.prg_ram_enabled) return;
  const std::uint64_t from = ram_mode() ? (ram_config & 3u) * 8192 : 0;
  // A page that runs past the end needs fold on each access, which a plain pointer cannot do, so
  // it gets no RAM window here.
  if (b.prg_ram.size() >= from + 0x2000) windows[0] = {b.prg_ram.data() + from, 0x1FFF};
}

void Fk23c::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  Banked& b = m.b;
  if (addr >= 0x8000) {
    // Stored before decoding, so that writes to the IRQ registers change the latch too.
    discrete_latch = value;
    switch (addr & 0xE003) {
      case 0x8000:
        m.bank_select = value;
        break;
      case 0x8001: {
        // Only extended mode can reach entries 8-11, and indices 12-15 are dropped because the
        // array ends at 11.
        const unsigned i = m.bank_select & (extended ? 0x0F : 0x07);
        if (i <= 11) registers[i] = value;
        break;
      }
      case 0xA000: {
        b.mirroring = jncota ? Mirroring::Horizontal : mirroring_of(value & (ram_mode() ? 3 : 1));
        break;
      }
      case 0xA001:
        // Once bit 5 of ram_config is set, later writes keep landing there, including the one that
        // clears the bit. Only the write after that reaches the enable and protect bits again.
        if (submapper == 2 && ((value & 0x20) || (ram_config & 0x20))) {
          ram_config = value;
        } else {
          b.prg_ram_enabled = value & 0x80;
          b.prg_ram_writable = !(value & 0x40);
        }
        break;
      case 0xC000:
      case 0xC001:
      case 0xE000:
      case 0xE001:
        // The IRQ registers; the banks wait for the next recomputation.
        m.write_register(*this, addr, value);
        return;
      default:
        break;
    }
    sync_banks();
    return;
  }
  const std::uint64_t n = b.prg_ram.size();
  if (ram_mode()) {
    if (addr >= 0x6000) {
      if (n) b.prg_ram[fold((ram_config & 3u) * 8192 + (addr & 0x1FFF), n)] = value;
      return;
    }
    if (addr >= 0x5000 && !(ram_config & 0x40)) {
      if (n) b.prg_ram[fold(0x5000 + (addr & 0x0FFF), n)] = value;
      return;
    }
  } else if (addr >= 0x6000) {
    if (n && b.prg_ram_enabled && b.prg_ram_writable) b.prg_ram[fold(addr & 0x1FFF, n)] = value;
    return;
  }
  write_outer(addr, value);
}

void Fk23c::write_outer(std::uint16_t addr, std::uint8_t value) {
  // The register file is hidden exactly when cpu_write maps RAM at $5000: bit 5 set and bit 6
  // clear.
  if ((ram_config & 0x60) != 0x20 && (addr & 0xF000) == 0x5000) {
    if (!(addr & 0x10)) return;
    // Submapper 3 decodes one more address bit. $5015 sets prg_high there, but on the others it
    // comes out as 1 and sets prg_base.
    switch (addr & (submapper == 3 ? 7 : 3)) {
      case 0:
        mode = value;
        break;
      case 1:
        prg_base = value & 0x7F;
        break;
      case 2:
        chr_base = value;
        // Clearing the latch makes the latch-driven modes start again from the first bank of their
        // group.
        discrete_latch = 0;
        break;
      case 3:
        extended = (value & 2) && (submapper == 1 || submapper == 2);
        break;
      case 5:
        prg_high = value & 0x0F;
        break;
      case 6:
        chr_high = value & 0x0F;
        break;
      default:
        break;
    }
    sync_banks();
  } else if (submapper == 5 && (addr & 0xF800) == 0x4800) {
    prg_high = value & 0x3F;
    sync_banks();
  }
}

// ---- mixed CHR ROM and CHR-RAM ----

MixedChr::MixedChr(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  const Cartridge& c = m.b.cartridge;
  kind = c.info.mapper;
  switch (kind) {
    case 74:
      window = {{8, 2}};
      break;
    case 192:
      window = {{8, 4}};
      break;
    case 194:
      window = {{0, 2}};
      break;
    default:  // 191, 195
      window = {{40, 4}};
      break;
  }
  dushen_outer = kind == 191 && (c.info.submapper == 1 || c.chr.size() >= 256 * 1024);
  // The size has to be in place before sync_banks, since wrap reduces RAM offsets by it and an
  // empty RAM would turn them all into 0.
  chr_ram.assign(chr_ram_size(c), 0);
  sync_banks();
  if (kind == 195 && c.info.prg_ram == 4096) low_ram = Bytes(4096, 0);
}

Status MixedChr::validate() const {
  if (low_ram && low_ram->size() != 4096) return Error{"a state with low RAM that is not 4 KiB"};
  return validate_split(m.b, chr_ram, chr_ram_window);
}

void MixedChr::sync_banks() {
  const std::int64_t n = m.b.prg_banks(8);
  const auto& r = m.registers;
  const bool swap = m.bank_select & 0x40;
  m.map_prg(0, swap ? n - 2 : r[6]);
  std::int64_t c000 = swap ? r[6] : n - 2;
  // With outer = 1 the banks at $C000 and $E000 are 26 and 27. The test looks at the chosen bank,
  // so with swap set an r[6] of n - 2 or more is redirected too.
  if (dushen_outer && c000 >= n - 2) c000 = 2 * outer + 24;
  m.map_prg(2, c000);
  m.map_prg(1, r[7]);
  m.map_prg(3, dushen_outer ? 2 * outer + 25 : n - 1);

  const unsigned w = (m.bank_select & 0x80) ? 4 : 0;
  // set_chr_banks multiplies by the count, so the halved register gives an even start: r[0] = 5
  // passes 2 and shows banks 4 and 5.
  set_chr_banks(w, 2, r[0] >> 1);
  set_chr_banks(w + 2, 2, r[1] >> 1);
  set_chr_banks(w ^ 4, 1, r[2]);
  set_chr_banks(w ^ 5, 1, r[3]);
  set_chr_banks(w ^ 6, 1, r[4]);
  set_chr_banks(w ^ 7, 1, r[5]);
}

void MixedChr::set_chr_banks(unsigned first, unsigned count, std::uint64_t bank) {
  Banked& b = m.b;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned k = (first + i) & 7;
    const std::uint64_t o = bank * count + i;
    // Keeps the bank number as the registers gave it, before any redirection, because ppu_write
    // reads its bits to decide where the RAM range goes.
    window_banks[k] = o;
    bool ram = false;
    std::uint64_t at = o * 1024;
    const bool in_window = window && o >= window->first && o - window->first < window->second;
    if (kind == 191) {
      // While outer is below 3, bit 7 is forced on and the window stays in ROM. Otherwise bit 7
      // selects the RAM, of which bank bit 0 picks one of two 1 KiB pages.
      if (dushen_outer && outer < 3) {
        at = (o | 0x80) * 1024;
      } else if (o & 0x80) {
        ram = true;
        at = (o & 1) * 1024;
      }
    } else if (in_window) {
      ram = true;
      // Mapper 195 places a bank by its low three bits, so range 40-43 shows RAM pages 0-3 and
      // range 76-79 pages 4-7. The others count from the start of the range: bank 9 in a range
      // from 8 is page 1.
      at = (kind == 195 ? (o & 7) : o - window->first) * 1024;
    }
    chr_ram_window[k] = ram;
    b.chr_offsets[k] = wrap(at, (ram ? chr_ram : b.chr).size());
  }
}

std::optional<std::uint16_t> MixedChr::cpu_read(std::uint16_t addr, Time) {
  if (low_ram && (addr & 0xF000) == 0x5000) return (*low_ram)[addr & 0xFFF];
  return m.b.cpu_read(addr);
}

void MixedChr::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (low_ram && (addr & 0xF000) == 0x5000) {
    (*low_ram)[addr & 0xFFF] = value;
    return;
  }
  if (dushen_outer && (addr & 0xF0FF) == 0x90AA) {
    outer = value & 3;
    sync_banks();
  }
  m.write_register(*this, addr, value);
}

void MixedChr::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x2000) {
    m.b.ppu_write(addr, value);
    return;
  }
  const unsigned w = (addr >> 10) & 7;
  if (chr_ram_window[w]) {
    split_chr_write(m.b, chr_ram, chr_ram_window, addr, value);
    return;
  }
  const std::uint64_t v = window_banks[w];
  if (kind != 195 || !(v & 0x80)) return;
  // Writing to a ROM window that holds a bank with bit 7 set moves the RAM.
  if (v & 0x10) {
    window.reset();
  } else {
    // Bits 0, 2 and 5 do not matter. Bank 0x8D reduces to 0x88 and moves the RAM to banks 76-79.
    switch (v & 0xCA) {
      case 0x80:
        window = {{40, 4}};
        break;
      case 0x82:
        window = {{0, 4}};
        break;
      case 0x88:
        window = {{76, 4}};
        break;
      case 0x8A:
        window = {{100, 4}};
        break;
      case 0xC0:
        window = {{70, 2}};
        break;
      case 0xC2:
        window = {{124, 2}};
        break;
      case 0xC8:
        window = {{10, 2}};
        break;
      default:  // 0xCA
        window.reset();
        break;
    }
  }
  // Rebuilds the windows at once from the unchanged registers, so a window may turn from ROM to
  // RAM or back right after this write.
  sync_banks();
}

// ---- mapper 198 ----

Xiangfeng198::Xiangfeng198(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  low_ram.assign(4096, 0);
  sync_banks();
}

Status Xiangfeng198::validate() const {
  if (low_ram.size() != 4096) return Error{"a state with low RAM that is not 4 KiB"};
  return m.validate();
}

void Xiangfeng198::sync_banks() {
  const std::int64_t n = m.b.prg_banks(8);
  auto remap = [n](std::int64_t bank) {
    // The ROM's last two banks move to the top of the 80-bank space and the rest keep their
    // numbers modulo 80. With n = 64, bank 63 becomes 79 and bank 10 stays 10.
    std::int64_t r = (bank < n - 2 ? bank : bank - n + 80) % 80;
    return r < 0 ? r + 80 : r;
  };
  const auto& r = m.registers;
  const bool swap = m.bank_select & 0x40;
  m.map_prg(0, swap ? 78 : remap(r[6]));
  m.map_prg(1, remap(r[7]));
  m.map_prg(2, swap ? remap(r[6]) : 78);
  m.map_prg(3, 79);
  for (unsigned w = 0; w < 8; ++w) m.b.set_chr_bank(w, 1, m.chr_bank(w));
}

std::optional<std::uint16_t> Xiangfeng198::cpu_read(std::uint16_t addr, Time) {
  if ((addr & 0xF000) == 0x5000) return low_ram[addr & 0xFFF];
  return m.b.cpu_read(addr);
}

void Xiangfeng198::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if ((addr & 0xF000) == 0x5000) {
    low_ram[addr & 0xFFF] = value;
    return;
  }
  m.write_register(*this, addr, value);
}

// ---- mapper 199 ----

Board199::Board199(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  sync_banks();
  Banked& b = m.b;
  b.prg_ram.assign(std::max<std::size_t>(32768, b.prg_ram.size()), 0);
  b.prg_ram_offset = 0;
  b.prg_ram_mask = 0x1FFF;
  if (b.cartridge.chr.empty()) b.chr.assign(std::max<std::size_t>(8192, b.chr.size()), 0);
}

Status Board199::validate() const {
  // cpu_read and cpu_write index from $5000 without a bounds check, and $7FFF needs byte 0x2FFF.
  if (m.b.prg_ram.size() < 0x3000) return Error{"a state with less than 12 KiB of PRG-RAM"};
  return m.validate();
}

void Board199::sync_banks() {
  for (unsigned w = 0; w < 4; ++w) m.map_prg(w, m.prg_bank(w));
  // The CHR registers have no effect here: window w always takes the w-th KiB.
  for (unsigned w = 0; w < 8; ++w) m.b.chr_offsets[w] = m.b.wrap_chr(w * 1024);
}

std::optional<std::uint16_t> Board199::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) return m.b.cpu_read(addr);
  if (addr < 0x5000) return std::nullopt;
  return m.b.prg_ram[addr - 0x5000];
}

// $6000-$7FFF shows the PRG-RAM from 4 KiB on, which is always there.
void Board199::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  m.b.cpu_read_windows(windows);
  windows[0] = {m.b.prg_ram.data() + 0x1000, 0x1FFF};
}

void Board199::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    m.write_register(*this, addr, value);
  } else if (addr >= 0x5000) {
    m.b.prg_ram[addr - 0x5000] = value;
  }
}

// ---- mapper 249 ----

namespace {

// For each pattern, the MMC3 address line that feeds each output line:
// PRG lines A14-A17 (8 KiB bank bits 1-4) and CHR lines A12-A17 (1 KiB bank
// bits 2-7).
constexpr std::uint8_t kPrgLines[4][4] = {
    {14, 15, 16, 17}, {15, 14, 17, 16}, {17, 16, 14, 15}, {16, 17, 15, 14}};
constexpr std::uint8_t kChrLines[8][6] = {
    {12, 13, 14, 15, 16, 17}, {15, 16, 17, 14, 13, 12}, {13, 17, 16, 12, 14, 15}, {14, 15, 17, 16, 12, 13},
    {13, 14, 12, 15, 17, 16}, {12, 13, 17, 14, 15, 16}, {16, 17, 12, 13, 14, 15}, {15, 14, 13, 12, 16, 17}};

// Bank bits `low`..`low + count - 1` (lines `first_line` upwards) rebuilt
// from the lines the table row names.
template <std::size_t N>
std::int64_t permute(std::int64_t bank, const std::uint8_t (&row)[N], unsigned low, unsigned first_line) {
  std::int64_t out = bank & ~(((std::int64_t{1} << N) - 1) << low);
  for (unsigned i = 0; i < N; ++i) out |= ((bank >> (row[i] - first_line + low)) & 1) << (low + i);
  return out;
}

}  // namespace

T9552::T9552(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

void T9552::sync_banks() {
  // Row 0 of both tables changes nothing, so pattern 0 acts as a plain MMC3. PRG has only four
  // rows, so patterns 4-7 repeat them with different CHR rows.
  for (unsigned w = 0; w < 4; ++w) m.map_prg(w, permute(m.prg_bank(w), kPrgLines[pattern & 3], 1, 14));
  for (unsigned w = 0; w < 8; ++w)
    m.b.chr_offsets[w] = m.b.wrap_chr(
        static_cast<std::uint64_t>(permute(m.chr_bank(w), kChrLines[pattern & 7], 2, 12)) * 1024);
}

void T9552::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if ((addr & 0xF000) == 0x5000) {
    pattern = value & 7;
    sync_banks();
    return;
  }
  m.write_register(*this, addr, value);
}

// ---- mappers 252 and 253 ----

WaixingVrc4::WaixingVrc4(Cartridge cart, std::uint64_t ticks)
    : Vrc24Holder(Vrc24(rewired(cart.clone(), 23, 2), ticks)) {
  // The core was given a renumbered clone, so cart still carries 252 or 253 here. Under the
  // initial mask 0xFE, the RAM banks are 6 and 7 or 4 and 5.
  ram_match = cart.info.mapper == 252 ? 6 : 4;
  chr_ram.assign(2048, 0);
  sync_prg();
}

Status WaixingVrc4::validate() const {
  for (const auto* lines : {&v.lines0, &v.lines1})
    for (std::uint32_t line : *lines)
      if (line > 15) return Error{"a state with a VRC wiring line above A15"};
  return validate_split(v.b, chr_ram, chr_ram_window);
}

void WaixingVrc4::set_chr(unsigned index, std::uint64_t value) {
  banks[index & 7] = value;
  // All eight windows are redone, not just the one written, because ppu_write may have changed the
  // matching rule since the last call. With ram_match 6, bank 7 shows the RAM from byte 1024.
  for (unsigned k = 0; k < 8; ++k) {
    const std::uint64_t bank = banks[k];
    const bool ram = (bank & ram_mask) == ram_match;
    chr_ram_window[k] = ram;
    v.b.chr_offsets[k] = ram ? wrap((bank & 1) * 1024, chr_ram.size()) : v.b.wrap_chr(bank * 1024);
  }
}

void WaixingVrc4::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x2000) {
    v.b.ppu_write(addr, value);
    return;
  }
  split_chr_write(v.b, chr_ram, chr_ram_window, addr, value);
  // A few bank values written through change which values select the RAM,
  // from the next CHR register write on.
  switch (banks[(addr >> 10) & 7]) {
    case 0x88:
      ram_mask = 0xFC;
      ram_match = 0x4C;
      break;
    case 0xC8:
      ram_mask = 0xFE;
      ram_match = 0x04;
      break;
    case 0xC2:
      ram_mask = 0xFE;
      ram_match = 0x7C;
      break;
    default:
      break;
  }
}

// ---- factory ----

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 176:
      return build_board<Fk23c>(std::move(cart), ticks, false);
    case 523:
      // Must come before the board is built, as the constructor copies the submapper, and value 2
      // is what opens the RAM configuration and extended registers.
      cart.info.submapper = 2;
      return build_board<Fk23c>(std::move(cart), ticks, true);
    case 198:
      return build_board<Xiangfeng198>(std::move(cart), ticks);
    case 199:
      return build_board<Board199>(std::move(cart), ticks);
    case 249:
      return build_board<T9552>(std::move(cart), ticks);
    case 252:
    case 253:
      return build_board<WaixingVrc4>(std::move(cart), ticks);
    default:  // 74, 191, 192, 194, 195
      return build_board<MixedChr>(std::move(cart), ticks);
  }
}

}  // namespace tessaron::waixing
