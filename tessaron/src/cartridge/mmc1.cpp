#include "cartridge/mmc1.hpp"

#include <string>

#include "cartridge/connector.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

Mmc1::Mmc1(Cartridge cart, std::uint64_t ticks, Mmc1Kind k) : kind(std::move(k)) {
  const CartridgeInfo info = cart.info;
  fixed_32k = info.submapper == 5;
  b = Banked(std::move(cart), ticks);

  // Which CHR register bits reach the PRG-RAM address lines depends on the
  // board (SOROM, SUROM, SXROM, SNROM), told apart by the memory sizes.
  const std::size_t ram = b.prg_ram.size();
  if (ram == 32768) {
    ram_bank_shift = 2;
    ram_bank_mask = 3;
  } else if (ram == 16384) {
    const bool split = info.prg_ram == 8192 && info.prg_nvram == 8192 && b.chr.size() >= 16384;
    ram_bank_shift = split ? 4 : 3;
    ram_bank_mask = 1;
  } else if (ram == 8192 && b.chr_writable && b.prg.size() <= 262144) {
    snrom = true;
  }

  if (kind.type == Mmc1Kind::Event) kind.event.saw_running = true;
  relayout();
}

Mmc1 Mmc1::new_event(Cartridge cart, std::uint64_t ticks) {
  Mmc1Kind k;
  k.type = Mmc1Kind::Event;
  k.event = Mmc1Event{};
  Mmc1 m(std::move(cart), ticks, k);
  m.snrom = false;
  m.event_step();
  m.relayout();
  return m;
}

Status Mmc1::validate() const {
  if (count > 4) return Error{"a state with " + std::to_string(count) + " serial bits received"};
  if (ram_bank_shift > 7) return Error{"a state with a PRG-RAM bank shift above 7"};
  // The highest PRG-RAM bank the CHR register can select must lie in the RAM.
  const std::uint64_t top = (std::uint64_t{0xFF} >> ram_bank_shift) & ram_bank_mask;
  if (top != 0 && (ram_bank_mask > 0xFF || top * 8192 >= b.prg_ram.size()))
    return Error{"a state with a PRG-RAM bank outside PRG-RAM"};
  return b.validate();
}

void Mmc1::place_prg(unsigned window, std::uint64_t size_kib, std::uint64_t bank) {
  switch (kind.type) {
    case Mmc1Kind::Host:
      kind.host.set_prg_banks(b, window, size_kib, bank);
      return;
    case Mmc1Kind::ResetMulticart: {
      // Banks stay inside the 128 KiB block of the current game.
      const std::uint64_t per_block = 128 / size_kib;
      b.set_prg_bank(window, size_kib, kind.game * per_block + bank % per_block);
      return;
    }
    default:
      b.set_prg_bank(window, size_kib, bank);
  }
}

void Mmc1::place_chr(unsigned window, std::uint64_t count, std::uint64_t bank) {
  switch (kind.type) {
    case Mmc1Kind::Host:
      kind.host.set_chr_banks(b, window, count, bank);
      return;
    case Mmc1Kind::ResetMulticart: {
      const std::uint64_t per_block = 128 / count;
      b.set_chr_bank(window, count, kind.game * per_block + bank % per_block);
      return;
    }
    default:
      b.set_chr_bank(window, count, bank);
  }
}

void Mmc1::sync_banks() {
  static constexpr Mirroring kMirroring[4] = {Mirroring::OneScreen0, Mirroring::OneScreen1, Mirroring::Vertical,
                                              Mirroring::Horizontal};
  b.mirroring = kMirroring[control & 3];

  if (control & 0x10) {
    place_chr(0, 4, chr0);
    place_chr(4, 4, chr1);
  } else {
    place_chr(0, 8, chr0 >> 1);
  }

  const unsigned mode = (control >> 2) & 3;
  if (fixed_32k) {
    place_prg(0, 32, 0);
  } else if (kind.type == Mmc1Kind::Event) {
    if (!kind.event.unlocked) {
      place_prg(0, 32, 0);
    } else if (!(chr0 & 0x08)) {
      place_prg(0, 32, (chr0 >> 1) & 3);
    } else {
      const std::uint64_t e = 8 | (prg_bank & 7);
      if (mode < 2) {
        place_prg(0, 32, e >> 1);
      } else if (mode == 2) {
        place_prg(0, 16, 8);
        place_prg(2, 16, e);
      } else {
        place_prg(0, 16, e);
        place_prg(2, 16, 15);
      }
    }
  } else {
    std::uint8_t reg = prg_bank;
    if (kind.type == Mmc1Kind::Huang116Remap) reg = static_cast<std::uint8_t>(((reg >> 1) & 7) | (reg & 0x10));
    const std::uint64_t outer = chr0_picks_prg_half() ? (chr0 & 0x10) : 0;
    const std::uint64_t bank = outer | (reg & 0x0F);
    const bool mmc1a_fixed = kind.type == Mmc1Kind::Mmc1a && (prg_bank & 0x10);
    if (mode < 2) {
      place_prg(0, 32, bank >> 1);
    } else if (mode == 2) {
      place_prg(0, 16, mmc1a_fixed ? outer | (prg_bank & 8) : outer);
      place_prg(2, 16, bank);
    } else {
      place_prg(0, 16, bank);
      place_prg(2, 16, mmc1a_fixed ? outer | (prg_bank & 8) | 7 : outer | 15);
    }
  }

  b.prg_ram_offset = ((chr0 >> ram_bank_shift) & ram_bank_mask) * 8192;
  bool enabled = !b.prg_ram.empty() && (kind.type == Mmc1Kind::Mmc1a || !(prg_bank & 0x10));
  if (snrom && (chr0 & 0x10)) enabled = false;
  b.prg_ram_enabled = enabled;
}

