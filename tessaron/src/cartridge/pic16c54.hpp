#pragma once
// The PIC16C54 microcontroller (the baseline 12-bit PIC core, interpreted
// one instruction cycle at a time) and the mapper-355 board it drives: fixed
// PRG and CHR ROM, with the microcontroller watching the CPU address bus and
// pulling the cartridge IRQ line.
//
// The microcontroller's program is not in PRG or CHR: it comes from the
// cartridge's extra ROM (the bytes after PRG and CHR in the image), two bytes
// per 12-bit word.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

class Pic16c54 {
 public:
  // File register numbers.
  static constexpr unsigned kIndf = 0, kTmr0 = 1, kPcl = 2, kStatus = 3, kFsr = 4, kPortA = 5, kPortB = 6;
  // STATUS bits.
  static constexpr std::uint32_t kCarry = 0x01, kDigitCarry = 0x02, kZero = 0x04;
  // The word a fetch outside the loaded program reads: unprogrammed EPROM
  // cells read as ones (XORLW 0xFF).
  static constexpr std::uint16_t kBlankWord = 0xFFF;
  static constexpr std::size_t kMaxWords = 512;

  std::vector<std::uint16_t> program;
  // Each holds one byte. 0 (INDF) and 2 (PCL) take no part: indirect access
  // goes through FSR and PCL is the low byte of `pc`.
  std::array<std::uint32_t, 32> registers{};
  std::uint32_t w = 0;
  std::uint32_t pc = 0x1FF;  // the reset vector is the last word
  std::array<std::uint32_t, 2> stack{};  // element 0 is the top
  std::uint32_t tris_a = 0x0F;  // a 1 bit makes the pin an input
  std::uint32_t tris_b = 0xFF;
  std::uint32_t option = 0x3F;
  std::uint32_t prescaler = 0;
  std::uint32_t tmr0_hold = 0;  // cycles during which TMR0 stands after a write to it
  std::uint32_t input_a = 0;    // levels driven onto the pins from outside
  std::uint32_t input_b = 0;
  std::uint32_t stall = 0;  // the idle cycle of a two-cycle instruction still to come
  bool skip = false;        // discard the next fetched word

  // Power-on values with an empty program.
  Pic16c54();
  // Power-on values with the program the extra ROM holds.
  explicit Pic16c54(ByteView extra_rom);

  // The program words of an extra ROM: its first 1024 bytes at most, as
  // little-endian pairs whose high byte gives bits 8-11; the last word of an
  // odd length has no high byte and keeps bits 8-11 clear.
  static std::vector<std::uint16_t> load_program(ByteView extra_rom);

  // One instruction cycle.
  void step();

  // A file register as the program reads it / the program's write of r.
  std::uint8_t read_register(unsigned f) const;
  void write_register(unsigned f, std::uint8_t r);

  template <class A>
  void fields(A& a) {
    a(program, registers, w, pc, stack, tris_a, tris_b, option, prescaler, tmr0_hold, input_a, input_b, stall, skip);
  }
  // Whether every decoded value lies in the range its bits allow, with the
  // text that refuses the load when one does not.
  Status validate() const;

 private:
  std::uint16_t fetch() {
    const std::uint32_t at = pc & 0x1FF;
    pc = (at + 1) & 0x1FF;
    return at < program.size() ? program[at] : kBlankWord;
  }
  void execute(std::uint16_t word);
  void set_zero(std::uint32_t r) { registers[kStatus] = (registers[kStatus] & ~kZero) | ((r & 0xFF) ? 0 : kZero); }
  void set_flag(std::uint32_t flag, bool on) { registers[kStatus] = (registers[kStatus] & ~flag) | (on ? flag : 0); }
  void tick_tmr0();
};

// Mapper 355: fixed 32 KiB of PRG and 8 KiB of CHR; a PIC16C54 runs one
// instruction cycle every fourth CPU cycle with address lines 4-14 of the
// last CPU bus access on its port pins, and port A pin 0, driven low as an
// output, asserts the IRQ.
//
// The microcontroller sees only the CPU's address lines, and a read the
// board hears only notes its address: the PPU may stay behind over it.
class Block355 final : public BankedHolder<Block355, kCpuSideCoupling> {
 public:
  Pic16c54 pic;
  std::uint16_t address = 0;  // the last CPU bus address, read or write
  std::uint8_t divider = 0;   // CPU cycles modulo 4
  bool irq_line = false;

  Block355() = default;
  Block355(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, pic, address, divider, irq_line);
  }
  Status validate() const;

  bool snoops_reads() const override { return true; }
  bool wants_cpu_clock() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override {
    address = addr;
    return b.cpu_read(addr);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t, Time) override { address = addr; }
  void cpu_clock(Time t) override;
  bool irq() const override { return irq_line; }
};

namespace pic16c54 {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {355};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace pic16c54

}  // namespace tessaron
