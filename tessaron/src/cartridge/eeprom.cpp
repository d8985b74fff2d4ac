/*
 * Decodes pin changes into serial commands that read and write a byte array, with one state
 * machine per chip kind. Each `write_pins` call compares the new clock with the level kept from
 * the call before, so it acts on edges. The two-wire chip takes bits in on rising clocks and puts
 * its own out on falling ones; the three-wire chip does both on rising clocks. A loaded state has
 * to pass `validate` first, because `write_pins` indexes and divides without checks of its own.
 */
#include "cartridge/eeprom.hpp"

#include <algorithm>

namespace tessaron {

// ---- two-wire ----

Eeprom Eeprom::x24c01_chip() {
  Eeprom e;
  e.x24c01 = true;
  e.page = 4;
  e.memory.assign(128, 0);
  return e;
}

Eeprom Eeprom::x24c02_chip() {
  Eeprom e;
  e.x24c01 = false;
  e.page = 8;
  e.memory.assign(256, 0);
  return e;
}

Status Eeprom::validate() const {
  if (x24c01 ? memory.size() != 128 : memory.empty()) return Error{"a state with an EEPROM of the wrong size"};
  if (page == 0 || (page & (page - 1)) != 0) return Error{"a state with an EEPROM page that is not a power of two"};
  if (state > 4 || after_ack > 4) return Error{"a state with an EEPROM state above 4"};
  if (clock > 9) return Error{"a state with an EEPROM bit count above 9"};
  if (address >= memory.size()) return Error{"a state with an EEPROM address outside its memory"};
  return {};
}

void Eeprom::write_pins(bool clock_high, bool data_high) {
  const bool was_clock = scl & 1;
  const bool was_data = sda & 1;
  scl = clock_high;
  sda = data_high;
  const std::uint64_t length = memory.size();

  // With the clock held high, a data change is a start or a stop, not a bit. A start keeps
  // `address`: a 24C02 read sends $A0 and the word address, then a second start and $A1, and reads
  // from there.
  if (clock_high && was_clock) {
    if (was_data && !data_high) {  // start
      shift = 0;
      state = 1;
      output = 1;
      clock = 0;
    } else if (!was_data && data_high) {  // stop
      state = 0;
      output = 1;
    }
    return;
  }
  if (state == 0 || clock_high == was_clock) return;

  if (clock_high) {  // rising
    // The ninth rise is the acknowledge. While reading, the master gives it: low steps to the next
    // byte, wrapping at the end of the memory, and high ends the read.
    if (clock >= 8) {
      if (state == 4) {
        if (data_high) {
          state = 0;  // the master did not acknowledge: the read ends
        } else {
          clock = 0;
          address = (address + 1) % length;
        }
      } else {
        clock = 9;
      }
      return;
    }
    ++clock;
    if (state == 4) return;  // the chip is sending
    shift = static_cast<std::uint8_t>((shift << 1) | (data_high ? 1 : 0));
    if (clock < 8) return;
    // A 24C01's first byte is seven address bits, then the read bit: $0B gives address 5 and
    // reading.
    if (state == 1 && x24c01) {
      ack = true;
      address = shift >> 1;
      after_ack = (shift & 1) ? 4 : 3;
    } else if (state == 1) {
      // Any device byte but $A0 and $A1 goes unacknowledged and returns the chip to idle on the
      // ninth falling edge.
      ack = (shift & 0xFE) == 0xA0;
      after_ack = (shift & 1) ? 4 : 2;
    } else if (state == 2 && !x24c01) {
      ack = true;
      address = shift % length;
      after_ack = 3;
    } else {
      memory[address] = shift;
      ack = true;
      // The address steps inside its page; a memory that is not a whole
      // number of pages keeps it inside the memory as well.
      const std::uint64_t m = page - 1;
      // With pages of 8, address $17 steps to $10, not $18.
      address = ((address & ~m) | ((address + 1) & m)) % length;
      after_ack = 3;
    }
    return;
  }

  // falling
  if (state == 4) {
    // After the third rise this sends bit 4; after the eighth it releases the line for the
    // master's acknowledge.
    output = clock < 8 ? (memory[address] >> (7 - clock)) & 1 : 1;
    return;
  }
  if (clock == 8) {
    output = ack ? 0 : 1;
  } else if (clock == 9) {
    shift = 0;
    clock = 0;
    output = 1;
    state = ack ? after_ack : 0;
    if (state == 4) output = (memory[address] >> 7) & 1;
  }
}

// ---- three-wire ----

Microwire::Microwire(std::uint64_t word_count, std::uint32_t a, std::uint32_t w)
    : size(word_count * (w / 8)), address_bits(a), word_bits(w), words(word_count) {
  memory.assign(static_cast<std::size_t>(size), 0xFF);
}

Status Microwire::validate() const {
  if (word_bits != 8 && word_bits != 16) return Error{"a state with an EEPROM word of neither 8 nor 16 bits"};
  if (address_bits < 2 || address_bits + word_bits + 3 > 32)
    return Error{"a state with an EEPROM command that does not fit"};
  if (words == 0 || words > (std::uint64_t{1} << 24) || memory.size() != words * (word_bits / 8) ||
      size != memory.size())
    return Error{"a state with an EEPROM of the wrong size"};
  if (bits > address_bits + word_bits + 3 || read_bits > word_bits || address >= words)
    return Error{"a state with an EEPROM count out of range"};
  return {};
}

void Microwire::set_word(std::uint64_t word, std::uint32_t value) {
  if (word_bits == 8) {
    memory[word] = static_cast<std::uint8_t>(value);
  } else {
    memory[2 * word] = static_cast<std::uint8_t>(value >> 8);
    memory[2 * word + 1] = static_cast<std::uint8_t>(value);
  }
}

void Microwire::write_pins(bool chip_select, bool clock_high, bool data_in) {
  const bool was_clock = clk & 1;
  cs = chip_select;
  clk = clock_high;
  // Deselecting drops a half-sent command, but `write_enabled` stays as it was.
  if (!chip_select) {
    bits = 0;
    reading = false;
    output = 1;
    return;
  }
  if (!clock_high || was_clock) return;

  const std::uint32_t a = address_bits;
  const std::uint32_t w = word_bits;
  if (reading) {
    // A read runs on into the next word until the chip is deselected, wrapping after the last one.
    if (read_bits == w) {
      read_bits = 0;
      address = (address + 1) % words;
    }
    const std::uint32_t word =
        w == 8 ? memory[address] : (std::uint32_t{memory[2 * address]} << 8) | memory[2 * address + 1];
    output = (word >> (w - 1 - read_bits)) & 1;
    ++read_bits;
    return;
  }
  // Zeros before the start bit are skipped. The start bit is counted in `bits` but not kept in
  // `shift`.
  if (bits == 0) {
    if (data_in) {
      bits = 1;
      shift = 0;
    }
    return;
  }
  ++bits;
  shift = (shift << 1) | (data_in ? 1 : 0);
  const std::uint32_t address_mask = (std::uint32_t{1} << a) - 1;
  // The start bit, two opcode bits and the address are in. With 6 address bits, a `shift` of $85
  // is opcode 2 (read) at word 5.
  if (bits == a + 3) {
    address = (shift & address_mask) % words;
    const std::uint32_t opcode = shift >> a;
    bool done = true;
    if (opcode == 2) {
      reading = true;
      read_bits = 0;
      output = 0;  // the dummy zero before the data
      return;
    } else if (opcode == 3) {
      if (write_enabled) set_word(address, 0xFFFF);
    } else if (opcode == 1) {
      done = false;
    } else {
      // Opcode 0 takes no address: the top two address bits choose between enable, disable, erase
      // all and write all.
      switch ((shift >> (a - 2)) & 3) {
        case 3:
          write_enabled = true;
          break;
        case 0:
          write_enabled = false;
          break;
        case 2:
          if (write_enabled) std::fill(memory.begin(), memory.end(), std::uint8_t{0xFF});
          break;
        default:  // write all: the data follows
          done = false;
          break;
      }
    }
    if (done) {
      bits = 0;
      output = 1;
    }
    return;
  }
  // The data sits below the address and the opcode above both. Without write enable the command
  // ends the same way but stores nothing.
  if (bits == a + w + 3) {
    if (write_enabled) {
      const std::uint32_t data = shift & ((std::uint32_t{1} << w) - 1);
      if (((shift >> (a + w)) & 3) == 1) {
        set_word(((shift >> w) & address_mask) % words, data);
      } else {
        for (std::uint64_t i = 0; i < words; ++i) set_word(i, data);
      }
    }
    bits = 0;
    output = 1;
  }
}

}  // namespace tessaron
