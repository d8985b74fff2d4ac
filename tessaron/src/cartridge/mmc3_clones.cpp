#include "cartridge/mmc3_clones.hpp"

#include "cartridge/read_windows.hpp"

#include <algorithm>
#include <cstring>

namespace tessaron {

namespace {

// The standard frame with each PRG bank passed through `prg` (8 KiB bank
// in, 8 KiB bank out) and each CHR bank through `chr` (1 KiB bank and
// window in, 1 KiB bank out).
template <class P, class C>
void frame(Mmc3& m, P prg, C chr) {
  for (unsigned w = 0; w < 4; ++w) m.map_prg(w, prg(m.prg_bank(w)));
  for (unsigned w = 0; w < 8; ++w) m.b.set_chr_bank(w, 1, static_cast<std::uint64_t>(chr(m.chr_bank(w), w)));
}

void standard_chr(Mmc3& m) {
  for (unsigned w = 0; w < 8; ++w) m.b.set_chr_bank(w, 1, m.chr_bank(w));
}

void standard_prg(Mmc3& m) {
  for (unsigned w = 0; w < 4; ++w) m.map_prg(w, m.prg_bank(w));
}

// A register write at $6000-$7FFF: the boards below decide "below $6000" on
// the address read as signed, so $8000-$FFFF counts as below.
bool in_6000(std::uint16_t addr) { return addr >= 0x6000 && addr < 0x8000; }

}  // namespace

// ---- mapper 245 ----

Board245::Board245(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

void Board245::sync_banks() {
  const std::uint8_t s = (m.bank_select & 0x80) ? m.registers[2] : m.registers[0];
  const std::int64_t high = (s & 2) ? 0x40 : 0;
  for (unsigned w = 0; w < 4; ++w) m.map_prg(w, (m.prg_bank(w) & 0x3F) | high);
  // The CHR registers drive nothing: the first 8 KiB (CHR-RAM on these
  // boards) sits linearly, its halves exchanged with the CHR layout bit.
  const unsigned x = (m.bank_select & 0x80) ? 4 : 0;
  for (unsigned w = 0; w < 8; ++w) m.b.set_chr_bank(w, 1, w ^ x);
}

// ---- mapper 250 ----

Board250::Board250(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

void Board250::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    // A10 is wired to the register select and the address's low byte to the
    // data lines.
    const auto reg = static_cast<std::uint16_t>((addr & 0xE000) | ((addr >> 10) & 1));
    m.write_register(*this, reg, static_cast<std::uint8_t>(addr & 0xFF));
  } else {
    m.write_register(*this, addr, value);
  }
}

// ---- mapper 263 ----

Board263::Board263(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

void Board263::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    m.write_register(*this, addr, value);
    return;
  }
  const auto reg = static_cast<std::uint16_t>((addr & 0xE000) | ((addr >> 12) & 1));
  const unsigned v = value;
  const auto permuted = static_cast<std::uint8_t>((v & 0xD8) | ((v >> 1) & 1) | (((v >> 5) & 1) << 1) |
                                                  ((v & 1) << 2) | (((v >> 2) & 1) << 5));
  m.write_register(*this, reg, permuted);
}

// ---- mapper 513 ----

Board513::Board513(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  sync_banks();
  m.b.chr.assign(32 * 1024, 0);
  m.b.chr_writable = true;
  sync_banks();
}

void Board513::sync_banks() {
  const std::uint8_t s = (m.bank_select & 0x80) ? m.registers[2] : m.registers[0];
  std::int64_t h = s & 0xC0;
  if (h == 0xC0) h = 0x80;
  const std::int64_t second_last = m.b.prg_banks(8) - 2;
  for (unsigned w = 0; w < 4; ++w) {
    const std::int64_t bank = m.prg_bank(w);
    m.map_prg(w, bank < second_last ? (bank & 0x3F) + h : 62 + (bank & 1));
  }
  const unsigned pair = (m.bank_select & 0x80) ? 4 : 0;
  m.b.set_chr_bank(pair, 2, (m.registers[0] >> 1) & 0x0F);
  m.b.set_chr_bank(pair + 2, 2, (m.registers[1] >> 1) & 0x0F);
  for (unsigned i = 0; i < 4; ++i) m.b.set_chr_bank((pair ^ 4) + i, 1, m.registers[2 + i] & 0x1F);
}

std::optional<ByteView> Board513::battery_data() {
  if (!m.b.battery) return std::nullopt;
  return ByteView(m.b.chr);
}

void Board513::set_battery_ram(ByteView bytes) {
  if (bytes.size() == m.b.chr.size()) std::copy(bytes.begin(), bytes.end(), m.b.chr.begin());
}

bool Board513::load_battery(ByteView bytes) {
  if (!m.b.battery) return false;
  if (bytes.size() != m.b.chr.size()) return false;
  std::copy(bytes.begin(), bytes.end(), m.b.chr.begin());
  return true;
}

// ---- mapper 52 ----

Outer52::Outer52(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

void Outer52::sync_banks() {
  const bool small = outer & 8;
  frame(
      m,
      [&](std::int64_t bank) {
        return static_cast<std::int64_t>((outer & (small ? 7 : 6)) * 16) | (bank & (small ? 15 : 31));
      },
      [&](unsigned bank, unsigned) {
        unsigned base = ((((outer >> 4) & 3) | (outer & 4)) * 128);
        if (!(outer & 0x40)) base &= 0x300;
        return base | (bank & ((outer & 0x40) ? 127 : 255));
      });
}

void Outer52::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (!in_6000(addr)) {
    m.write_register(*this, addr, value);
    return;
  }
  // The outer register answers where PRG-RAM would, enabled and writable,
  // until its own bit 7 locks it.
  if ((ram_control & 0xC0) != 0x80 || (outer & 0x80)) return;
  outer = value;
  sync_banks();
}

void Outer52::reset(Time) {
  outer = 0;
  sync_banks();
}

// ---- mapper 412 ----

Henggedianzi412::Henggedianzi412(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  sync_banks();
}

void Henggedianzi412::sync_banks() {
  const unsigned p = outer[1], q = outer[2];
  if (q & 2) {
    if (q & 4) {
      m.b.set_prg_bank(0, 32, q >> 4);
    } else {
      m.b.set_prg_bank(0, 16, q >> 3);
      m.b.set_prg_bank(2, 16, q >> 3);
    }
    m.b.set_chr_bank(0, 8, outer[0] >> 2);
    return;
  }
  frame(
      m,
      [&](std::int64_t bank) {
        if (p & 2) bank = (bank & 0x1F) | ((p & 4) << 3);
        if (p & 0x10) bank = (bank & 0x2F) | ((p & 0x40) >> 2);
        return bank;
      },
      [&](unsigned bank, unsigned) {
        return ((p & 8) << 5) | ((p & 0x20) ? (p & 0x80) | (bank & 0x7F) : bank & 0xFF);
      });
}

void Henggedianzi412::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (!in_6000(addr)) {
    m.write_register(*this, addr, value);
    return;
  }
  const unsigned i = addr & 3;
  if (i == 3 || !(ram_control & 0x80)) return;
  // The second register protects itself once its bit 0 is set.
  if (!(i == 1 && (outer[1] & 1))) outer[i] = value;
  sync_banks();
}

void Henggedianzi412::reset(Time) {
  outer = {};
  sync_banks();
}

// ---- mapper 134 ----

