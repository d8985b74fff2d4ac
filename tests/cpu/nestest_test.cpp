// nestest in its automation mode: started at $C000 after reset, every
// instruction's registers and cycle count must match its log.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "script_bus.hpp"
#include "testroms.hpp"

namespace {

// Replays a reference log against the CPU core in lockstep. parse turns a log line into expected
// registers and a cycle count, the test compares them with the core, then steps it once. A log
// line describes the state before its instruction runs, so the comparison has to precede the step.
struct LogLine {
  unsigned pc, a, x, y, p, sp;
  unsigned long long cyc;
};

bool parse(const std::string& line, LogLine& out) {
  // Takes the first match of the key. "P:" is also the tail of "SP:", so this relies on the log
  // writing P before SP.
  auto field = [&](const char* key, unsigned& v) {
    const auto at = line.find(key);
    return at != std::string::npos && std::sscanf(line.c_str() + at + std::strlen(key), "%x", &v) == 1;
  };
  const auto cyc = line.find("CYC:");
  return std::sscanf(line.c_str(), "%4x", &out.pc) == 1 && field("A:", out.a) && field("X:", out.x) &&
         field("Y:", out.y) && field("P:", out.p) && field("SP:", out.sp) && cyc != std::string::npos &&
         std::sscanf(line.c_str() + cyc + 4, "%llu", &out.cyc) == 1;
}

TEST(Nestest, MatchesTheLogToItsEnd) {
  LOAD_TEST_ROM_OR_SKIP(rom, "nestest/nestest.nes");
  std::ifstream logfile(testroms::root() / "nestest/nestest.log");
  ASSERT_TRUE(logfile) << "nestest.log missing";
  ASSERT_GE(rom.size(), 16u + 0x4000u);

  auto bus = std::make_unique<cputest::ScriptBus>();
  // Skips the 16-byte header and maps the 16 KiB bank twice, so the vectors at $FFFA are filled
  // too.
  for (int i = 0; i < 0x4000; ++i) bus->mem[0x8000 + i] = bus->mem[0xC000 + i] = rom[16 + i];
  cpu6502::Cpu cpu;
  cpu.power_on();
  // The reset sequence runs first: its 7 cycles are part of the log's count, and it would
  // overwrite pc.
  EXPECT_EQ(cpu.step(*bus), 7u);
  cpu.pc = 0xC000;

  std::string text;
  int n = 0;
  while (std::getline(logfile, text)) {
    LogLine want{};
    ASSERT_TRUE(parse(text, want)) << "unreadable log line " << n + 1;
    SCOPED_TRACE("log line " + std::to_string(n + 1) + ": " + text);
    ASSERT_EQ(cpu.pc, want.pc);
    ASSERT_EQ(cpu.a, want.a);
    ASSERT_EQ(cpu.x, want.x);
    ASSERT_EQ(cpu.y, want.y);
    ASSERT_EQ(cpu.p, want.p);
    ASSERT_EQ(cpu.s, want.sp);
    ASSERT_EQ(bus->cycle, want.cyc);
    const std::uint64_t before = bus->cycle;
    const std::uint32_t reported = cpu.step(*bus);
    ASSERT_EQ(reported, bus->cycle - before) << "reported cycle count";
    ++n;
  }
  // Guards against a truncated log, which would otherwise pass.
  EXPECT_EQ(n, 8991);
  EXPECT_EQ(bus->mem[0x02], 0x00);
  EXPECT_EQ(bus->mem[0x03], 0x00);
}

}  // namespace
