#pragma once
// A hand assembler for the 12-bit PIC instruction words, and helpers that
// put a program into a microcontroller or an extra ROM.

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "cartridge/pic16c54.hpp"
#include "common/types.hpp"

namespace picasm {

using Word = std::uint16_t;
using Code = std::vector<Word>;

// Destinations of the byte instructions.
inline constexpr unsigned W = 0, F = 1;
// File registers.
inline constexpr unsigned INDF = 0, TMR0 = 1, PCL = 2, STATUS = 3, FSR = 4, PORTA = 5, PORTB = 6;

constexpr Word byte_op(Word base, unsigned f, unsigned d) { return static_cast<Word>(base | (d << 5) | (f & 0x1F)); }
constexpr Word bit_op(Word base, unsigned f, unsigned b) { return static_cast<Word>(base | ((b & 7) << 5) | (f & 0x1F)); }
constexpr Word lit(Word base, unsigned k) { return static_cast<Word>(base | (k & 0xFF)); }

constexpr Word nop() { return 0x000; }
constexpr Word option() { return 0x002; }
constexpr Word sleep() { return 0x003; }
constexpr Word clrwdt() { return 0x004; }
constexpr Word tris(unsigned port) { return static_cast<Word>(port & 7); }
constexpr Word movwf(unsigned f) { return byte_op(0x000, f, 1); }
constexpr Word clrw() { return 0x040; }
constexpr Word clrf(unsigned f) { return byte_op(0x040, f, 1); }
constexpr Word subwf(unsigned f, unsigned d) { return byte_op(0x080, f, d); }
constexpr Word decf(unsigned f, unsigned d) { return byte_op(0x0C0, f, d); }
constexpr Word iorwf(unsigned f, unsigned d) { return byte_op(0x100, f, d); }
constexpr Word andwf(unsigned f, unsigned d) { return byte_op(0x140, f, d); }
constexpr Word xorwf(unsigned f, unsigned d) { return byte_op(0x180, f, d); }
constexpr Word addwf(unsigned f, unsigned d) { return byte_op(0x1C0, f, d); }
constexpr Word movf(unsigned f, unsigned d) { return byte_op(0x200, f, d); }
constexpr Word comf(unsigned f, unsigned d) { return byte_op(0x240, f, d); }
constexpr Word incf(unsigned f, unsigned d) { return byte_op(0x280, f, d); }
constexpr Word decfsz(unsigned f, unsigned d) { return byte_op(0x2C0, f, d); }
constexpr Word rrf(unsigned f, unsigned d) { return byte_op(0x300, f, d); }
constexpr Word rlf(unsigned f, unsigned d) { return byte_op(0x340, f, d); }
constexpr Word swapf(unsigned f, unsigned d) { return byte_op(0x380, f, d); }
constexpr Word incfsz(unsigned f, unsigned d) { return byte_op(0x3C0, f, d); }
constexpr Word bcf(unsigned f, unsigned b) { return bit_op(0x400, f, b); }
constexpr Word bsf(unsigned f, unsigned b) { return bit_op(0x500, f, b); }
constexpr Word btfsc(unsigned f, unsigned b) { return bit_op(0x600, f, b); }
constexpr Word btfss(unsigned f, unsigned b) { return bit_op(0x700, f, b); }
constexpr Word retlw(unsigned k) { return lit(0x800, k); }
constexpr Word call(unsigned k) { return lit(0x900, k); }
constexpr Word goto_(unsigned a) { return static_cast<Word>(0xA00 | (a & 0x1FF)); }
constexpr Word movlw(unsigned k) { return lit(0xC00, k); }
constexpr Word iorlw(unsigned k) { return lit(0xD00, k); }
constexpr Word andlw(unsigned k) { return lit(0xE00, k); }
constexpr Word xorlw(unsigned k) { return lit(0xF00, k); }

// A full 512-word program memory: the pieces at their addresses, NOP
// elsewhere, and a GOTO 0 at the reset vector unless a piece covers it.
inline Code program(std::initializer_list<std::pair<unsigned, Code>> pieces) {
  Code mem(512, nop());
  mem[0x1FF] = goto_(0);
  for (const auto& [at, code] : pieces)
    for (std::size_t i = 0; i < code.size(); ++i) mem[(at + i) & 0x1FF] = code[i];
  return mem;
}

// The extra ROM bytes that load as the words (low byte, then the high
// nibble in a byte whose upper bits are set to show they are ignored).
inline tessaron::Bytes rom(const Code& words) {
  tessaron::Bytes out;
  for (Word w : words) {
    out.push_back(static_cast<std::uint8_t>(w));
    out.push_back(static_cast<std::uint8_t>(0xA0 | (w >> 8)));
  }
  return out;
}

// A microcontroller at power-on running `code` from address 0 (the GOTO 0
// at the reset vector already taken).
inline tessaron::Pic16c54 chip(const Code& code) {
  tessaron::Pic16c54 p;
  p.program = program({{0, code}});
  p.pc = 0;
  return p;
}

inline void run(tessaron::Pic16c54& p, int cycles) {
  for (int i = 0; i < cycles; ++i) p.step();
}

}  // namespace picasm
