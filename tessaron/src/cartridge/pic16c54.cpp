#include "cartridge/pic16c54.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace tessaron {

// ---- the microcontroller ----

Pic16c54::Pic16c54() {
  registers[kStatus] = 0x18;  // PD and TO set after power-on
  registers[kFsr] = 0xE0;     // FSR bits 5-7 read as ones
}

Pic16c54::Pic16c54(ByteView extra_rom) : Pic16c54() { program = load_program(extra_rom); }

std::vector<std::uint16_t> Pic16c54::load_program(ByteView extra_rom) {
  const std::size_t used = std::min<std::size_t>(extra_rom.size(), 2 * kMaxWords);
  std::vector<std::uint16_t> words((used + 1) / 2);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const unsigned high = 2 * i + 1 < used ? extra_rom[2 * i + 1] & 0x0F : 0;
    words[i] = static_cast<std::uint16_t>(extra_rom[2 * i] | high << 8);
  }
  return words;
}

std::uint8_t Pic16c54::read_register(unsigned f) const {
  if (f == kIndf) {
    f = registers[kFsr] & 0x1F;
    if (f == kIndf) return 0;
  }
  switch (f) {
    case kPcl:
      return static_cast<std::uint8_t>(pc);
    case kPortA:
      return static_cast<std::uint8_t>(((registers[kPortA] & ~tris_a) | (input_a & tris_a)) & 0x0F);
    case kPortB:
      return static_cast<std::uint8_t>((registers[kPortB] & ~tris_b) | (input_b & tris_b));
    default:
      return static_cast<std::uint8_t>(registers[f]);
  }
}

void Pic16c54::write_register(unsigned f, std::uint8_t r) {
  if (f == kIndf) {
    f = registers[kFsr] & 0x1F;
    if (f == kIndf) return;
  }
  switch (f) {
    case kTmr0:
      registers[kTmr0] = r;
      prescaler = 0;
      tmr0_hold = 2;
      break;
    case kPcl:
      // A computed jump: PC bit 8 clears, and the fetch already made is lost.
      pc = r;
      stall = 1;
      break;
    case kStatus:
      registers[kStatus] = (registers[kStatus] & 0x18) | (r & 0xE7u);
      break;
    case kFsr:
      registers[kFsr] = r | 0xE0u;
      break;
    default:
      registers[f] = r;
      break;
  }
}

void Pic16c54::tick_tmr0() {
  if (option & 0x20) return;  // counting the external pin, which nothing drives
  if (tmr0_hold) {
    --tmr0_hold;
    return;
  }
  if (!(option & 0x08)) {
    // A count reached at a larger rate stays behind when the rate drops,
    // so the prescaler wraps on reaching or passing its limit.
    if (++prescaler < (2u << (option & 7))) return;
    prescaler = 0;
  }
  registers[kTmr0] = (registers[kTmr0] + 1) & 0xFF;
}

void Pic16c54::step() {
  tick_tmr0();
  if (stall) {
    --stall;
    return;
  }
  const std::uint16_t word = fetch();
  if (skip) {
    skip = false;
    return;
  }
  execute(word);
}