// On boards with more than 256 KiB of PRG, CHR register 0 bit 4 drives PRG
// A18. The reset multicart keeps each game in its 128 KiB block instead, and
// the mapper-446 board builds its MMC1 as for a PRG cut to 256 KiB: there the
// outer register drives the upper lines, though the chip holds the whole PRG
// so that the outer register can reach it.
bool Mmc1::chr0_picks_prg_half() const {
  if (b.prg.size() <= 262144 || kind.type == Mmc1Kind::ResetMulticart) return false;
  return !(kind.type == Mmc1Kind::Host && std::holds_alternative<HostMindkids446>(kind.host.outer));
}

void Mmc1::relayout() {
  sync_banks();
  if (kind.type == Mmc1Kind::Event) b.set_chr_bank(0, 8, 0);
}

void Mmc1::event_step() {
  Mmc1Event& e = kind.event;
  if (!(chr0 & 0x10)) {
    e.saw_running = true;
  } else {
    if (!e.timer_held && e.saw_running) e.unlocked = true;
    e.counter = 0;
    irq_line = false;
  }
  e.timer_held = chr0 & 0x10;
}

void Mmc1::cpu_write(std::uint16_t addr, std::uint8_t value, Time t) {
  const Time previous = last_write_t;
  last_write_t = t;
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  if (value & 0x80) {
    shift = 0;
    count = 0;
    control |= 0x0C;
  } else {
    // The serial port ignores a write on the cycle right after another
    // write: the second write of a read-modify-write instruction.
    // (Unsigned, so a restored time far from this one cannot overflow.)
    if (static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(previous) == b.cpu_cycle_ticks) return;
    shift = static_cast<std::uint8_t>(shift | ((value & 1) << count));
    if (++count < 5) return;
    switch ((addr >> 13) & 3) {
      case 0:
        control = shift;
        break;
      case 1:
        chr0 = shift;
        break;
      case 2:
        chr1 = shift;
        break;
      default:
        prg_bank = shift;
        break;
    }
    shift = 0;
    count = 0;
  }
  if (kind.type == Mmc1Kind::Event) event_step();
  relayout();
}

void Mmc1::reset(Time) {
  if (kind.type == Mmc1Kind::ResetMulticart) {
    const std::uint64_t blocks = b.prg.size() / 131072;
    kind.game = (kind.game + 1) % (blocks ? blocks : 1);
    sync_banks();
  } else if (kind.type == Mmc1Kind::Event) {
    kind.event.unlocked = false;
    kind.event.saw_running = false;
    event_step();
    relayout();
  }
}

void Mmc1::cpu_clock(Time) {
  if (kind.type != Mmc1Kind::Event) return;
  Mmc1Event& e = kind.event;
  if (e.timer_held) return;
  ++e.counter;
  if (e.counter == e.target) irq_line = true;
}

// The counter wraps at 32 bits; a span raises the line when it passes the
// target.
void Mmc1::run_cycles(std::uint32_t n, SpanMix*) {
  if (kind.type != Mmc1Kind::Event) return;
  Mmc1Event& e = kind.event;
  if (e.timer_held || n == 0) return;
  const std::uint32_t to_target = e.target - e.counter;  // the clock that meets it; 0: 2^32 clocks away
  if (to_target != 0 && to_target <= n) irq_line = true;
  e.counter += n;
}

// Only the clock that meets the target moves the line, and a raised line
// stays until a write clears it.
std::uint64_t Mmc1::clocks_before_irq_change() const {
  const Mmc1Event& e = kind.event;
  if (kind.type != Mmc1Kind::Event || e.timer_held || irq_line) return kIrqNeverChanges;
  // The clocks before the one that meets it; a counter at its target meets
  // it again after a whole wrap.
  return static_cast<std::uint32_t>(e.target - e.counter - 1u);
}

namespace mmc1 {

Result<BoardPtr> make_board(Cartridge cart, std::uint64_t ticks) {
  switch (cart.info.mapper) {
    case 1:
      return build_board<Mmc1>(std::move(cart), ticks, Mmc1Kind{});
    case 155: {
      Mmc1Kind k;
      k.type = Mmc1Kind::Mmc1a;
      return build_board<Mmc1>(std::move(cart), ticks, k);
    }
    case 105:
      return build_board<Mmc1>(Mmc1::new_event(std::move(cart), ticks));
    default:
      return connector::not_implemented(cart.info.mapper);
  }
}

}  // namespace mmc1

}  // namespace tessaron
