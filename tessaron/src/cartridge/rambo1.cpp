#include "cartridge/rambo1.hpp"


namespace tessaron {

Rambo1::Rambo1(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  // The chip has no work RAM enable: $6000-$7FFF is not driven.
  m.b.prg_ram_enabled = false;
  if (m.b.cartridge.info.mapper == 158) raw_banks.emplace();
  sync_banks();
}

Status Rambo1::validate() const {
  if (prescaler > 3) return Error{"a state with a RAMBO-1 prescaler above 3"};
  if (irq_delay > 2) return Error{"a state with a RAMBO-1 interrupt delay above 2"};
  return m.validate();
}

void Rambo1::sync_banks() {
  Banked& b = m.b;
  const std::uint8_t select = m.bank_select;
  const auto& r = registers;

  const bool swap = select & 0x40;
  b.set_prg_bank(0, 8, swap ? r[15] : r[6]);
  b.set_prg_bank(1, 8, r[7]);
  b.set_prg_bank(2, 8, swap ? r[6] : r[15]);
  b.set_prg_bank(3, 8, b.last_prg_bank(8));

  // The first CHR group is the half bank_select bit 7 picks; it holds either
  // four 1 KiB banks or two 2 KiB banks.
  const unsigned first = (select & 0x80) ? 4 : 0;
  const unsigned second = first ^ 4;
  std::array<std::uint64_t, 8> banks{};
  if (select & 0x20) {
    banks[first] = r[0];
    banks[first + 1] = r[8];
    banks[first + 2] = r[1];
    banks[first + 3] = r[9];
  } else {
    banks[first] = r[0] & 0xFE;
    banks[first + 1] = (r[0] & 0xFE) + 1;
    banks[first + 2] = r[1] & 0xFE;
    banks[first + 3] = (r[1] & 0xFE) + 1;
  }
  for (unsigned i = 0; i < 4; ++i) banks[second + i] = r[2 + i];
  for (unsigned w = 0; w < 8; ++w) b.set_chr_bank(w, 1, banks[w]);
  if (raw_banks) *raw_banks = banks;
}

void Rambo1::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) return;
  switch (addr & 0xE001) {
    case 0x8000:
      m.bank_select = value;
      sync_banks();
      break;
    case 0x8001:
      registers[m.bank_select & 0x0F] = value;
      sync_banks();
      break;
    case 0xA000:
      m.b.mirroring = horizontal_if(value & 1);
      break;
    case 0xA001:
      break;
    case 0xC000:
      m.latch = value;
      break;
    case 0xC001:
      cycle_mode = value & 1;
      prescaler = 0;
      m.reload = true;
      break;
    case 0xE000:
      m.irq_enabled = false;
      m.irq = false;
      irq_delay = 0;
      break;
    default:  // $E001
      m.irq_enabled = true;
      break;
  }
}

std::uint64_t Rambo1::clocks_before_irq_change() const {
  if (m.irq) return kIrqNeverChanges;
  if (irq_delay) return irq_delay - 1u;
  if (!cycle_mode || !m.irq_enabled) return kIrqNeverChanges;
  // The steps up to the one that leaves the counter at 0: a reload to
  // latch | 1 and its count down, a zero counter's reload of the latch
  // and its count down, or the count down alone.
  std::uint64_t steps;
  if (m.reload)
    steps = m.latch ? 1u + (m.latch | 1u) : 1u;
  else if (m.counter)
    steps = m.counter;
  else
    steps = 1u + m.latch;
  // The first step comes when the prescaler wraps, the others every fourth
  // clock after it; the line rises on the clock after the last.
  return (4u - prescaler) + 4 * (steps - 1);
}

void Rambo1::ppu_address(std::uint16_t addr, Time t) {
  if (cycle_mode) return;
  // The MMC3's filter: a rise of A12 counts only when A12 stayed low for
  // about three CPU cycles, which passes one rise per scanline.
  if (!(addr & 0x1000)) {
    if (m.a12) {
      m.a12 = 0;
      const auto ticks = static_cast<Time>(m.b.cpu_cycle_ticks);
      Time cycle = t / ticks;
      if (t % ticks < 0) --cycle;
      m.a12_ready = (cycle + 3) * ticks;
    }
    return;
  }
  if (m.a12) return;
  m.a12 = 1;
  if (t >= m.a12_ready) clock_counter();
}

FactoryResult Rambo1::make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  return build_board<Rambo1>(std::move(cart), ticks);
}

}  // namespace tessaron
