#pragma once
// A small board for PPU tests: 8 KiB of CHR RAM, vertical or horizontal
// mirroring, an optional log (and a running hash) of the PPU addresses it is
// told about, and an optional log of the addresses the PPU reads.

#include <memory>
#include <utility>
#include <vector>

#include "board/console_model.hpp"
#include "cartridge/board.hpp"
#include "ppu/ppu.hpp"

namespace ppu_test {

class TestBoard final : public tessaron::Board {
 public:
  explicit TestBoard(bool watch = false, bool horizontal = false) : watch_(watch), horizontal_(horizontal) {}

  tessaron::Bytes save_state() const override { return {}; }
  tessaron::Status load_state(tessaron::ByteView) override { return {}; }
  bool wants_ppu_addresses() const override { return watch_; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t, tessaron::Time) override { return std::nullopt; }
  void cpu_write(std::uint16_t, std::uint8_t, tessaron::Time) override {}
  void ppu_address(std::uint16_t a, tessaron::Time t) override {
    if (log) log->emplace_back(a, t);
    notices = (notices ^ (static_cast<std::uint64_t>(t) << 16 ^ a)) * 0x100000001B3ULL;
  }
  std::optional<std::uint8_t> nametable(std::uint16_t a) override {
    if (reads) reads->push_back(a);
    return static_cast<std::uint8_t>(horizontal_ ? (a >> 11) & 1 : (a >> 10) & 1);
  }
  std::optional<std::uint8_t> ppu_read(std::uint16_t a, tessaron::Time) override {
    if (a < 0x2000 && reads) reads->push_back(a);
    if (a < 0x2000) return chr[a];
    return std::nullopt;
  }
  void ppu_write(std::uint16_t a, std::uint8_t v, tessaron::Time) override {
    if (a < 0x2000) chr[a] = v;
  }
  std::optional<tessaron::ByteView> battery_data() override { return std::nullopt; }
  void set_battery_ram(tessaron::ByteView) override {}
  bool load_battery(tessaron::ByteView) override { return false; }

  std::array<std::uint8_t, 0x2000> chr{};
  std::vector<std::pair<std::uint16_t, tessaron::Time>>* log = nullptr;
  std::uint64_t notices = 0;  // a hash of every notice, in order
  // Every nametable and pattern address read (a write to a nametable also
  // asks for its page, and shows here).
  std::vector<std::uint16_t>* reads = nullptr;

 private:
  bool watch_, horizontal_;
};

// A Ppu as the machine builds it for a model.
inline tessaron::Ppu make_ppu(const tessaron::ConsoleModel& m, std::unique_ptr<TestBoard> board = nullptr) {
  if (!board) board = std::make_unique<TestBoard>();
  tessaron::Ppu p(m.timing, std::move(board), m.open_bus_decay_seconds);
  p.palette = m.palette_power_on;
  p.status = m.ppu_status_power_on & 0xE0;
  p.time = m.ppu_time_power_on;
  p.dot = m.ppu_dot_power_on;
  return p;
}

inline TestBoard& board_of(tessaron::Ppu& p) { return static_cast<TestBoard&>(p.board()); }

// Runs until the Ppu stands at `line`, `dot`.
inline void run_to(tessaron::Ppu& p, std::uint32_t line, std::uint32_t dot) {
  while (!(p.line == line && p.dot == dot)) p.step_dot();
}

// A register access as the machine makes it: run to the access time, then
// access.
inline void write_at(tessaron::Ppu& p, tessaron::Time at, unsigned reg, std::uint8_t v) {
  p.run_until(at);
  p.write_register(reg, v, true, 0, p.time - at);
}
inline std::uint8_t read_at(tessaron::Ppu& p, tessaron::Time at, unsigned reg) {
  p.run_until(at);
  return p.read_register(reg);
}

}  // namespace ppu_test
