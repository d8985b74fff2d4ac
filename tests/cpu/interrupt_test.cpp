// Interrupt timing with a scripted bus: when a rising IRQ or NMI input is
// taken, relative to the cycles of the instruction it rises in.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "script_bus.hpp"

namespace {

using cputest::ScriptBus;
using namespace cpu6502;

constexpr std::uint16_t kNmiHandler = 0x9000;
constexpr std::uint16_t kIrqHandler = 0xA000;

struct Rig {
  std::unique_ptr<ScriptBus> bus = std::make_unique<ScriptBus>();
  Cpu cpu;

  // Memory is all NOPs; the program goes to `start`.
  Rig(std::uint16_t start, std::vector<std::uint8_t> program, std::uint8_t p = 0x20, std::uint8_t x = 0) {
    bus->mem.fill(0xEA);
    bus->vectors(kNmiHandler, start, kIrqHandler);
    for (std::size_t i = 0; i < program.size(); ++i) bus->mem[static_cast<std::uint16_t>(start + i)] = program[i];
    cpu.pc = start;
    cpu.s = 0xFD;
    cpu.p = p;
    cpu.x = x;
  }

  struct Taken {
    std::uint16_t handler = 0;  // 0 when nothing was taken
    std::uint16_t ret = 0;      // the pushed return address
    std::uint8_t pushed_p = 0;
  };

  // Runs until the CPU enters a handler.
  Taken run(int max_steps = 20) {
    for (int i = 0; i < max_steps; ++i) {
      cpu.step(*bus);
      if (cpu.pc == kNmiHandler || cpu.pc == kIrqHandler) {
        auto at = [&](int k) { return bus->mem[0x100 | ((cpu.s + k) & 0xFF)]; };
        return {cpu.pc, static_cast<std::uint16_t>(at(2) | (at(3) << 8)), at(1)};
      }
    }
    return {};
  }

