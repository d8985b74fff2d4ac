// The bus cycles of instructions, dummy accesses included, and the stack
// staying inside page 1.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "script_bus.hpp"

namespace {

using cputest::Access;
using cputest::R;
using cputest::ScriptBus;
using cputest::W;
using namespace cpu6502;

struct Prog {
  std::unique_ptr<ScriptBus> bus = std::make_unique<ScriptBus>();
  Cpu cpu;
  std::uint32_t cycles = 0;

  Prog(std::vector<std::uint8_t> code, std::uint8_t s = 0xFD, std::uint8_t x = 0, std::uint8_t y = 0) {
    for (std::size_t i = 0; i < code.size(); ++i) bus->mem[0x8000 + i] = code[i];
    cpu.pc = 0x8000;
    cpu.s = s;
    cpu.x = x;
    cpu.y = y;
    cpu.p = 0x20;
  }
  std::vector<Access> step() {
    bus->tracing = true;
    bus->trace.clear();
    cycles = cpu.step(*bus);
    return bus->trace;
  }
};

// Only the accesses to page 1.
std::vector<Access> stack_only(const std::vector<Access>& t) {
  std::vector<Access> out;
  for (const Access& a : t)
    if ((a.addr & 0xFF00) == 0x0100) out.push_back({a.addr, a.write ? a.value : std::uint8_t(0), a.write});
  return out;
}

TEST(Stack, WrapsInsidePageOne) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> code;
    std::uint8_t s;
    std::vector<Access> want;
    std::uint8_t s_after;
  };
  const std::vector<Row> rows = {
      {"PHA at $00", {0x48}, 0x00, {W(0x100, 0)}, 0xFF},
      {"PHP at $00", {0x08}, 0x00, {W(0x100, 0x30)}, 0xFF},
      {"PLA at $FF", {0x68}, 0xFF, {R(0x1FF), R(0x100)}, 0x00},
      {"PLP at $FF", {0x28}, 0xFF, {R(0x1FF), R(0x100)}, 0x00},
      {"JSR at $00", {0x20, 0x00, 0x90}, 0x00, {R(0x100), W(0x100, 0x80), W(0x1FF, 0x02)}, 0xFE},
      {"RTS at $FF", {0x60}, 0xFF, {R(0x1FF), R(0x100), R(0x101)}, 0x01},
      {"RTI at $FE", {0x40}, 0xFE, {R(0x1FE), R(0x1FF), R(0x100), R(0x101)}, 0x01},
      {"BRK at $01", {0x00}, 0x01, {W(0x101, 0x80), W(0x100, 0x02), W(0x1FF, 0x30)}, 0xFE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prog run(row.code, row.s);
    EXPECT_EQ(stack_only(run.step()), row.want);
    EXPECT_EQ(run.cpu.s, row.s_after);
  }
}