Board134::Board134(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

void Board134::sync_banks() {
  const unsigned o = outer[0], p = outer[1], e = outer[2];
  const std::int64_t prg_base = static_cast<std::int64_t>(((p & ((p & 4) ? 3 : 2)) | (o & 4)) * 16);
  const std::int64_t prg_mask = (p & 4) ? 15 : 31;
  if (p & 0x80) {
    const std::int64_t r6 = m.registers[6];
    const std::array<std::int64_t, 4> banks = (p & 8) ? std::array<std::int64_t, 4>{r6 & 0x1E, (r6 & 0x1E) | 1,
                                                                                      r6 & 0xFE, r6 | 1}
                                                      : std::array<std::int64_t, 4>{r6 & 0x1C, (r6 & 0x1C) | 1,
                                                                                      (r6 & 0xFC) | 2, r6 | 3};
    for (unsigned w = 0; w < 4; ++w) m.map_prg(w, prg_base | (banks[w] & prg_mask));
  } else {
    for (unsigned w = 0; w < 4; ++w) m.map_prg(w, prg_base | (m.prg_bank(w) & prg_mask));
  }
  const unsigned chr_base = (((p >> 4) & ((p & 0x40) ? 3 : 2)) | ((o >> 3) & 4)) * 128;
  const unsigned chr_mask = (p & 0x40) ? 127 : 255;
  for (unsigned w = 0; w < 8; ++w) {
    const unsigned bank = (o & 8) ? w + 8 * e : m.chr_bank(w);
    m.b.set_chr_bank(w, 1, chr_base | (bank & chr_mask));
  }
}

std::optional<std::uint16_t> Board134::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000 && (outer[0] & 0x40)) return std::uint16_t{0};
  return m.b.cpu_read(addr);
}

void Board134::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (!in_6000(addr)) {
    m.write_register(*this, addr, value);
    return;
  }
  const unsigned i = addr & 3;
  if (i != 3) {
    if (!(outer[0] & 0x80))
      outer[i] = value;
    else if (i == 2)
      outer[2] = static_cast<std::uint8_t>((outer[2] & ~3u) | (value & 3));
  }
  sync_banks();
}

void Board134::reset(Time) {
  outer = {};
  sync_banks();
}

// While the PRG is muted its windows read 0, which cpu_read answers.
void Board134::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  m.b.cpu_read_windows(windows);
  if (outer[0] & 0x40) std::fill(windows.begin() + 1, windows.end(), CpuReadWindow{});
}

// ---- mappers 126, 422 and 534 ----

Ing003c::Ing003c(Cartridge cart, std::uint64_t ticks) {
  kind = cart.info.mapper;
  m = Mmc3(std::move(cart), ticks);
  sync_banks();
}

void Ing003c::sync_banks() {
  const unsigned o = outer[0], e = outer[2], mode = outer[3];
  const std::int64_t r6 = m.registers[6];
  for (unsigned w = 0; w < 4; ++w) {
    std::int64_t bank;
    const unsigned k = mode & 0x0F;
    if (k == 9 || k == 13) {
      bank = w < 2 ? (r6 & 0x0F) * 2 + w : 0x1E | (w & 1);
    } else if (k == 11 || k == 15) {
      bank = ((r6 & 7) << 2) | w;
    } else if (k < 8 && (k & 3) == 3) {
      bank = (r6 & 0x1C) | w;
    } else if (k < 8 && (k & 3) != 0) {
      bank = (r6 & 0x1E) | (w & 1);
    } else {
      const bool swap = m.bank_select & 0x40;
      switch (w) {
        case 0:
          bank = swap ? 30 : r6 & 0x1F;
          break;
        case 1:
          bank = m.registers[7] & 0x1F;
          break;
        case 2:
          bank = swap ? r6 & 0x1F : 30;
          break;
        default:
          bank = 31;
          break;
      }
    }
    const std::int64_t inner = (o & 0x40) ? (bank & 0x0F) | ((o & 1) << 4) : bank;
    m.map_prg(w, inner | (((((o >> 1) & 3) << 5) | ((o << 3) & 0x180)) ^ 0x100));
  }
  const unsigned ex = kind == 126 ? ((o >> 5) & 1) | (((o >> 4) & 1) << 1) : (o >> 4) & 3;
  for (unsigned w = 0; w < 8; ++w) {
    std::uint64_t bank;
    if (mode & 0x10) {
      bank = w + 8 * (e & 0x0F) + ex * 256 + 1024 * ((o >> 2) & 1) + ((o & 0x80) ? (o << 4) & 0x80 : 0);
    } else {
      const unsigned base = (ex | (o & 4)) * 256;
      const unsigned b = m.chr_bank(w);
      bank = (o & 0x80) ? base | ((o << 4) & 0x80) | (b & 0x7F) : base | (b & 0xFF);
    }
    m.b.set_chr_bank(w, 1, bank);
  }
}

void Ing003c::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    const unsigned mode = outer[3];
    if ((mode & 0x0D) == 0x0D)
      addr = 0x8001;
    else
      addr = static_cast<std::uint16_t>(addr | ((mode >> 3) & 1));
    const unsigned r = addr & 0xE001;
    if (kind == 534 && r == 0xC000) value = static_cast<std::uint8_t>(~value);
    if (r == 0xA000 && (outer[1] & 2)) {
      if (!m.b.four_screen) m.b.mirroring = mirroring_of(value);
      return;
    }
    m.write_register(*this, addr, value);
    if (outer[3] & 0x20) m.b.mirroring = one_screen_page(m.registers[6] & 0x10);
    return;
  }
  if (in_6000(addr) && (ram_control & 0x80)) {
    if ((addr & 3) == 2) {
      const unsigned e = outer[2];
      const unsigned k = (e >> 3) & 0x0E;
      const unsigned c = (e & k) | (value & ~k);
      outer[2] = static_cast<std::uint8_t>((e & 0x80) ? (e & 0x70) | (c & 0x8F) : c);
    } else if (!(outer[3] & 0x80)) {
      outer[addr & 3] = value;
    }
    sync_banks();
  }
  m.write_register(*this, addr, value);
}

void Ing003c::reset(Time) {
  outer = {};
  sync_banks();
}

// ---- mapper 45 ----

Ga23c::Ga23c(Cartridge cart, std::uint64_t ticks) {
  chr_rom = !cart.chr.empty();
  m = Mmc3(std::move(cart), ticks);
  sync_banks();
  m.registers[0] = 0;
  m.registers[1] = 2;
  m.registers[2] = 4;
  m.registers[3] = 5;
  m.registers[4] = 6;
  m.registers[5] = 7;
  sync_banks();
}

Status Ga23c::validate() const {
  if (next_register > 3) return Error{"a state with an outer register index above 3"};
  return m.validate();
}

void Ga23c::sync_banks() {
  const std::int64_t prg_base = ((outer[2] >> 6) << 8) | outer[1];
  const std::int64_t prg_mask = ~outer[3] & 0x3F;
  const unsigned shift = 15 - (outer[2] & 0x0F);
  const unsigned chr_mask = shift >= 8 ? 0 : 0xFFu >> shift;
  const unsigned chr_base = ((outer[2] >> 4) << 8) | outer[0];
  frame(
      m, [&](std::int64_t bank) { return prg_base | (bank & prg_mask); },
      [&](unsigned bank, unsigned) { return chr_rom ? (bank & chr_mask) | chr_base : bank; });
}