  // The address after each of the next `n` instructions, run without interrupts.
  std::vector<std::uint16_t> boundaries(int n) {
    Rig dry = *this;
    std::vector<std::uint16_t> out;
    for (int i = 0; i < n; ++i) {
      dry.cpu.step(*dry.bus);
      out.push_back(dry.cpu.pc);
    }
    return out;
  }
  Rig(const Rig& o) : bus(std::make_unique<ScriptBus>(*o.bus)), cpu(o.cpu) {}
};

// A NOP (cycles 1-2) and then the instruction under test (cycles 3 to 2 + n).
struct Case {
  const char* name;
  std::uint16_t start;
  std::vector<std::uint8_t> code;  // NOP, then the instruction
  std::uint8_t p, x;
  std::uint32_t cycles;  // of the instruction under test
  // The last cycle of the instruction whose rising line is still taken right
  // after it (counted from its first cycle); n - 1 for ordinary instructions.
  std::uint32_t last_seen;
};

const std::vector<Case> kCases = {
    {"NOP", 0x8000, {0xEA, 0xEA}, 0x20, 0, 2, 1},
    {"LDA #", 0x8000, {0xEA, 0xA9, 0x12}, 0x20, 0, 2, 1},
    {"LDA abs", 0x8000, {0xEA, 0xAD, 0x00, 0x02}, 0x20, 0, 4, 3},
    {"LDA abs,X crossing", 0x8000, {0xEA, 0xBD, 0xFF, 0x02}, 0x20, 1, 5, 4},
    {"STA abs,X", 0x8000, {0xEA, 0x9D, 0x00, 0x02}, 0x20, 0, 5, 4},
    {"INC abs", 0x8000, {0xEA, 0xEE, 0x00, 0x02}, 0x20, 0, 6, 5},
    {"JSR", 0x8000, {0xEA, 0x20, 0x00, 0x84}, 0x20, 0, 6, 5},
    {"PHA", 0x8000, {0xEA, 0x48}, 0x20, 0, 3, 2},
    {"branch not taken", 0x8000, {0xEA, 0xF0, 0x02}, 0x20, 0, 2, 1},
    // A taken branch decides on the lines before its operand fetch ...
    {"branch taken", 0x8000, {0xEA, 0xF0, 0x02}, 0x22, 0, 3, 1},
    // ... and on a page cross also on those before its last cycle.
    {"branch taken crossing", 0x80F8, {0xEA, 0xF0, 0x10}, 0x22, 0, 4, 3},
};

class EachCycle : public ::testing::TestWithParam<Case> {};

TEST_P(EachCycle, IrqAndNmiRisingOnEveryCycle) {
  const Case& c = GetParam();
  const Rig base(c.start, c.code, c.p, c.x);
  const auto after = Rig(base).boundaries(3);  // after the NOP, the instruction, the next one
  for (bool nmi : {false, true}) {
    for (std::uint32_t j = 1; j <= 2 + c.cycles; ++j) {
      SCOPED_TRACE(std::string(nmi ? "NMI" : "IRQ") + " rising during cycle " + std::to_string(j));
      Rig rig(base);
      (nmi ? rig.bus->nmi_at : rig.bus->irq_from) = j;
      const auto taken = rig.run();
      // During the NOP's first cycle: taken after the NOP. During its last,
      // or during the instruction up to `last_seen`: after the instruction.
      // Later: one instruction later.
      const std::uint16_t want = j == 1 ? after[0] : (j - 2 <= c.last_seen ? after[1] : after[2]);
      EXPECT_EQ(taken.handler, nmi ? kNmiHandler : kIrqHandler);
      EXPECT_EQ(taken.ret, want);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Instructions, EachCycle, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// An NMI that rises by the fourth cycle of a BRK or IRQ sequence takes it over
// (to $FFFA, B as the sequence pushes it); a later one waits for the first
// handler instruction.
TEST(Hijack, BrkAndIrqByNmi) {
  struct Row {
    const char* name;
    bool irq;  // an IRQ sequence rather than BRK
  };
  for (const Row row : {Row{"BRK", false}, Row{"IRQ", true}}) {
    // NOP at $8000 (cycles 1-2), then BRK or the IRQ sequence (cycles 3-9).
    const Rig base(0x8000, {0xEA, 0x00, 0x00});
    for (std::uint32_t j = 3; j <= 9; ++j) {
      SCOPED_TRACE(std::string(row.name) + ", NMI rising during cycle " + std::to_string(j));
      Rig rig(base);
      if (row.irq) rig.bus->irq_from = 1;
      rig.bus->nmi_at = j;
      auto taken = rig.run();
      const std::uint16_t ret = row.irq ? 0x8001 : 0x8003;
      const std::uint8_t b = row.irq ? 0x00 : kFlagB;
      if (j <= 6) {
        EXPECT_EQ(taken.handler, kNmiHandler);
        EXPECT_EQ(taken.ret, ret);
        EXPECT_EQ(taken.pushed_p, 0x20 | b);
        EXPECT_EQ(rig.cpu.state.lines & kLineNmi, 0) << "the NMI is consumed";
      } else {
        EXPECT_EQ(taken.handler, kIrqHandler);
        EXPECT_EQ(taken.ret, ret);
        taken = rig.run();
        EXPECT_EQ(taken.handler, kNmiHandler);
        EXPECT_EQ(taken.ret, kIrqHandler + 1) << "the handler's first instruction runs";
      }
    }
  }
}

// CLI and PLP clearing I let one more instruction run before a pending IRQ;
// SEI and PLP setting I still let it in once; RTI acts at once.
TEST(Latency, CliSeiPlpRti) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> code;
    std::uint8_t p;
    std::uint64_t irq_from;
    std::uint8_t stacked_p;  // what PLP / RTI pull
    std::uint16_t ret;
    std::uint8_t pushed_p;
  };
  const std::vector<Row> rows = {
      {"CLI", {0x58, 0xEA, 0xEA}, 0x24, 1, 0, 0x8002, 0x20},
      {"SEI", {0x78, 0xEA, 0xEA}, 0x20, 1, 0, 0x8001, 0x24},
      {"SEI, line risen in the instruction before", {0xEA, 0x78, 0xEA}, 0x20, 2, 0, 0x8002, 0x24},
      {"PLP clearing I", {0x28, 0xEA, 0xEA}, 0x24, 1, 0x20, 0x8002, 0x20},
      {"PLP setting I", {0x28, 0xEA, 0xEA}, 0x20, 1, 0x24, 0x8001, 0x24},
      {"RTI clearing I", {0x40}, 0x24, 1, 0x20, 0x8400, 0x20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig(0x8000, row.code, row.p);
    rig.bus->irq_from = row.irq_from;
    rig.bus->mem[0x1FE] = row.stacked_p;
    rig.bus->load(0x1FF, {0x00});
    rig.bus->mem[0x100] = 0x84;  // RTI's return address $8400 at $01FF/$0100
    rig.cpu.s = 0xFD;
    const auto taken = rig.run();
    EXPECT_EQ(taken.handler, kIrqHandler);
    EXPECT_EQ(taken.ret, row.ret);
    EXPECT_EQ(taken.pushed_p, row.pushed_p);
  }
}

TEST(Jam, OnlyResetRecovers) {
  Rig rig(0x8000, {0x02});
  rig.bus->tracing = true;
  EXPECT_EQ(rig.cpu.step(*rig.bus), 11u);
  using cputest::R;
  std::vector<cputest::Access> want = {R(0x8000, 0x02), R(0x8001, 0xEA), R(0xFFFF, 0xA0), R(0xFFFE, 0x00),
                                       R(0xFFFE, 0x00)};
  for (int i = 0; i < 6; ++i) want.push_back(R(0xFFFF, 0xA0));
  EXPECT_EQ(rig.bus->trace, want);
  EXPECT_TRUE(rig.cpu.state.jammed);
  EXPECT_EQ(rig.cpu.pc, 0x8001);

  rig.bus->irq_from = 0;
  rig.bus->nmi_at = rig.bus->cycle + 1;
  for (int i = 0; i < 5; ++i) {
    rig.bus->trace.clear();
    EXPECT_EQ(rig.cpu.step(*rig.bus), 1u);
    EXPECT_EQ(rig.bus->trace, std::vector<cputest::Access>{R(0xFFFF, 0xA0)});
  }
  rig.cpu.state.reset_pending = true;
  EXPECT_EQ(rig.cpu.step(*rig.bus), 7u);
  EXPECT_FALSE(rig.cpu.state.jammed);
  EXPECT_EQ(rig.cpu.pc, 0x8000);
}

TEST(Reset, SequenceReadsInsteadOfPushing) {
  ScriptBus bus;
  bus.vectors(0, 0x8123, 0);
  bus.tracing = true;
  Cpu cpu;
  cpu.power_on(1, 2, 3);
  EXPECT_EQ(cpu.step(bus), 7u);
  using cputest::R;
  EXPECT_EQ(bus.trace, (std::vector<cputest::Access>{R(0), R(0), R(0x100), R(0x1FF), R(0x1FE), R(0xFFFC, 0x23),
                                                      R(0xFFFD, 0x81)}));
  EXPECT_EQ(cpu.pc, 0x8123);
  EXPECT_EQ(cpu.s, 0xFD);
  EXPECT_EQ(cpu.p, 0x24);
  EXPECT_EQ(cpu.a, 1);
  EXPECT_EQ(cpu.x, 2);
  EXPECT_EQ(cpu.y, 3);
}

}  // namespace
