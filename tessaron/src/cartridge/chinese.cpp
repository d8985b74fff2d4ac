/*
 * Routes the CPU and PPU accesses of a three-chip board to the chip its supervisor register
 * selects, and builds this family's boards by mapper number. The selection is worked out again on
 * each access, so a supervisor write takes effect at once and no banks need copying. Interrupts
 * come from the MMC3's flag alone, which irq_line copies.
 */
#include "cartridge/chinese.hpp"

#include "cartridge/chinese_irq.hpp"
#include "cartridge/chinese_latch.hpp"

namespace tessaron::chinese {

// ---- Huang116 ----

Huang116::Huang116(Cartridge cart, std::uint64_t ticks, bool sl) : sl1632(sl) {
  submapper = cart.info.submapper;

  // The VRC2 decodes its register index from A0 and A1.
  Cartridge v = cart.clone();
  v.info.mapper = 23;
  v.info.submapper = 3;
  vrc2 = Vrc24(std::move(v), ticks);
  vrc2.map_prg(0, 0);
  vrc2.map_prg(1, 0);
  vrc2.b.set_prg_last(2, 16);
  vrc2.chr_registers.fill(0xFF);
  for (unsigned w = 0; w < 8; ++w) vrc2.b.set_chr_bank(w, 1, 255);

  mmc3 = Mmc3(cart.clone(), ticks);
  mmc3.sync_banks();

  Mmc1Kind kind;
  if (submapper == 2) kind.type = Mmc1Kind::Huang116Remap;
  mmc1 = Mmc1(cart.clone(), ticks, kind);

  // The move comes last because the three chips above take clones of cart, which must still be
  // whole for them.
  b = Banked(std::move(cart), ticks);
  // With 0 the SL1632 wiring starts on the VRC2; with 1 the other wiring starts on the MMC3.
  supervisor = sl1632 ? 0 : 1;
}

// Chips that are not decoding are checked too, since a later supervisor write may select one of
// them.
Status Huang116::validate() const {
  if (Status s = vrc2.validate(); !s) return s;
  if (Status s = mmc3.validate(); !s) return s;
  if (Status s = mmc1.validate(); !s) return s;
  return b.validate();
}

std::optional<std::uint16_t> Huang116::cpu_read(std::uint16_t addr, Time t) {
  switch (active()) {
    case Chip::Vrc2:
      return vrc2.cpu_read(addr);
    case Chip::Mmc3:
      return mmc3.b.cpu_read(addr);
    default:
      return mmc1.cpu_read(addr, t);
  }
}

void Huang116::write_chip(std::uint16_t addr, std::uint8_t v, Time t) {
  switch (active()) {
    case Chip::Vrc2:
      vrc2.write_register(vrc2, addr, v);
      break;
    case Chip::Mmc3:
      mmc3.write_register(*this, addr, v);
      break;
    default:
      mmc1.cpu_write(addr, v, t);
      break;
  }
  irq_line = mmc3.irq;
}

void Huang116::cpu_write(std::uint16_t addr, std::uint8_t v, Time t) {
  if (sl1632) {
    // The mode write also reaches the chip it selects as a register write.
    if (addr == 0xA131) supervisor = v;
    write_chip(addr, v, t);
    return;
  }
  // Matches $4100-$5FFF wherever A8 is set: $4100 and $5F00 do, $4200 does not and goes on to the
  // chip.
  if ((addr & 0xE100) == 0x4100) {
    // The old value is kept so that only bit 1 going from 0 to 1 resets the MMC1: 1 then 2 does, 2
    // then 3 does not.
    const std::uint8_t previous = supervisor;
    supervisor = v;
    // Entering MMC1 mode resets the MMC1's serial port, except on
    // submapper 1.
    if ((v & 2) && submapper != 1 && !(previous & 2)) mmc1.cpu_write(0x8000, 0x80, t);
    return;
  }
  write_chip(addr, v, t);
}

void Huang116::ppu_address(std::uint16_t addr, Time t) {
  if (active() != Chip::Mmc3) return;
  mmc3.watch_a12(*this, addr, t);
  irq_line = mmc3.irq;
}

std::optional<std::uint8_t> Huang116::ppu_read(std::uint16_t addr, Time) {
  const Banked& c = chip_core();
  if (addr >= 0x2000) return c.ppu_read(addr);
  // One supervisor bit per pattern range adds 256 KiB to the CHR address.
  unsigned extra;
  if (sl1632)
    extra = (supervisor >> (addr < 0x1000 ? 3 : addr < 0x1800 ? 5 : 7)) & 1;
  else
    extra = (supervisor >> 2) & 1;
  const std::size_t n = c.chr.size();
  if (n == 0) return std::nullopt;
  // On the SL1632, supervisor $20 and address $1400 test bit 5, so extra is 1 and the byte is at
  // $40000 plus the offset of 1 KiB window 5.
  std::uint64_t i = std::uint64_t{extra} * 0x40000 + (addr & 0x3FF) + c.chr_offsets[(addr >> 10) & 7];
  // Wraps the index into the CHR. A power-of-two size needs only a mask, which spares the
  // division; with 256 KiB the extra bit simply drops out.
  if (i >= n) i = (n & (n - 1)) == 0 ? i & (n - 1) : i % n;
  return c.chr[i];
}

// ---- factory ----

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  // A new board needs both an entry in kMappers and a case below; with only one of them the cart
  // is handed back unbuilt.
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 14:
      return build_board<Huang116>(std::move(cart), ticks, true);
    case 116:
      return build_board<Huang116>(std::move(cart), ticks, false);
    case 27:
      return build_board<Board27>(std::move(cart), ticks);
    case 107:
      return build_board<Board107>(std::move(cart), ticks);
    case 108:
      return build_board<FdsConversion108>(std::move(cart), ticks);
    case 112:
      return build_board<Asder112>(std::move(cart), ticks);
    case 117:
      return build_board<FutureMedia117>(std::move(cart), ticks);
    case 156:
      return build_board<Daou156>(std::move(cart), ticks);
    // Both numbers share one class, whose constructor tells them apart by the mapper in the cart's
    // info, not by this argument.
    case 177:
    case 241:
      return build_board<Hengge>(std::move(cart), ticks);
    case 178:
    case 551:
      return build_board<Education178>(std::move(cart), ticks);
    case 190:
      return build_board<Board190>(std::move(cart), ticks);
    case 193:
      return build_board<Board193>(std::move(cart), ticks);
    case 240:
      return build_board<Board240>(std::move(cart), ticks);
    case 244:
      return build_board<Board244>(std::move(cart), ticks);
    case 246:
      return build_board<Fengshenbang246>(std::move(cart), ticks);
    case 328:
      return build_board<Rt01>(std::move(cart), ticks);
    case 330:
      return build_board<Sangokushi330>(std::move(cart), ticks);
    case 417:
      return build_board<FineStudio417>(std::move(cart), ticks);
    case 515:
      return build_board<Noraebang515>(std::move(cart), ticks);
    case 518:
      return build_board<Dance2000>(std::move(cart), ticks);
    default:
      return cart;
  }
}

}  // namespace tessaron::chinese