void Ga23c::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (!in_6000(addr)) {
    m.write_register(*this, addr, value);
    return;
  }
  const bool locked = outer[3] & 0x40;
  if (addr >= 0x7000) {
    if (locked) m.write_register(*this, addr, value);
    return;
  }
  if (addr & 1) {
    next_register = 0;
    outer[3] &= ~0x40;
  } else if (!locked) {
    outer[next_register & 3] = value;
    next_register = (next_register + 1) & 3;
    sync_banks();
  } else {
    m.write_register(*this, addr, value);
  }
}

void Ga23c::reset(Time) {
  next_register = 0;
  outer = {0, 0, 0x0F, 0};
  sync_banks();
}

// ---- mapper 205 ----

namespace {

struct Jc016Block {
  std::int64_t prg_mask, prg_base;
  unsigned chr_mask, chr_base;
};
constexpr std::array<Jc016Block, 4> kJc016Blocks = {{{31, 0, 255, 0}, {31, 16, 255, 128}, {15, 32, 127, 256}, {15, 48, 127, 384}}};

}  // namespace

Jc016::Jc016(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  sync_banks();
  m.b.prg_ram_enabled = false;
}

Status Jc016::validate() const {
  if (block > 3) return Error{"a state with an outer block above 3"};
  return m.validate();
}

void Jc016::sync_banks() {
  const Jc016Block& r = kJc016Blocks[block & 3];
  frame(
      m, [&](std::int64_t bank) { return r.prg_base | (bank & r.prg_mask); },
      [&](unsigned bank, unsigned) { return r.chr_base | (bank & r.chr_mask); });
}

void Jc016::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (!in_6000(addr)) {
    m.write_register(*this, addr, value);
    return;
  }
  block = value & 3;
  sync_banks();
}

// ---- mapper 334 ----

Multicart334::Multicart334(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  sync_banks();
}

void Multicart334::sync_banks() {
  m.b.set_prg_bank(0, 32, bank32);
  standard_chr(m);
}

std::optional<std::uint16_t> Multicart334::cpu_read(std::uint16_t addr, Time) {
  // A jumper read: bit 0 driven low, the rest open bus.
  if ((addr & 0xE003) == 0x6002 && registers_open) return std::uint16_t{0xFE00};
  return m.b.cpu_read(addr);
}

// The jumper answers in $6000-$7FFF while the registers are open.
void Multicart334::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  m.b.cpu_read_windows(windows);
  if (registers_open) windows[0] = {};
}

void Multicart334::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if ((addr & 0xE003) == 0x6000) {
    if (!registers_open) return;
    bank32 = (value >> 1) & 3;
    sync_banks();
    return;
  }
  m.write_register(*this, addr, value);
}

// ---- mapper 260 ----

Hpxx260::Hpxx260(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

void Hpxx260::sync_banks() {
  const unsigned mode = outer[0], g = outer[1], c = outer[2];
  const unsigned k = mode & 7;
  if (k < 4) {
    const std::int64_t f = (mode & 2) ? 15 : 31;
    for (unsigned w = 0; w < 4; ++w) m.map_prg(w, ((static_cast<std::int64_t>(g) << 1) & ~f) | (m.prg_bank(w) & f));
  } else if (k == 4) {
    m.b.set_prg_bank(0, 16, g);
    m.b.set_prg_bank(2, 16, g);
  } else {
    m.b.set_prg_bank(0, 32, g >> 1);
  }
  if (mode & 4) {
    unsigned bank = c;
    if (k == 6) bank = (c & 0xFE) + (cnrom_latch & 1);
    if (k == 7) bank = (c & 0xFC) + (cnrom_latch & 3);
    m.b.set_chr_bank(0, 8, bank);
  } else {
    const unsigned f = (mode & 1) ? 127 : 255;
    for (unsigned w = 0; w < 8; ++w) m.b.set_chr_bank(w, 1, ((c << 3) & ~f) | (m.chr_bank(w) & f));
  }
}

std::optional<std::uint16_t> Hpxx260::cpu_read(std::uint16_t addr, Time) {
  if (addr == 0x5000) return std::uint16_t{0xFC00};  // bits 0-1 driven low
  return m.b.cpu_read(addr);
}

void Hpxx260::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x5000 && addr < 0x6000) {
    if ((addr & 3) == 3 || (outer[0] & 0x80)) return;
    outer[addr & 3] = value;
    sync_banks();
    return;
  }
  if (addr >= 0x8000) {
    cnrom_latch = value;
    if ((outer[0] & 4) && !m.b.four_screen) m.b.mirroring = horizontal_if(value & 4);
    sync_banks();
  }
  m.write_register(*this, addr, value);
}

// ---- mapper 516 ----

Cocoma516::Cocoma516(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

void Cocoma516::sync_banks() {
  frame(
      m, [&](std::int64_t bank) { return static_cast<std::int64_t>((outer & 3) << 4) | (bank & 0x0F); },
      [&](unsigned bank, unsigned) { return (((outer >> 2) & 3u) << 7) | (bank & 0x7F); });
}

void Cocoma516::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000 && (addr & 0x10)) {
    outer = addr & 0x0F;
    sync_banks();
    return;
  }
  m.write_register(*this, addr, value);
}

// ---- mapper 313 ----

ResetTxRom::ResetTxRom(Cartridge cart, std::uint64_t ticks) {
  switch (cart.info.submapper) {
    case 1:
      sizes = {2, 2, 1};
      break;
    case 2:
      sizes = {1, 1, 2};
      break;
    case 3:
      sizes = {2, 2, 2};
      break;
    case 4:
      sizes = {2, 1, 1};
      break;
    default:
      sizes = {1, 1, 1};
      break;
  }
  m = Mmc3(std::move(cart), ticks);
  sync_banks();
}

Status ResetTxRom::validate() const {
  for (std::uint64_t s : sizes)
    if (s < 1 || s > 2) return Error{"a state with a game block size other than 1 or 2"};
  if (game > 3) return Error{"a state with a game number above 3"};
  return m.validate();
}

void ResetTxRom::sync_banks() {
  const std::int64_t g = static_cast<std::int64_t>(game & 3);
  const std::int64_t s0 = static_cast<std::int64_t>(sizes[0]), s1 = static_cast<std::int64_t>(sizes[1]);
  const std::int64_t start = g == 0 ? 0 : (s0 + (g - 1) * s1) * 16;
  const std::int64_t n = (g == 0 ? s0 : s1) * 16;
  const std::int64_t d = m.b.prg_banks(8);
  const std::uint64_t chr_size = sizes[2] * 128;
  frame(
      m,
      [&](std::int64_t bank) {
        // The fixed banks (and register values that high) land at the end
        // of the game's block.
        if (bank >= d - 2) bank = bank - d + n;
        return start + (bank & (n - 1));
      },
      [&](unsigned bank, unsigned) { return static_cast<std::uint64_t>(g) * chr_size + (bank & (chr_size - 1)); });
}

void ResetTxRom::reset(Time) {
  game = (game + 1) & 3;
  sync_banks();
}

// ---- mapper 197 ----

namespace {

constexpr std::array<std::array<std::uint64_t, 8>, 3> kRewired197 = {{
    {0, 0, 1, 1, 4, 4, 5, 5},
    {2, 2, 3, 3, 6, 6, 7, 7},
    {0, 0, 3, 3, 4, 4, 7, 7},
}};

}  // namespace

Rewired197::Rewired197(Cartridge cart, std::uint64_t ticks) {
  const unsigned sub = cart.info.submapper;
  wiring = kRewired197[sub == 1 || sub == 2 ? sub : 0];
  m = Mmc3(std::move(cart), ticks);
  sync_banks();
}

