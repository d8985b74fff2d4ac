// The CPU-cycle IRQ counters of the H3001, the SS88006 and the LZ93D50 on
// the whole machine: a program starts the counter and counts interrupts,
// reloading and acknowledging in its handler.

#include <gtest/gtest.h>

#include <algorithm>

#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

namespace {

using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

// LDA #v, STA addr for each write.
void emit(Bytes& code, const Writes& writes) {
  for (auto [addr, v] : writes) {
    const Bytes op = {0xA9, v, 0x8D, static_cast<std::uint8_t>(addr), static_cast<std::uint8_t>(addr >> 8)};
    code.insert(code.end(), op.begin(), op.end());
  }
}

// 16 KiB of PRG whose last 8 KiB ($E000) holds the code, 8 KiB of CHR.
Bytes irq_program(std::uint16_t mapper, const Writes& start, const Writes& acknowledge) {
  Bytes img(16 + 16384 + 8192, 0);
  const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1, static_cast<std::uint8_t>((mapper & 0x0F) << 4),
                                   static_cast<std::uint8_t>(mapper & 0xF0), 0, 0, 0, 0, 0, 0, 0, 0};
  std::copy(std::begin(header), std::end(header), img.begin());
  Bytes reset = {0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xA9, 0x40, 0x8D, 0x17, 0x40};  // SEI CLD, stack, no frame IRQ
  emit(reset, start);
  const std::uint16_t loop = static_cast<std::uint16_t>(0xE000 + reset.size() + 1);
  reset.insert(reset.end(), {0x58, 0x4C, static_cast<std::uint8_t>(loop), static_cast<std::uint8_t>(loop >> 8)});
  Bytes irq = {0x48, 0xE6, 0x10, 0xD0, 0x02, 0xE6, 0x11};  // PHA, 16-bit INC $10
  emit(irq, acknowledge);
  irq.insert(irq.end(), {0x68, 0x40});  // PLA, RTI
  std::copy(reset.begin(), reset.end(), img.begin() + 16 + 0x2000);
  std::copy(irq.begin(), irq.end(), img.begin() + 16 + 0x2100);
  img[16 + 0x2200] = 0x40;  // NMI: RTI
  const std::uint8_t vectors[6] = {0x00, 0xE2, 0x00, 0xE0, 0x00, 0xE1};
  std::copy(std::begin(vectors), std::end(vectors), img.begin() + 16 + 0x3FFA);
  return img;
}

}  // namespace

TEST(MakersMachine, CpuCycleCountersDriveTheCpu) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    Writes start, acknowledge;
    double period;  // CPU cycles between interrupts, 0: none
  };
  const Row rows[] = {
      {"h3001 reload $1000", 65, {{0x9005, 0x10}, {0x9006, 0x00}, {0x9003, 0x80}, {0x9004, 0}}, {{0x9004, 0}}, 4096},
      {"h3001 disabled", 65, {{0x9005, 0x10}, {0x9006, 0x00}, {0x9003, 0x00}, {0x9004, 0}}, {{0x9004, 0}}, 0},
      {"ss88006 reload $1000", 18,
       {{0xE000, 0}, {0xE001, 0}, {0xE002, 0}, {0xE003, 1}, {0xF000, 0}, {0xF001, 1}}, {{0xF000, 0}}, 4097},
      // Unacknowledged counting: the 16-bit counter wraps through $FFFF.
      {"ss88006 free running", 18, {{0xF000, 0}, {0xF001, 1}}, {{0xF001, 1}}, 65536},
      {"ss88006 4-bit", 18, {{0xF000, 0}, {0xF001, 0x09}}, {{0xF001, 0x09}}, 16},
      {"lz93d50 latch $1000", 159, {{0x800B, 0x00}, {0x800C, 0x10}, {0x800A, 1}}, {{0x800A, 1}}, 4097},
      {"lz93d50 stopped", 159, {{0x800B, 0x00}, {0x800C, 0x10}, {0x800A, 0}}, {{0x800A, 1}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto built = testroms::build_machine(irq_program(row.mapper, row.start, row.acknowledge), ConsoleModel::famicom());
    ASSERT_TRUE(built.ok()) << built.error();
    Machine& m = **built;
    m.run_frames(2);
    auto count = [&] { return m.ram[0x10] | (m.ram[0x11] << 8); };
    const int before = count();
    m.run_frames(20);
    const int n = count() - before;
    if (row.period == 0) {
      EXPECT_EQ(n, 0);
    } else if (row.period < 100) {
      // The handler takes longer than the period: one interrupt per handler.
      EXPECT_GT(n, 20 * 29780 / 100);
    } else {
      // The handler's reload adds its latency (some 30 cycles) to a period.
      const double expected = 20 * 29780.67 / row.period;
      EXPECT_GE(n, expected * 0.97 - 1);
      EXPECT_LE(n, expected + 1);
    }
  }
}