void Pic16c54::execute(std::uint16_t word) {
  const unsigned f = word & 0x1F;
  const bool to_file = word & 0x20;
  const std::uint32_t k = word & 0xFF;
  // The result of a byte instruction goes to W or, by the write rule, to f.
  auto store = [&](std::uint32_t r) {
    if (to_file) {
      write_register(f, static_cast<std::uint8_t>(r));
    } else {
      w = r & 0xFF;
    }
  };

  if (word < 0x400) {
    const std::uint32_t wv = w;
    switch (word >> 6) {
      case 0x0:
        if (to_file) {
          write_register(f, static_cast<std::uint8_t>(wv));  // MOVWF
          return;
        }
        switch (word) {
          case 0x002:
            option = wv & 0x3F;
            return;
          case 0x003:
            pc = (pc - 1) & 0x1FF;  // SLEEP: nothing wakes the chip, so it sleeps on
            return;
          case 0x005:
            tris_a = wv & 0x0F;
            return;
          case 0x006:
            tris_b = wv;
            return;
          default:
            return;  // NOP, CLRWDT (no watchdog), TRIS 7 and the unused words
        }
      case 0x1:
        if (to_file) {
          write_register(f, 0);  // CLRF
        } else {
          w = 0;  // CLRW
        }
        set_zero(0);
        return;
      default:
        break;
    }
    // The instructions that read f read it before they write.
    const std::uint32_t v = read_register(f);
    std::uint32_t r = 0;
    switch (word >> 6) {
      case 0x2:  // SUBWF: the flags first, so a result written to STATUS replaces them
        r = (v - wv) & 0xFF;
        set_flag(kCarry, v >= wv);
        set_flag(kDigitCarry, (v & 0x0F) >= (wv & 0x0F));
        set_zero(r);
        store(r);
        return;
      case 0x3:  // DECF
        r = (v - 1) & 0xFF;
        break;
      case 0x4:  // IORWF
        r = wv | v;
        break;
      case 0x5:  // ANDWF
        r = wv & v;
        break;
      case 0x6:  // XORWF
        r = wv ^ v;
        break;
      case 0x7:  // ADDWF
        r = (v + wv) & 0xFF;
        set_flag(kCarry, v + wv > 0xFF);
        set_flag(kDigitCarry, (v & 0x0F) + (wv & 0x0F) > 0x0F);
        set_zero(r);
        store(r);
        return;
      case 0x8:  // MOVF
        r = v;
        break;
      case 0x9:  // COMF
        r = ~v & 0xFF;
        break;
      case 0xA:  // INCF
        r = (v + 1) & 0xFF;
        break;
      case 0xB:  // DECFSZ
        r = (v - 1) & 0xFF;
        store(r);
        skip = r == 0;
        return;
      case 0xC: {  // RRF
        const bool carry = registers[kStatus] & kCarry;
        set_flag(kCarry, v & 1);
        store((v >> 1) | (carry ? 0x80 : 0));
        return;
      }
      case 0xD: {  // RLF
        const bool carry = registers[kStatus] & kCarry;
        set_flag(kCarry, v & 0x80);
        store(((v << 1) & 0xFF) | (carry ? 1 : 0));
        return;
      }
      case 0xE:  // SWAPF
        store(((v << 4) | (v >> 4)) & 0xFF);
        return;
      default:  // INCFSZ
        r = (v + 1) & 0xFF;
        store(r);
        skip = r == 0;
        return;
    }
    // DECF, IORWF, ANDWF, XORWF, MOVF, COMF, INCF: the result first, then Z.
    store(r);
    set_zero(r);
    return;
  }

  if (word < 0x800) {
    const std::uint32_t bit = 1u << ((word >> 5) & 7);
    const std::uint32_t v = read_register(f);
    switch ((word >> 8) & 3) {
      case 0:  // BCF
        write_register(f, static_cast<std::uint8_t>(v & ~bit));
        return;
      case 1:  // BSF
        write_register(f, static_cast<std::uint8_t>(v | bit));
        return;
      case 2:  // BTFSC
        skip = !(v & bit);
        return;
      default:  // BTFSS
        skip = (v & bit) != 0;
        return;
    }
  }

  switch (word >> 8) {
    case 0x8:  // RETLW: the lower stack level stays as it was
      w = k;
      pc = stack[0];
      stack[0] = stack[1];
      stall = 1;
      return;
    case 0x9:  // CALL: only the first 256 words can be called
      stack[1] = stack[0];
      stack[0] = pc;
      pc = k;
      stall = 1;
      return;
    case 0xA:
    case 0xB:  // GOTO
      pc = word & 0x1FF;
      stall = 1;
      return;
    case 0xC:  // MOVLW
      w = k;
      return;
    case 0xD:  // IORLW
      w |= k;
      set_zero(w);
      return;
    case 0xE:  // ANDLW
      w &= k;
      set_zero(w);
      return;
    default:  // XORLW, and the bits above 11 of a damaged word ignored
      w = (w ^ k) & 0xFF;
      set_zero(w);
      return;
  }
}

Status Pic16c54::validate() const {
  if (program.size() > kMaxWords)
    return Error{"a state with " + std::to_string(program.size()) + " microcontroller program words"};
  for (std::uint16_t word : program)
    if (word > 0xFFF) return Error{"a state with a microcontroller program word above 12 bits"};
  for (std::uint32_t r : registers)
    if (r > 0xFF) return Error{"a state with a microcontroller file register above 8 bits"};
  if ((registers[kFsr] & 0xE0) != 0xE0) return Error{"a state with FSR bits 5-7 clear"};
  const std::pair<const char*, std::pair<std::uint32_t, std::uint32_t>> checks[] = {
      {"W", {w, 0xFF}},
      {"program counter", {pc, 0x1FF}},
      {"return address", {stack[0], 0x1FF}},
      {"return address", {stack[1], 0x1FF}},
      {"port A direction", {tris_a, 0x0F}},
      {"port B direction", {tris_b, 0xFF}},
      {"OPTION", {option, 0x3F}},
      {"prescaler count", {prescaler, 0xFF}},
      {"TMR0 hold", {tmr0_hold, 2}},
      {"port A input", {input_a, 0x0F}},
      {"port B input", {input_b, 0xFF}},
      {"fetch delay", {stall, 1}},
  };
  for (const auto& [name, check] : checks)
    if (check.first > check.second)
      return Error{std::string("a state with microcontroller ") + name + " " + std::to_string(check.first) +
                   ", above " + std::to_string(check.second)};
  return {};
}

// ---- the board ----

Block355::Block355(Cartridge cart, std::uint64_t cpu_cycle_ticks)
    : BankedHolder(std::move(cart), cpu_cycle_ticks), pic(ByteView(b.cartridge.misc)) {
  b.map_identity();
}

Status Block355::validate() const {
  if (Status s = b.validate(); !s) return s;
  if (Status s = pic.validate(); !s) return s;
  if (divider > 3) return Error{"a state with a CPU cycle divider of " + std::to_string(divider)};
  return {};
}

void Block355::cpu_clock(Time) {
  divider = (divider + 1) & 3;
  if (divider) return;
  // Address lines 4-6 reach port A pins 3-1 (pin 0 is tied high), lines
  // 7-14 port B in the board's wiring order.
  const std::uint32_t a = address;
  pic.input_a = 1 | ((a >> 5) & 0x02) | ((a >> 3) & 0x04) | ((a >> 1) & 0x08);
  pic.input_b = ((a >> 12) & 0x01) | ((a >> 6) & 0x02) | ((a >> 8) & 0x0C) | ((a >> 5) & 0x10) | ((a >> 3) & 0x20) |
                ((a >> 7) & 0xC0);
  pic.step();
  irq_line = !(pic.tris_a & 1) && !(pic.registers[Pic16c54::kPortA] & 1);
}

namespace pic16c54 {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  return build_board<Block355>(std::move(cart), ticks);
}

}  // namespace pic16c54

}  // namespace tessaron