Status Rewired197::validate() const {
  for (std::uint64_t w : wiring)
    if (w > 7) return Error{"a state with a CHR wiring entry above 7"};
  return m.validate();
}

void Rewired197::sync_banks() {
  for (unsigned w = 0; w < 4; ++w) {
    const std::int64_t bank = m.prg_bank(w);
    m.map_prg(w, (outer & 8) ? (bank & 0x0F) | ((outer & 1) << 4) : bank);
  }
  for (unsigned w = 0; w < 8; ++w) mmc3_banks[w] = m.chr_bank(w);
  // The MMC3's 1 KiB numbers drive 2 KiB banks of the chosen windows.
  for (unsigned i = 0; i < 8; ++i)
    m.b.set_chr_bank(i, 1, static_cast<std::uint64_t>(mmc3_banks[wiring[i] & 7]) * 2 + (i & 1));
}

void Rewired197::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (in_6000(addr) && wiring == kRewired197[0]) {
    if ((ram_control & 0xC0) != 0x80) return;
    outer = value;
    sync_banks();
    return;
  }
  m.write_register(*this, addr, value);
}

// ---- mappers 189 and 196 ----

Prg32Override::Prg32Override(Cartridge cart, std::uint64_t ticks) {
  const bool is196 = cart.info.mapper == 196;
  const std::uint8_t sub = cart.info.submapper;
  m = Mmc3(std::move(cart), ticks);
  if (is196) mrcm196 = sub;
  bank32 = 0;
  sync_banks();
  if (is196 && sub != 3) {
    bank32.reset();
    sync_banks();
  }
  m.b.prg_ram_enabled = false;
}

void Prg32Override::sync_banks() {
  if (bank32)
    m.b.set_prg_bank(0, 32, *bank32);
  else
    standard_prg(m);
  standard_chr(m);
}

void Prg32Override::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  const auto bank32_write = [&] {
    bank32 = (value >> 4) | (value & 0x0F);
    sync_banks();
  };
  if (!mrcm196) {
    if (addr >= 0x4020 && addr < 0x8000)
      bank32_write();
    else
      m.write_register(*this, addr, value);
    return;
  }
  const unsigned s = *mrcm196;
  if (addr >= 0x8000) {
    unsigned a0;
    if (s == 1 || s == 3)
      a0 = (addr >> 1) & 1;
    else if (s == 2)
      a0 = (addr >> 2) & 1;
    else
      a0 = (addr & 0x0E) != 0 && !(addr & 1);
    m.write_register(*this, static_cast<std::uint16_t>((addr & ~1u) | a0), value);
  } else if ((s == 0 || s == 3) && addr >= 0x6000) {
    bank32_write();
  }
}

// ---- mapper 594 ----

namespace {

struct RincoMode {
  std::uint64_t rom_mask, rom_base;
  std::int64_t prg_base;
  unsigned chr_low, chr_high;
};
constexpr std::array<RincoMode, 3> kRincoModes = {{{255, 0, 0, 0, 256}, {63, 192, 192, 512, 512}, {127, 256, 256, 768, 768}}};

}  // namespace

Rinco594::Rinco594(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

Status Rinco594::validate() const {
  if (mode > 2) return Error{"a state with a layout mode above 2"};
  return m.validate();
}

void Rinco594::sync_banks() {
  const RincoMode& r = kRincoModes[mode > 2 ? 0 : mode];
  frame(
      m, [&](std::int64_t bank) { return r.prg_base | (bank & 0x3F); },
      [&](unsigned bank, unsigned w) { return bank | ((w < 4) ? r.chr_low : r.chr_high); });
}

std::optional<std::uint16_t> Rinco594::cpu_read(std::uint16_t addr, Time) {
  if ((addr & 0xF001) == 0x5001) return std::uint16_t{0xBF00};  // bit 6 driven low
  if (addr >= 0x8000) return m.b.cpu_read(addr);
  if (addr >= 0x6000 && !m.b.prg.empty()) {
    const RincoMode& r = kRincoModes[mode > 2 ? 0 : mode];
    const std::uint64_t i = ((r.rom_base | (extra & r.rom_mask)) * 8192 + (addr & 0x1FFF)) % m.b.prg.size();
    return m.b.prg[i];
  }
  return std::nullopt;
}

// The ROM bank at $6000 is a window when all of its 8 KiB lie inside the
// PRG; the rest reads as the core does.
void Rinco594::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  m.b.cpu_read_windows(windows);
  const RincoMode& r = kRincoModes[mode > 2 ? 0 : mode];
  windows[0] = prg_window(m.b, (r.rom_base | (extra & r.rom_mask)) * 8192);
}

void Rinco594::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if ((addr & 0xF001) == 0x9001) return;
  if ((addr & 0xF001) == 0x9000) {
    extra = value;
    return;
  }
  if ((addr & 0xF000) == 0xB000) {
    mode = (value & 0x80) ? 2 : (value >> 6) & 1;
    sync_banks();
    return;
  }
  m.write_register(*this, addr, value);
}

// ---- the SuperGame family ----

namespace {

using Perm = std::array<std::uint8_t, 8>;
constexpr Perm kIdentity = {0, 1, 2, 3, 4, 5, 6, 7};

struct Redirect {
  std::uint16_t from, to;
};
using AddressTable = std::array<Redirect, 7>;  // unused entries are {0, 0}
constexpr AddressTable kTableA = {{{0x8000, 0xA001}, {0x8001, 0xA000}, {0xA000, 0x8000}, {0xA001, 0xC000}, {0xC000, 0x8001}}};
constexpr AddressTable kTableB = {{{0x8000, 0xA001}, {0xA000, 0x8000}, {0xA001, 0xC001}, {0xC000, 0xA000}, {0xC001, 0xC000}}};
constexpr AddressTable kTableC = {{{0x8000, 0xC001},
                                   {0x8001, 0x8000},
                                   {0xA000, 0x8001},
                                   {0xA001, 0xA000},
                                   {0xC000, 0xA001},
                                   {0xC001, 0xE001},
                                   {0xE001, 0xC000}}};
constexpr AddressTable kTableD = {{{0x8000, 0xA001}, {0xA000, 0x8000}, {0xA001, 0xC000}, {0xC000, 0xA000}}};

struct Scramble {
  Perm perm;
  const AddressTable* table;
};

Scramble scramble_of(const SuperGame& g) {
  if (g.kind == 114) {
    if (g.submapper == 0) return {{0, 3, 1, 5, 6, 7, 2, 4}, &kTableA};
    if (g.submapper == 1) return {{0, 2, 5, 3, 6, 1, 7, 4}, &kTableB};
    return {kIdentity, nullptr};
  }
  if (g.kind == 123) return {{0, 3, 1, 5, 6, 7, 2, 4}, nullptr};
  if (g.kind == 215) {
    switch (g.pattern) {
      case 1:
        return {{0, 2, 6, 1, 7, 3, 4, 5}, &kTableA};
      case 2:
        return {{0, 5, 4, 1, 7, 2, 6, 3}, nullptr};
      case 3:
        return {{0, 6, 3, 7, 5, 2, 4, 1}, &kTableC};
      case 4:
        return {{0, 2, 5, 3, 6, 1, 7, 4}, &kTableD};
      default:
        break;
    }
  }
  return {kIdentity, nullptr};
}

// The protection values mapper 258 answers at $5000-$5FFF, by row.
constexpr std::array<std::array<std::uint8_t, 8>, 8> kSuperGameRows = {{
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 3, 0},
    {0, 0, 0, 0, 3, 4, 0, 0},
    {0, 0, 0, 1, 0, 4, 5, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 1, 2, 4, 0x0F, 0},
}};

