#pragma once
// Serial EEPROMs that cartridge boards use as battery-backed storage:
// `Eeprom`, a two-wire (clock, data) chip addressed as a 24C01 or a 24C02,
// and `Microwire`, a three-wire (chip select, clock, data in) chip of the
// 93Cx6 kind. Both are pin-level state machines without time: the board
// calls `write_pins` whenever the game changes the pins and samples the
// chip's data-out line in `output`. A write completes at once.
//
// A pin is one line, but a state keeps each level as a byte: only its low
// bit is the level, whatever the other bits of a loaded byte hold.

#include <cstdint>

#include "common/types.hpp"

namespace tessaron {

struct Eeprom {
  bool x24c01 = false;       // the word address travels in the first byte (no device byte)
  std::uint64_t page = 8;    // write bursts wrap inside a page of this many bytes
  Bytes memory;
  std::uint8_t state = 0;    // 0 idle, 1 first byte, 2 word address, 3 writing, 4 reading
  std::uint8_t scl = 1;      // levels seen on the previous call (the low bit)
  std::uint8_t sda = 1;
  std::uint8_t output = 1;   // 1: the chip releases the data line
  std::uint8_t clock = 0;    // clock rises counted in the current byte (0-9)
  std::uint8_t shift = 0;
  std::uint64_t address = 0;
  bool ack = false;
  std::uint8_t after_ack = 0;

  // A 24C01: 128 zeroed bytes, pages of 4.
  static Eeprom x24c01_chip();
  // A 24C02: 256 zeroed bytes, pages of 8.
  static Eeprom x24c02_chip();

  template <class A>
  void fields(A& a) {
    a(x24c01, page, memory, state, scl, sda, output, clock, shift, address, ack, after_ack);
  }
  // The state, counts and address in range, the page a power of two, a
  // 24C01 of 128 bytes and a 24C02 not empty.
  Status validate() const;

  // One change of the pin levels.
  void write_pins(bool clock_high, bool data_high);
};

struct Microwire {
  std::uint64_t size = 0;
  std::uint32_t address_bits = 0;  // A
  std::uint32_t word_bits = 8;     // W: 8 or 16
  Bytes memory;                    // a 16-bit word high byte first
  std::uint8_t cs = 0;
  std::uint8_t clk = 0;
  std::uint8_t output = 1;
  std::uint32_t bits = 0;  // bits of the current command, start bit included
  std::uint32_t shift = 0;
  bool write_enabled = false;
  bool reading = false;
  std::uint32_t read_bits = 0;
  std::uint64_t address = 0;  // word address
  std::uint64_t words = 0;

  Microwire() = default;
  // A chip of `words` words of `word_bits` bits addressed by `address_bits`
  // bits, its memory filled with $FF.
  Microwire(std::uint64_t words, std::uint32_t address_bits, std::uint32_t word_bits);

  template <class A>
  void fields(A& a) {
    a(size, address_bits, word_bits, memory, cs, clk, output, bits, shift, write_enabled, reading, read_bits, address,
      words);
  }
  // A word width of 8 or 16, a command that fits the shift register, a
  // memory of `words` words and every count in range.
  Status validate() const;

  // One change of the pin levels.
  void write_pins(bool chip_select, bool clock_high, bool data_in);

 private:
  void set_word(std::uint64_t word, std::uint32_t value);
};

}  // namespace tessaron
