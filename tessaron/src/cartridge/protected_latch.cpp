#include "cartridge/protected_latch.hpp"

namespace tessaron {

namespace {

// The low six bits in reverse order (bit 0 <-> 5, 1 <-> 4, 2 <-> 3): how
// mapper 172 wires the chip's data lines.
std::uint8_t reverse6(std::uint8_t v) {
  std::uint8_t out = 0;
  for (unsigned i = 0; i < 6; ++i)
    if (v & (1u << i)) out |= static_cast<std::uint8_t>(1u << (5 - i));
  return out;
}

bool uses_txc(std::uint16_t mapper) { return mapper == 36 || mapper == 132 || mapper == 173; }

}  // namespace

ProtectedLatch::ProtectedLatch(Cartridge cart, std::uint64_t ticks, std::uint16_t mapper)
    : BankedHolder(std::move(cart), ticks), board(mapper) {
  chip.kind = uses_txc(mapper) ? ProtectionChip::Txc : ProtectionChip::Jv;
  chip.jv.invert = mapper == 172 ? 1 : 0;
  b.prg_ram_enabled = false;
  sync_banks();
}

Status ProtectedLatch::validate() const {
  if (!claims(kMappers, board)) return Error{"a state with an unknown protection-latch board"};
  if ((chip.kind == ProtectionChip::Txc) != uses_txc(board))
    return Error{"a state whose protection chip does not match the board"};
  if (chr_latch > 15) return Error{"a state with a CHR latch above 15"};
  return b.validate();
}

void ProtectedLatch::sync_banks() {
  const std::uint8_t o = chip.kind == ProtectionChip::Txc ? chip.txc.output : chip.jv.output;
  unsigned prg = 0, chr = 0;
  switch (board) {
    case 36:
      prg = o & 3;
      chr = chr_latch;
      break;
    case 132:
      prg = (o >> 2) & 1;
      chr = o & 3;
      break;
    case 136:
      prg = (o >> 4) & 1;
      chr = o & 7;
      break;
    case 147:
      prg = ((o >> 5) & 1) * 2 + (o & 1);
      chr = (o >> 1) & 0x0F;
      break;
    case 172:
      chr = o & 3;
      break;
    default:  // 173: the CHR also follows the chip's invert flag
      chr = (o & 1) + ((chip.txc.invert & 1) ? 0 : 2) + ((o >> 1) & 1) * 4;
      break;
  }
  b.set_prg_bank(0, 32, prg);
  b.set_chr_bank(0, 8, chr);
}

void ProtectedLatch::write_port(unsigned port, std::uint8_t value) {
  std::uint8_t d = value;
  switch (board) {
    case 172:
      d = (port & 1) ? static_cast<std::uint8_t>((value >> 5) & 1) : reverse6(value);
      break;
    case 147:
      d = value >> 2;
      break;
    case 36:
      d = (value >> 4) & 3;
      break;
    default:
      break;
  }
  if (chip.kind == ProtectionChip::Txc) {
    TxcChip& c = chip.txc;
    switch (port) {
      case 0:
        if (c.increment & 1)
          c.r = (c.r + 1) & 7;
        else
          c.r = ((c.invert & 1) ? c.p ^ 7 : c.p) & 7;
        break;
      case 1:
        c.invert = d & 1;
        break;
      case 2:
        c.p = d & 7;
        c.s = (d >> 3) & 1;
        break;
      default:
        c.increment = d & 1;
        break;
    }
  } else {
    Jv001& c = chip.jv;
    switch (port) {
      case 0:
        if (c.mode & 1)
          c.register_ = static_cast<std::uint8_t>((c.register_ & 0x30) | ((c.register_ + 1) & 0x0F));
        else
          c.register_ = ((c.invert & 1) ? c.input ^ 0x0F : c.input) & 0x3F;
        break;
      case 1:
        c.invert = d & 1;
        break;
      case 2:
        c.input = d & 0x3F;
        break;
      default:
        c.mode = d & 1;
        break;
    }
  }
  if (board == 173) sync_banks();
}

void ProtectedLatch::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x8000) {
    if (chip.kind == ProtectionChip::Txc) {
      chip.txc.output = chip.txc.r;
    } else {
      chip.jv.output = chip.jv.register_;
      if (board == 172) b.mirroring = vertical_if(chip.jv.invert & 1);
    }
    sync_banks();
    return;
  }
  if ((addr & 0x6000) != 0x4000) return;  // the chip sits at $4000-$5FFF
  if (board == 36 && (addr & 0x200)) {
    chr_latch = value & 0x0F;
    sync_banks();
    return;
  }
  if (addr & 0x100) write_port(addr & 3, value);
}

std::optional<std::uint16_t> ProtectedLatch::cpu_read(std::uint16_t addr, Time) {
  if ((addr & 0xE000) != 0x4000 || !(addr & 0x100)) return b.cpu_read(addr);
  // The chip drives only some data lines; the high byte masks the others.
  const Jv001& j = chip.jv;
  const std::uint8_t d = ((j.invert & 1) ? j.register_ ^ 0x30 : j.register_) & 0x3F;
  switch (board) {
    case 36:
      return static_cast<std::uint16_t>(((chip.txc.r & 3) << 4) | 0xCF00);
    case 132:
    case 173: {
      const TxcChip& c = chip.txc;
      return static_cast<std::uint16_t>((c.r & 7) | (((c.s ^ c.invert) & 1) << 3) | 0xF000);
    }
    case 136:
      return static_cast<std::uint16_t>(d | 0xC000);
    case 147:
      return static_cast<std::uint16_t>(((d << 2) & 0xFC) | 0x0300);
    default:  // 172
      return static_cast<std::uint16_t>(reverse6(d) | 0xC000);
  }
}

FactoryResult ProtectedLatch::make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  return build_board<ProtectedLatch>(std::move(cart), ticks, mapper);
}

}  // namespace tessaron