// The 8 KiB bank of window a in an NROM mode with base f.
std::int64_t nrom_bank(unsigned f, bool big, unsigned a) {
  return big ? ((f & 0x0E) | (a >> 1)) * 2 + (a & 1) : f * 2 + (a & 1);
}

}  // namespace

SuperGame::SuperGame(Cartridge cart, std::uint64_t ticks) {
  const std::uint16_t mapper = cart.info.mapper;
  submapper = cart.info.submapper;
  switch (mapper) {
    case 182:
      kind = 114;
      break;
    case 258:
      kind = 215;
      row = 7;
      // The board is the mapper-215 board with a protection chip.
      cart.info.mapper = 215;
      break;
    default:
      kind = mapper;
      break;
  }
  if (kind == 215) outer = 15;
  big_chr = kind == 187 && cart.chr.size() > 256 * 1024;
  m = Mmc3(std::move(cart), ticks);
  if (kind == 114) m.nec_irq = true;
  sync_banks();
  m.b.prg_ram_enabled = false;
}

Status SuperGame::validate() const {
  if (row && *row > 7) return Error{"a state with a protection row above 7"};
  return m.validate();
}

void SuperGame::sync_banks() {
  for (unsigned a = 0; a < 4; ++a) {
    const std::int64_t b = m.prg_bank(a);
    std::int64_t bank = b;
    switch (kind) {
      case 114:
        if (mode & 0x80) bank = nrom_bank(mode & 0x0F, mode & 0x20, a);
        break;
      case 123:
        if (mode & 0x40) {
          const unsigned f = (mode & 1) | ((((mode >> 3) | (mode >> 4)) & 1) << 1) | (((mode >> 2) & 1) << 2) |
                             (((mode >> 5) & 1) << 3);
          bank = nrom_bank(f, mode & 2, a);
        }
        break;
      case 187:
        if (mode & 0x80) bank = nrom_bank((mode >> 1) & 0x0F, mode & 0x20, a);
        break;
      default: {  // 215
        const unsigned mask = (mode & 0x40) ? 0x0F : 0x1F;
        const std::int64_t inner = (mode & 0x80) ? nrom_bank(mode & (mask >> 1), mode & 0x20, a) : b;
        const unsigned high = (outer & 3) | (submapper == 1 ? (outer >> 1) & 4 : 0);
        bank = (inner & mask) | (high << 5) | ((mode & 0x40) ? outer & 0x10 : 0);
        break;
      }
    }
    m.map_prg(a, bank);
  }
  for (unsigned w = 0; w < 8; ++w) {
    unsigned bank = m.chr_bank(w);
    if (kind == 114) {
      bank = (unsigned{chr_outer} << 8) | (bank & 0xFF);
    } else if (kind == 215) {
      const unsigned high = submapper == 1 ? (outer >> 1) & 7 : (outer >> 2) & 3;
      bank = (high << 8) | ((mode & 0x40) ? (outer << 2) & 0x80 : 0) | (bank & ((mode & 0x40) ? 0x7F : 0xFF));
    } else if (big_chr && w >= 4) {
      bank += 0x100;
    }
    m.b.set_chr_bank(w, 1, bank);
  }
}

std::optional<std::uint16_t> SuperGame::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x5000 && addr < 0x6000) {
    // Protection reads drive only some data lines; the rest stay open bus.
    if (row) return static_cast<std::uint16_t>(0xF000 | kSuperGameRows[*row & 7][addr & 7]);
    if (kind == 187) return std::uint16_t{0x7F80};
  }
  return m.b.cpu_read(addr);
}

void SuperGame::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (row && (addr & 0xF003) == 0x5002) {
    row = value & 7;
    return;
  }
  if (addr >= 0x8000) {
    const Scramble s = scramble_of(*this);
    std::uint16_t r = addr & 0xE001;
    if (s.table) {
      for (const Redirect& d : *s.table) {
        if (d.from != 0 && d.from == r) {
          r = d.to;
          break;
        }
      }
    }
    if (r == 0x8000) value = static_cast<std::uint8_t>((value & 0xC0) | s.perm[value & 7]);
    m.write_register(*this, r, value);
    return;
  }
  bool taken = true;
  switch (kind) {
    case 114:
      if ((addr & 0x6001) == 0x6001)
        chr_outer = value & 1;
      else if ((addr & 0x6001) == 0x6000)
        mode = value;
      else
        taken = false;
      break;
    case 123:
      if ((addr & 0x7800) == 0x5800)
        mode = value;
      else
        taken = false;
      break;
    case 187:
      if ((addr & 0x7001) == 0x5000)
        mode = value;
      else
        taken = false;
      break;
    default:
      if ((addr & 0x7007) == 0x5000)
        mode = value;
      else if ((addr & 0x7007) == 0x5001)
        outer = value;
      else if ((addr & 0x7007) == 0x5007)
        pattern = value & 7;
      else
        taken = false;
      break;
  }
  if (taken)
    sync_banks();
  else
    m.write_register(*this, addr, value);
}

void SuperGame::reset(Time) {
  if (kind != 215) return;
  outer = 15;
  sync_banks();
}

// ---- mapper 12 ----

Sl5020b::Sl5020b(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  sync_banks();
  m.nec_irq = true;
}

void Sl5020b::sync_banks() {
  frame(
      m, [](std::int64_t bank) { return bank; },
      [&](unsigned bank, unsigned w) { return bank | (((w < 4 ? chr_high : chr_high >> 4) & 1u) << 8); });
}

std::optional<std::uint16_t> Sl5020b::cpu_read(std::uint16_t addr, Time) {
  if ((addr & 0xE100) == 0x4100) return std::uint16_t{0xFE00};  // bit 0 driven low
  return m.b.cpu_read(addr);
}

void Sl5020b::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if ((addr & 0xE100) == 0x4100) {
    chr_high = value;
    sync_banks();
    return;
  }
  m.write_register(*this, addr, value);
}

// ---- mapper 262 ----

namespace {
constexpr std::array<unsigned, 8> kSheroBits = {3, 3, 2, 2, 0, 0, 1, 1};
bool shero_register(std::uint16_t addr) { return addr < 0x6000 && (addr & 0xC100) == 0x4100; }
}  // namespace

SachenShero::SachenShero(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  chr_ram.assign(8192, 0);
  sync_banks();
  m.b.four_screen = true;
  m.b.vram.assign(4096, 0);
}

Status SachenShero::validate() const {
  if (chr_ram.size() != 8192) return Error{"a state with CHR-RAM that is not 8 KiB"};
  if (m.b.vram.size() != 4096) return Error{"a state with nametable RAM that is not 4 KiB"};
  return m.validate();
}

void SachenShero::sync_banks() {
  frame(
      m, [](std::int64_t bank) { return bank; },
      [&](unsigned bank, unsigned w) { return bank | (((high >> kSheroBits[w]) & 1u) << 8); });
}

std::optional<std::uint16_t> SachenShero::cpu_read(std::uint16_t addr, Time) {
  if (shero_register(addr)) return std::uint16_t{0x7F00};  // bit 7 driven low
  return m.b.cpu_read(addr);
}

void SachenShero::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (shero_register(addr)) {
    high = value;
    sync_banks();
    return;
  }
  m.write_register(*this, addr, value);
}

