#include "cartridge/sachen.hpp"

namespace tessaron {

namespace {

// The $4100-style port decoding: $4000-$7FFF (or $4000-$5FFF) with A8 set.
bool port(std::uint16_t addr, std::uint16_t end) { return addr >= 0x4000 && addr < end && (addr & 0x100); }

}  // namespace

// ---- SachenLatch ----

SachenLatch::SachenLatch(Cartridge cart, std::uint64_t ticks, std::uint16_t mapper)
    : BankedHolder(std::move(cart), ticks), kind(mapper) {
  b.map_identity();
}

Status SachenLatch::validate() const {
  if (kind != 133 && kind != 145 && kind != 148 && kind != 149) return Error{"a state with an unknown Sachen latch board"};
  return b.validate();
}

void SachenLatch::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  switch (kind) {
    case 133:
      if (port(addr, 0x6000)) {
        b.set_prg_bank(0, 32, (value >> 2) & 1);
        b.set_chr_bank(0, 8, value & 3);
        return;
      }
      break;
    case 145:
      if (port(addr, 0x6000)) {
        b.set_chr_bank(0, 8, (value >> 7) & 1);
        return;
      }
      break;
    case 148:
      if (addr >= 0x8000) {
        const std::uint8_t v = b.bus_conflict(addr, value);
        b.set_prg_bank(0, 32, (v >> 3) & 1);
        b.set_chr_bank(0, 8, v & 7);
        return;
      }
      break;
    default:  // 149
      if (addr >= 0x8000) {
        b.set_chr_bank(0, 8, (b.bus_conflict(addr, value) >> 7) & 1);
        return;
      }
      break;
  }
  b.cpu_write(addr, value);
}

// ---- SachenRegisterFile ----

SachenRegisterFile::SachenRegisterFile(Cartridge cart, std::uint64_t ticks, SachenVariant v)
    : BankedHolder(std::move(cart), ticks), variant(v), l_pages{0, 1, 1, 1} {
  b.map_identity();
  b.prg_ram_enabled = false;
  sync_banks();
  if (variant.kind == SachenVariant::Sachen74LS374N) l_pages = {0, 0, 0, 1};
}

Status SachenRegisterFile::validate() const {
  if (variant.chr_shift > 2) return Error{"a state with a Sachen CHR shift above 2"};
  if (index > 7) return Error{"a state with a Sachen register index above 7"};
  for (std::uint8_t r : regs)
    if (r > 7) return Error{"a state with a Sachen register above 7"};
  for (std::uint8_t p : l_pages)
    if (p > 1) return Error{"a state with a CIRAM page above 1"};
  return b.validate();
}

void SachenRegisterFile::sync_banks() {
  const auto& r = regs;
  const bool simple = r[7] & 1;
  const unsigned code = (r[7] >> 1) & 3;
  // The mirroring of a code; nullopt stands for the L-shaped arrangement.
  std::optional<Mirroring> mirroring;

  switch (variant.kind) {
    case SachenVariant::Sachen8259: {
      b.set_prg_bank(0, 32, r[5]);
      const unsigned s = variant.chr_shift + 1;
      const unsigned mask = (1u << s) - 1;
      if (variant.chr_rom) {
        for (unsigned i = 0; i < 8; ++i) {
          const unsigned k = simple ? 0 : i / 2;
          b.set_chr_bank(i, 1, (static_cast<std::uint64_t>(r[k] + r[4] * 8) << s) | (i & mask));
        }
      }
      static constexpr std::optional<Mirroring> kCodes[4] = {Mirroring::Vertical, Mirroring::Horizontal, std::nullopt,
                                                             Mirroring::OneScreen0};
      mirroring = simple ? Mirroring::Vertical : kCodes[code];
      break;
    }
    case SachenVariant::Sachen8259D: {
      b.set_prg_bank(0, 32, r[5]);
      const std::uint8_t r1 = simple ? r[0] : r[1];
      const std::uint8_t r2 = simple ? r[0] : r[2];
      const std::uint8_t r3 = simple ? r[0] : r[3];
      b.set_chr_bank(0, 1, r[0]);
      b.set_chr_bank(1, 1, r1 + (r[4] & 1) * 16u);
      b.set_chr_bank(2, 1, r2 + ((r[4] >> 1) & 1) * 16u);
      b.set_chr_bank(3, 1, r3 + ((r[4] >> 2) & 1) * 16u + (r[6] & 1) * 8u);
      // The upper pattern table is wired to the last 4 KiB of CHR.
      b.set_chr_bank_signed(4, 4, b.chr_banks(4) - 1);
      static constexpr std::optional<Mirroring> kCodes[4] = {Mirroring::Horizontal, Mirroring::Vertical, std::nullopt,
                                                             Mirroring::OneScreen0};
      mirroring = simple ? Mirroring::Horizontal : kCodes[code];
      break;
    }
    default: {  // Sachen74LS374N: no simple mode
      b.set_prg_bank(0, 32, r[5] & 3);
      const unsigned chr = variant.layout243 ? (r[2] & 1) + (r[4] & 1) * 2 + (r[6] & 3) * 4
                                             : (r[6] & 3) + (r[4] & 1) * 4;
      b.set_chr_bank(0, 8, chr);
      static constexpr std::optional<Mirroring> kCodes[4] = {std::nullopt, Mirroring::Horizontal,
                                                             Mirroring::Vertical, Mirroring::OneScreen1};
      mirroring = kCodes[code];
      break;
    }
  }
  // The L-shaped arrangement leaves the stored mirroring as it was.
  l_shaped = !mirroring;
  if (mirroring) b.mirroring = *mirroring;
}

