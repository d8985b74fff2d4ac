// The core offers a bus the turns of a wait loop at the end of every taken
// branch back within its page, and nowhere else; the course it hands over
// repeats exactly while a turn leaves the core as it found it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "script_bus.hpp"

namespace {

// A script bus that records the course at each wait-loop call.
struct LoopBus : cputest::ScriptBus {
  std::vector<cpu6502::Course> calls;
  void wait_loop_turn(const cpu6502::Cpu& core) { calls.push_back(core.course()); }
};
static_assert(cpu6502::WaitLoopBus<LoopBus>);

struct Case {
  const char* name;
  std::uint16_t origin;
  std::vector<std::uint8_t> code;
  std::size_t calls;  // in 12 steps, with Z set and X = $40 at the start
  bool same;          // every call after the first has the first one's course
};

TEST(WaitLoopCalls, ComeAtTakenBranchesBackWithinTheirPage) {
  const Case cases[] = {
      {"LDA $10 / BEQ back", 0x0200, {0xA5, 0x10, 0xF0, 0xFC}, 6, true},
      {"BEQ to itself", 0x0200, {0xF0, 0xFE}, 12, true},
      {"LDA $10 / BNE back, not taken / JMP back", 0x0200, {0xA5, 0x10, 0xD0, 0xFC, 0x4C, 0x00, 0x02}, 0, true},
      {"BEQ forward / JMP back", 0x0200, {0xF0, 0x00, 0x4C, 0x00, 0x02}, 0, true},
      {"LDA $10 / BEQ back across a page", 0x02FD, {0xA5, 0x10, 0xF0, 0xFC}, 0, true},
      {"DEX / BNE back: X differs each turn", 0x0200, {0xCA, 0xD0, 0xFD}, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bus = std::make_unique<LoopBus>();
    std::copy(c.code.begin(), c.code.end(), bus->mem.begin() + c.origin);
    bus->mem[0xFFFC] = static_cast<std::uint8_t>(c.origin);
    bus->mem[0xFFFD] = static_cast<std::uint8_t>(c.origin >> 8);
    cpu6502::Cpu cpu;
    cpu.power_on(0, 0x40);
    cpu.step(*bus);  // the reset sequence
    cpu.p |= cpu6502::kFlagZ;
    for (int i = 0; i < 12; ++i) cpu.step(*bus);
    ASSERT_EQ(bus->calls.size(), c.calls);
    for (std::size_t i = 1; i < bus->calls.size(); ++i) {
      EXPECT_EQ(bus->calls[i] == bus->calls[0], c.same) << i;
    }
  }
}

}  // namespace