std::optional<std::uint8_t> SachenShero::ppu_read(std::uint16_t addr, Time) {
  if (addr < 0x2000 && (high & 0x40)) return chr_ram[addr & 0x1FFF];
  return m.b.ppu_read(addr);
}

void SachenShero::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x2000) {
    if (high & 0x40) chr_ram[addr & 0x1FFF] = value;
    return;
  }
  m.b.ppu_write(addr, value);
}

// ---- mapper 165 ----

Latched165::Latched165(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  rom = m.b.cartridge.chr;
  chr_ram.assign(4096, 0);
  sync_banks();
}

void Latched165::sync_banks() {
  for (unsigned w = 0; w < 4; ++w) m.map_prg(w, m.prg_bank(w));
  sync_chr();
}

std::array<unsigned, 2> Latched165::half_banks() const {
  return {static_cast<unsigned>((latches[0] ? m.registers[1] : m.registers[0]) >> 2),
          static_cast<unsigned>((latches[1] ? m.registers[4] : m.registers[2]) >> 2)};
}

void Latched165::sync_chr() {
  const std::array<unsigned, 2> n = half_banks();
  for (unsigned h = 0; h < 2; ++h) ram_half[h] = n[h] == 0;
  sync_offsets();
  // The core's windows are not used for pattern fetches; they keep the
  // standard frame so that they always lie inside CHR memory.
  standard_chr(m);
}

void Latched165::sync_offsets() {
  const std::array<unsigned, 2> n = half_banks();
  for (unsigned h = 0; h < 2; ++h) {
    // A ROM half wraps modulo the ROM copy (a length below 2 counting as 1).
    const std::uint64_t off = std::uint64_t{n[h]} * 4096;
    half_offset_[h] = ram_half[h] || rom.size() < 2 ? 0 : off % rom.size();
  }
}

void Latched165::ppu_address(std::uint16_t addr, Time t) {
  m.watch_a12(*this, addr, t);
  // Fetches of tile $FD's low plane and tile $FE's high plane flip the
  // latch of their pattern table.
  const unsigned key = addr & 0x2FF8;
  if (key == 0x0FD0 || key == 0x0FE8) {
    latches[(addr >> 12) & 1] = key == 0x0FE8;
    sync_chr();
  }
}

std::optional<std::uint8_t> Latched165::ppu_read(std::uint16_t addr, Time) {
  if (addr >= 0x2000) return m.b.ppu_read(addr);
  const unsigned h = (addr >> 12) & 1;
  const std::uint64_t i = half_offset_[h] + (addr & 0xFFF);
  const Bytes& mem = ram_half[h] ? chr_ram : rom;
  return i < mem.size() ? mem[i] : std::uint8_t{0};
}

void Latched165::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x2000) {
    m.b.ppu_write(addr, value);
    return;
  }
  if (!ram_half[(addr >> 12) & 1]) return;
  const std::uint64_t i = addr & 0xFFF;
  if (i < chr_ram.size()) chr_ram[i] = value;
}

// ---- mapper 292 ----

Bmw8544::Bmw8544(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

void Bmw8544::sync_banks() {
  standard_prg(m);
  const bool swap = m.bank_select & 0x80;
  const unsigned a = swap ? m.registers[2] : m.registers[0];
  const unsigned b = swap ? m.registers[4] : m.registers[1];
  m.b.set_chr_bank(0, 2, (a >> 1) ^ extra[0]);
  m.b.set_chr_bank(2, 2, (((extra[1] >> 6) & 1u) << 7) | (b >> 1));
  m.b.set_chr_bank(4, 4, extra[1] & 0x3F);
}

std::optional<std::uint16_t> Bmw8544::cpu_read(std::uint16_t addr, Time) {
  if (in_6000(addr) && (ram_control & 0x80)) {
    // The read strobes the last value the board saw on the data bus into
    // a CHR register.
    extra[(index >> 5) & 1] = data_latch;
    sync_banks();
    return std::nullopt;
  }
  return m.b.cpu_read(addr);
}

void Bmw8544::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  data_latch = value;
  if (!in_6000(addr)) {
    m.write_register(*this, addr, value);
  } else if (ram_control & 0x80) {
    index = value;
  }
}

// ---- mapper 399 ----

Batmap399::Batmap399(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

void Batmap399::sync_banks() {
  m.map_prg(0, 0);
  m.map_prg(1, prg8[0]);
  m.map_prg(2, prg8[1]);
  m.map_prg(3, m.b.prg_banks(8) - 1);
  m.b.set_chr_bank(0, 4, chr4[0]);
  m.b.set_chr_bank(4, 4, chr4[1]);
}

void Batmap399::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000 || addr >= 0xA000) {
    m.write_register(*this, addr, value);
    return;
  }
  if (addr & 1)
    prg8[value >> 7] = value & 0x7F;
  else
    chr4[value >> 7] = value & 7;
  sync_banks();
}

// ---- mapper 512 ----

Zhongguo512::Zhongguo512(Cartridge cart, std::uint64_t ticks) {
  const std::uint64_t ram = std::clamp<std::uint64_t>(cart.info.chr_ram + cart.info.chr_nvram, 8192, kMaxRamBytes);
  m = Mmc3(std::move(cart), ticks);
  chr_ram.assign(ram, 0);
  if (m.b.vram.size() != 4096) m.b.vram.assign(4096, 0);
  if (m.b.prg_ram.size() < 8192) m.b.prg_ram.resize(8192, 0);
  m.b.prg_ram_mask = 8191;
  m.b.prg_ram_offset = 0;
  m.b.prg_ram_enabled = true;
  m.b.prg_ram_writable = true;
  sync_banks();
}

void Zhongguo512::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if ((addr & 0xC100) == 0x4100) {
    mode = value & 3;
    m.b.four_screen = mode == 1;
    if (m.b.vram.size() != 4096) m.b.vram.assign(4096, 0);
    return;
  }
  if ((addr & 0xE001) == 0xA000) {
    // This mirroring register is the board's own: no lock applies.
    m.b.mirroring = horizontal_if(value & 1);
    return;
  }
  m.write_register(*this, addr, value);
}

std::optional<std::uint8_t> Zhongguo512::ppu_read(std::uint16_t addr, Time) {
  if (addr < 0x2000 && mode >= 2) {
    if (chr_ram.empty()) return std::nullopt;
    return chr_ram[(m.b.chr_offsets[(addr >> 10) & 7] + (addr & 0x3FF)) % chr_ram.size()];
  }
  return m.b.ppu_read(addr);
}

void Zhongguo512::ppu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x2000) {
    if (mode >= 2 && !chr_ram.empty())
      chr_ram[(m.b.chr_offsets[(addr >> 10) & 7] + (addr & 0x3FF)) % chr_ram.size()] = value;
    return;
  }
  m.b.ppu_write(addr, value);
}

// ---- mapper 208 ----