std::optional<std::uint16_t> SachenRegisterFile::cpu_read(std::uint16_t addr, Time) {
  if (variant.kind == SachenVariant::Sachen74LS374N && port(addr, 0x8000) && (addr & 1))
    return static_cast<std::uint16_t>(regs[index] | 0xF800);
  return b.cpu_read(addr);
}

void SachenRegisterFile::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  if (variant.kind == SachenVariant::Sachen74LS374N) windows[0] = {};
}

void SachenRegisterFile::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (!port(addr, 0x8000)) {
    b.cpu_write(addr, value);
    return;
  }
  if (addr & 1) {
    regs[index] = value & 7;
    sync_banks();
  } else {
    index = value & 7;
  }
}

// ---- Sachen3014 ----

Sachen3014::Sachen3014(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  b.map_identity();
  refill_copy();
}

Status Sachen3014::validate() const {
  if (latch > 15) return Error{"a state with a Sachen latch above 15"};
  return b.validate();
}

std::optional<std::uint16_t> Sachen3014::answer(std::uint16_t addr) const {
  if ((addr & 0xF000) == 0xE000) return static_cast<std::uint16_t>((b.prg_byte(addr) & 0xF0) | latch);
  return b.cpu_read(addr);
}

void Sachen3014::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) return;
  const std::uint8_t v = b.bus_conflict(addr, value);
  const bool moved = latch != v >> 4;
  latch = v >> 4;
  b.set_chr_bank(0, 8, (v >> 4) & 1);
  if (moved) copy_.fill(0xE000, 0xEFFF, [this](std::uint16_t a) { return answer(a); });
}

void Sachen3014::refill_copy() {
  copy_.fill([this](std::uint16_t a) { return answer(a); });
}

void Sachen3014::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  copy_.offer(windows);
}

// ---- Board143, Board553 ----

Board143::Board143(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
}

std::optional<std::uint16_t> Board143::cpu_read(std::uint16_t addr, Time) {
  if (port(addr, 0x6000)) return static_cast<std::uint16_t>((~addr & 0x3F) | 0xC000);
  return b.cpu_read(addr);
}

Board553::Board553(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
}

namespace {

// What every read of board 553's $8000-$BFFF answers.
constexpr std::uint8_t kBoard553Answer = 0x3A;

}  // namespace

std::optional<std::uint16_t> Board553::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000 && addr < 0xC000) return std::uint16_t{kBoard553Answer};
  return b.cpu_read(addr);
}

// $8000-$BFFF: the one byte, whatever the address.
void Board553::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  b.cpu_read_windows(windows);
  windows[1] = windows[2] = {&kBoard553Answer, 0};
}

// ---- factory ----

namespace sachen {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  SachenVariant v;
  switch (mapper) {
    case 133:
    case 145:
    case 148:
    case 149:
      return build_board<SachenLatch>(std::move(cart), ticks, mapper);
    case 137:
      v.kind = SachenVariant::Sachen8259D;
      return build_board<SachenRegisterFile>(std::move(cart), ticks, v);
    case 138:
    case 139:
    case 141:
      v.kind = SachenVariant::Sachen8259;
      v.chr_shift = mapper == 138 ? 0 : mapper == 141 ? 1 : 2;
      v.chr_rom = !cart.chr.empty();
      return build_board<SachenRegisterFile>(std::move(cart), ticks, v);
    case 150:
    case 243:
      v.kind = SachenVariant::Sachen74LS374N;
      v.layout243 = mapper == 243;
      return build_board<SachenRegisterFile>(std::move(cart), ticks, v);
    case 143:
      return build_board<Board143>(std::move(cart), ticks);
    case 533:
      return build_board<Sachen3014>(std::move(cart), ticks);
    default:  // 553
      return build_board<Board553>(std::move(cart), ticks);
  }
}

}  // namespace sachen

}  // namespace tessaron