TEST(BusCycles, DummyAccessesOfEachForm) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> code;
    std::uint8_t x, y;
    std::vector<Access> want;  // after the opcode and operand fetches
  };
  const std::vector<Row> rows = {
      {"LDA abs,X no cross reads once", {0xBD, 0x10, 0x02}, 0x01, 0, {R(0x0211)}},
      {"LDA abs,X cross reads the un-carried address", {0xBD, 0xFF, 0x02}, 0x01, 0, {R(0x0200), R(0x0300)}},
      {"STA abs,X always reads first", {0x9D, 0x10, 0x02}, 0x01, 0, {R(0x0211), W(0x0211, 0)}},
      {"STA $4016,X style write", {0x9D, 0xFF, 0x40}, 0x17, 0, {R(0x4016), W(0x4116, 0)}},
      {"INC abs writes twice", {0xEE, 0x34, 0x02}, 0, 0, {R(0x0234), W(0x0234, 0), W(0x0234, 1)}},
      {"ASL abs,X", {0x1E, 0xF0, 0x02}, 0x20, 0, {R(0x0210), R(0x0310), W(0x0310, 0), W(0x0310, 0)}},
      {"LDA zp,X wraps in page 0", {0xB5, 0xF0}, 0x20, 0, {R(0x00F0), R(0x0010)}},
      {"LDA (zp,X) pointer wraps", {0xA1, 0xFE}, 0x01, 0, {R(0x00FE), R(0x00FF), R(0x0000), R(0x0000)}},
      {"LDA (zp),Y cross", {0xB1, 0x40}, 0, 0x01, {R(0x0040), R(0x0041), R(0x0000), R(0x0100)}},
      {"STA (zp),Y always reads first", {0x91, 0x40}, 0, 0, {R(0x0040), R(0x0041), R(0x0000), W(0x0000, 0)}},
      {"JMP ($10FF) stays in its page", {0x6C, 0xFF, 0x10}, 0, 0, {R(0x10FF), R(0x1000)}},
      {"NOP implied reads the next byte", {0xEA}, 0, 0, {R(0x8001)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prog run(row.code, 0xFD, row.x, row.y);
    run.bus->mem[0x0040] = 0xFF;  // pointer $00FF for the (zp),Y rows
    run.bus->mem[0x0041] = 0x00;
    if (row.code[0] == 0x91) run.bus->mem[0x0040] = 0x00;
    auto trace = run.step();
    trace.erase(trace.begin(), trace.begin() + 1);  // the opcode
    // Drop the operand fetches (the reads of $8001-$8002) except for the NOP row.
    std::erase_if(trace, [&](const Access& a) {
      return !a.write && a.addr >= 0x8001 && a.addr < 0x8000 + row.code.size();
    });
    for (Access& a : trace)
      if (!a.write) a.value = 0;
    EXPECT_EQ(trace, row.want);
  }
}

// Every opcode's bus cycles equal its reported count, which is the table's
// base count when nothing crosses a page.
TEST(BusCycles, EveryOpcodeReportsItsCycles) {
  for (int op = 0; op < 256; ++op) {
    const Decode d = kDecodeTable[op];
    if (d.op == Op::Jam) continue;
    SCOPED_TRACE(op_name(d.op) + std::string(" opcode ") + std::to_string(op));
    Prog run({static_cast<std::uint8_t>(op), 0x10, 0x02});
    run.cpu.p = 0x20 | kFlagN | kFlagV;  // BPL, BVC, BCC, BNE fall through; the others branch
    run.bus->vectors(0x8000, 0x8000, 0x8000);
    run.step();
    const std::uint64_t bus_cycles = run.bus->cycle;
    EXPECT_EQ(run.cycles, bus_cycles);
    std::uint32_t want = d.cycles;
    const bool branch = d.mode == Mode::Imp && d.cycles == 2 && run.cpu.pc != 0x8001 && run.cpu.pc != 0x8002;
    if (branch) want += (run.cpu.pc & 0xFF00) == 0x8000 ? 1 : 2;
    EXPECT_EQ(run.cycles, want);
  }
}

// SHA, SHX, SHY and TAS store the register ANDed with the base's high byte
// plus one; on a page cross that value is also the address's high byte.
TEST(UnofficialStores, HighByteAnd) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> code;
    std::uint8_t a, x, y;
    Access want;
    bool halted = false;  // a DMA stalled the dummy read before the write
  };
  const std::vector<Row> rows = {
      {"SHX abs,Y no cross", {0x9E, 0x00, 0x12}, 0, 0xFF, 0x01, W(0x1201, 0x13)},
      {"SHX abs,Y cross", {0x9E, 0xFF, 0x12}, 0, 0xFF, 0x01, W(0x1300, 0x13)},
      {"SHY abs,X cross", {0x9C, 0xFF, 0x12}, 0, 0x01, 0x05, W(0x0100, 0x01)},
      {"SHA abs,Y", {0x9F, 0x00, 0x12}, 0xF0, 0x3F, 0x01, W(0x1201, 0x10)},
      {"TAS abs,Y", {0x9B, 0x00, 0x12}, 0xF0, 0x3F, 0x01, W(0x1201, 0x10)},
      {"SHX abs,Y after a DMA stall stores X alone", {0x9E, 0xFF, 0x12}, 0, 0xFF, 0x01, W(0x1300, 0xFF), true},
      {"SHA abs,Y after a DMA stall", {0x9F, 0x00, 0x12}, 0xF0, 0x3F, 0x01, W(0x1201, 0x30), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prog run(row.code, 0xFD, row.x, row.y);
    run.cpu.a = row.a;
    if (row.halted) run.bus->halt_cycle = 4;  // the fix-up read
    EXPECT_EQ(run.step().back(), row.want);
    if (row.code[0] == 0x9B) {
      EXPECT_EQ(run.cpu.s, 0x30);
    }
  }
}

}  // namespace