namespace {

// The XOR table of the protection file, 16 entries a row.
constexpr std::array<std::uint8_t, 256> kGouderXor = {
    0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x49, 0x19, 0x09, 0x59, 0x49, 0x19, 0x09,
    0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x51, 0x41, 0x11, 0x01, 0x51, 0x41, 0x11, 0x01,
    0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x49, 0x19, 0x09, 0x59, 0x49, 0x19, 0x09,
    0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x51, 0x41, 0x11, 0x01, 0x51, 0x41, 0x11, 0x01,
    0x00, 0x10, 0x40, 0x50, 0x00, 0x10, 0x40, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x08, 0x18, 0x48, 0x58, 0x08, 0x18, 0x48, 0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x10, 0x40, 0x50, 0x00, 0x10, 0x40, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x08, 0x18, 0x48, 0x58, 0x08, 0x18, 0x48, 0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x58, 0x48, 0x18, 0x08, 0x58, 0x48, 0x18, 0x08,
    0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x50, 0x40, 0x10, 0x00, 0x50, 0x40, 0x10, 0x00,
    0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x58, 0x48, 0x18, 0x08, 0x58, 0x48, 0x18, 0x08,
    0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x59, 0x50, 0x40, 0x10, 0x00, 0x50, 0x40, 0x10, 0x00,
    0x01, 0x11, 0x41, 0x51, 0x01, 0x11, 0x41, 0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x09, 0x19, 0x49, 0x59, 0x09, 0x19, 0x49, 0x59, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x11, 0x41, 0x51, 0x01, 0x11, 0x41, 0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x09, 0x19, 0x49, 0x59, 0x09, 0x19, 0x49, 0x59, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

}  // namespace

Gouder208::Gouder208(Cartridge cart, std::uint64_t ticks) {
  prg_mode = cart.info.submapper == 1;
  m = Mmc3(std::move(cart), ticks);
  sync_banks();
  m.b.prg_ram_enabled = false;
  if (!prg_mode && !m.b.four_screen) m.b.mirroring = Mirroring::Vertical;
}

void Gouder208::sync_banks() {
  const unsigned k = prg_mode ? m.registers[6] >> 2 : (plain & 1) | (((plain >> 4) & 1) << 1);
  m.b.set_prg_bank(0, 32, k);
  standard_chr(m);
}

std::optional<std::uint16_t> Gouder208::cpu_read(std::uint16_t addr, Time) {
  if (!prg_mode && (addr & 0xF800) == 0x5800) return protection[addr & 3];
  return m.b.cpu_read(addr);
}

void Gouder208::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (prg_mode) {
    m.write_register(*this, addr, value);
    return;
  }
  if (addr >= 0x8000) {
    if ((addr & 0xE001) != 0xA000) m.write_register(*this, addr, value);
    return;
  }
  if ((addr & 0x5800) == 0x4800) {
    plain = value;
    if (!m.b.four_screen) m.b.mirroring = horizontal_if(value & 0x20);
    sync_banks();
  } else if ((addr & 0x7800) == 0x5800) {
    protection[addr & 3] = value ^ kGouderXor[index];
  } else if ((addr & 0x7800) == 0x5000) {
    index = value;
  }
}

// ---- mapper 238 ----

ContraFighter238::ContraFighter238(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  // The board has no PRG-RAM: its reads and writes never reach the core's.
  sync_banks();
  m.b.prg_ram_enabled = false;
}

Status ContraFighter238::validate() const {
  if (protection > 3) return Error{"a state with a protection value above 3"};
  return m.validate();
}

std::optional<std::uint16_t> ContraFighter238::cpu_read(std::uint16_t addr, Time) {
  static constexpr std::array<std::uint8_t, 4> kAnswers = {0, 2, 2, 3};
  if (addr >= 0x8000) return m.b.cpu_read(addr);
  if (addr >= 0x4020) return static_cast<std::uint16_t>(0xFC00 | kAnswers[protection & 3]);
  return std::nullopt;
}

void ContraFighter238::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x4020 && addr < 0x8000) {
    protection = value & 3;
    return;
  }
  m.write_register(*this, addr, value);
}

// ---- mapper 254 ----

XorRam254::XorRam254(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

std::optional<std::uint16_t> XorRam254::cpu_read(std::uint16_t addr, Time) {
  auto v = m.b.cpu_read(addr);
  if (v && scrambling && in_6000(addr)) *v ^= xor_mask;
  return v;
}

void XorRam254::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    if ((addr & 0xE001) == 0xA001) xor_mask = value;
    if ((addr & 0xE001) == 0x8000) scrambling = false;
  }
  m.write_register(*this, addr, value);
}

void XorRam254::reset(Time) { scrambling = true; }

// The PRG-RAM reads through its mask while scrambling.
void XorRam254::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  m.b.cpu_read_windows(windows);
  if (scrambling && xor_mask) windows[0] = {};
}

// ---- mapper 121 ----

A9711::A9711(Cartridge cart, std::uint64_t ticks) {
  big_chr = cart.chr.size() > 256 * 1024;
  big_prg = cart.prg.size() > 256 * 1024;
  m = Mmc3(std::move(cart), ticks);
  sync_banks();
  m.b.prg_ram_enabled = false;
}

Status A9711::validate() const {
  if (protection_index > 3) return Error{"a state with a protection index above 3"};
  return m.validate();
}

void A9711::sync_banks() {
  const std::int64_t last = m.b.prg_banks(8) - 1;
  const std::array<std::int64_t, 4> frame_banks = {m.prg_bank(0), m.registers[7], m.prg_bank(2), last};
  for (unsigned w = 0; w < 4; ++w) {
    std::int64_t bank = overrides[w] ? static_cast<std::int64_t>(*overrides[w] & 0xFFFFFFFF) : frame_banks[w];
    if (big_prg) bank = (bank & 0x1F) | (static_cast<std::int64_t>(outer) << 5);
    m.map_prg(w, bank);
  }
  for (unsigned w = 0; w < 8; ++w) {
    std::uint64_t bank = m.chr_bank(w);
    if (big_chr) {
      // CHR A18 follows the PPU's A12.
      if (w >= 4) bank += 256;
    } else if (big_prg) {
      bank += std::uint64_t{outer} * 256;
    }
    m.b.set_chr_bank(w, 1, bank);
  }
}

std::optional<std::uint16_t> A9711::cpu_read(std::uint16_t addr, Time) {
  static constexpr std::array<std::uint8_t, 4> kAnswers = {0x83, 0x83, 0x42, 0x00};
  if (addr >= 0x5000 && addr < 0x6000) return kAnswers[protection_index & 3];
  return m.b.cpu_read(addr);
}

void A9711::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x5000 && addr < 0x6000) {
    if ((addr & 0x180) == 0x180 && big_prg) {
      outer = value >> 7;
      sync_banks();
    }
    protection_index = value & 3;
    return;
  }
  if ((addr & 0xE003) == 0x8003) {
    m.bank_select = value;
    array_index = value & 0x3F;
    sync_banks();
    switch (array_index) {
      case 0x20:
      case 0x26:
      case 0x29:
      case 0x2B:
      case 0x3C:
      case 0x3F:
        overrides[3] = protection_value;
        break;
      case 0x28:
        overrides[2] = protection_value;
        break;
      case 0x2A:
        overrides[1] = protection_value;
        break;
      case 0x2C:
        if (protection_value) overrides[3] = protection_value;
        break;
      case 0x2F:
        break;
      default:
        overrides = {};
        break;
    }
    sync_banks();
    return;
  }
  if ((addr & 0xE003) == 0x8001) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < 6; ++i) reversed |= ((value >> i) & 1u) << (5 - i);
    protection_value = static_cast<std::uint8_t>((value & 0xC0) | reversed);
    m.registers[m.bank_select & 7] = value;
    sync_banks();
    const int slot = array_index == 0x26 ? 3 : array_index == 0x28 ? 2 : array_index == 0x2A ? 1 : -1;
    if (slot >= 0) {
      overrides[static_cast<unsigned>(slot)] = protection_value;
      sync_banks();
    }
    return;
  }
  m.write_register(*this, addr, value);
}

// ---- mapper 219 ----

