#include "cartridge/mmc3_clones.hpp"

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

// The one-screen or two-screen arrangement of a two-bit mirroring value:
// 0 vertical, 1 horizontal, 2 page 0, 3 page 1.
Mirroring mirroring_of(unsigned v) {
  switch (v & 3) {
    case 0:
      return Mirroring::Vertical;
    case 1:
      return Mirroring::Horizontal;
    case 2:
      return Mirroring::OneScreen0;
    default:
      return Mirroring::OneScreen1;
  }
}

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
  const std::int64_t second_last = static_cast<std::int64_t>(m.b.prg.size() / 8192) - 2;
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
    if (outer[3] & 0x20) m.b.mirroring = (m.registers[6] & 0x10) ? Mirroring::OneScreen1 : Mirroring::OneScreen0;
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
    if ((outer[0] & 4) && !m.b.four_screen) m.b.mirroring = (value & 4) ? Mirroring::Horizontal : Mirroring::Vertical;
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
  const std::int64_t d = static_cast<std::int64_t>(m.b.prg.size() / 8192);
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

// ---- the factory ----

namespace mmc3_clones {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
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