A9461::A9461(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) { sync_banks(); }

void A9461::sync_banks() {
  const std::int64_t prg_base = std::int64_t{outer} * 16;
  for (unsigned w = 0; w < 4; ++w) {
    const std::int64_t b =
        extended && prg_banks[w] ? static_cast<std::int64_t>(*prg_banks[w] & 0xFFFFFFFF) : m.prg_bank(w);
    m.map_prg(w, prg_base + (b & 0x0F));
  }
  for (unsigned w = 0; w < 8; ++w) {
    const std::uint64_t b = extended && chr_banks[w] ? *chr_banks[w] : m.chr_bank(w);
    m.b.set_chr_bank(w, 1, std::uint64_t{outer} * 128 + (b & 0x7F));
  }
}

void A9461::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x5000 && addr < 0x6000) {
    if ((addr & 0x5003) == 0x5002) outer = static_cast<std::uint8_t>((outer & ~1u) | (value & 1));
    if ((addr & 0x5003) == 0x5003) outer = static_cast<std::uint8_t>((outer & ~2u) | (((value >> 5) & 1u) << 1));
    sync_banks();
    return;
  }
  if ((addr & 0xE003) == 0x8002) {
    m.bank_select = value;
    extended = value & 0x20;
    sync_banks();
    return;
  }
  if ((addr & 0xE001) == 0x8001 && extended) {
    const unsigned c = m.bank_select & 0x3F;
    if (c >= 0x23 && c <= 0x26) {
      const unsigned bank = ((value >> 5) & 1) | (((value >> 4) & 1) << 1) | (((value >> 3) & 1) << 2) |
                            (((value >> 2) & 1) << 3);
      prg_banks[3 - (c - 0x23)] = bank;
    } else if (!(m.bank_select & 1)) {
      chr_latch = value & 7;
    } else if (c < 0x10) {
      chr_banks[(c >> 1) & 3] = ((value >> 1) & 0x7Fu) | ((c >> 1) & 1) | (unsigned{chr_latch} << 4);
    } else {
      chr_banks[4 + ((m.bank_select >> 2) & 3)] = ((value >> 1) & 0x7Fu) | (unsigned{chr_latch} << 4);
    }
    sync_banks();
    return;
  }
  m.write_register(*this, addr, value);
}

// ---- mapper 406 ----

Haradius406::Haradius406(Cartridge cart, std::uint64_t ticks) {
  rewired = cart.info.submapper;
  m = Mmc3(std::move(cart), ticks);
  if (rewired == 0)
    init_flash(0xC2, 0xA4);
  else
    init_flash(0x01, 0xA4);
  sync_banks();
}

void Haradius406::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    m.write_register(*this, addr, value);
    return;
  }
  hand_to_flash(addr, value);
  std::uint16_t reg = addr;
  if (rewired == 0)
    reg = static_cast<std::uint16_t>((addr & ~1u) | ((addr >> 1) & 1));
  else if (addr < 0xA000 || addr >= 0xE000)
    reg = addr ^ 0x6000;
  m.write_register(*this, reg, value);
}

// ---- mapper 451 ----

Haratyler451::Haratyler451(Cartridge cart, std::uint64_t ticks) : FlashHolder() {
  m = Mmc3(std::move(cart), ticks);
  init_flash(0x37, 0x86);
  sync_banks();
}

Status Haratyler451::validate() const {
  if (bank > 3) return Error{"a state with a flash board bank above 3"};
  return FlashHolder::validate();
}

void Haratyler451::sync_banks() {
  const std::uint64_t e = (((bank >> 1) & 1u) * 8 + (bank & 1u)) * 8192;
  m.b.prg_offsets[0] = 0;
  m.b.prg_offsets[1] = m.b.wrap_prg(128 * 1024 + e);
  m.b.prg_offsets[2] = m.b.wrap_prg(256 * 1024 + e);
  m.b.prg_offsets[3] = m.b.wrap_prg(384 * 1024);
  m.b.set_chr_bank(0, 8, bank & 1);
}

void Haratyler451::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    m.write_register(*this, addr, value);
    return;
  }
  hand_to_flash(addr, value);
  switch (addr & 0xE000) {
    case 0xE000:
      bank = addr & 3;
      sync_banks();
      break;
    case 0xC000:
      // The latch comes from the address; the IRQ is enabled unless the low
      // byte is $FF.
      m.latch = static_cast<std::uint8_t>((addr & 0xFF) - 1);
      m.counter = 0;
      m.reload = true;
      m.write_register(*this, (addr & 0xFF) != 0xFF ? 0xE001 : 0xE000, 0);
      break;
    case 0xA000:
      if (!m.b.four_screen) m.b.mirroring = horizontal_if(addr & 1);
      break;
    default:
      break;
  }
}

// ---- the factory ----

namespace mmc3_clones {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 12:
      return build_board<Sl5020b>(std::move(cart), ticks);
    case 114:
    case 123:
    case 182:
    case 187:
    case 215:
    case 258:
      return build_board<SuperGame>(std::move(cart), ticks);
    case 121:
      return build_board<A9711>(std::move(cart), ticks);
    case 165:
      return build_board<Latched165>(std::move(cart), ticks);
    case 208:
      return build_board<Gouder208>(std::move(cart), ticks);
    case 219:
      return build_board<A9461>(std::move(cart), ticks);
    case 238:
      return build_board<ContraFighter238>(std::move(cart), ticks);
    case 254:
      return build_board<XorRam254>(std::move(cart), ticks);
    case 262:
      return build_board<SachenShero>(std::move(cart), ticks);
    case 292:
      return build_board<Bmw8544>(std::move(cart), ticks);
    case 399:
      return build_board<Batmap399>(std::move(cart), ticks);
    case 512:
      return build_board<Zhongguo512>(std::move(cart), ticks);
    case 406:
      return build_board<Haradius406>(std::move(cart), ticks);
    case 451:
      return build_board<Haratyler451>(std::move(cart), ticks);
    case 45:
      return build_board<Ga23c>(std::move(cart), ticks);
    case 52:
      return build_board<Outer52>(std::move(cart), ticks);
    case 126:
    case 422:
    case 534:
      return build_board<Ing003c>(std::move(cart), ticks);
    case 134:
      return build_board<Board134>(std::move(cart), ticks);
    case 189:
    case 196:
      return build_board<Prg32Override>(std::move(cart), ticks);
    case 197:
      return build_board<Rewired197>(std::move(cart), ticks);
    case 205:
      return build_board<Jc016>(std::move(cart), ticks);
    case 245:
      return build_board<Board245>(std::move(cart), ticks);
    case 250:
      return build_board<Board250>(std::move(cart), ticks);
    case 260:
      return build_board<Hpxx260>(std::move(cart), ticks);
    case 263:
      return build_board<Board263>(std::move(cart), ticks);
    case 313:
      return build_board<ResetTxRom>(std::move(cart), ticks);
    case 334:
      return build_board<Multicart334>(std::move(cart), ticks);
    case 412:
      return build_board<Henggedianzi412>(std::move(cart), ticks);
    case 513:
      return build_board<Board513>(std::move(cart), ticks);
    case 516:
      return build_board<Cocoma516>(std::move(cart), ticks);
    case 594:
      return build_board<Rinco594>(std::move(cart), ticks);
    default:
      // The other boards of this family are not built yet: the record goes
      // on along the chain, which then reports the mapper as not
      // implemented.
      return cart;
  }
}

}  // namespace mmc3_clones

}  // namespace tessaron
