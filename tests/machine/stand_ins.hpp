#pragma once
// Stand-ins for machine tests: a PPU that records when each register access
// reaches it, pads that record when they are read and clocked, and a board
// with 64 KiB of flat memory above $4020 that records every bus call.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "board/console_model.hpp"
#include "board/basic_machine_impl.hpp"
#include "cartridge/board.hpp"

namespace machinetest {

using tessaron::Time;

struct PpuAccess {
  unsigned reg;
  std::uint8_t value;
  bool write;
  Time time;  // the PPU's time when the access reached it
  bool from_cpu;
  bool operator==(const PpuAccess&) const = default;
};

class StubPpu {
 public:
  StubPpu(const tessaron::ConsoleTiming& timing, tessaron::BoardPtr board, double)
      : cart(std::move(board)), frame_ticks(static_cast<Time>(timing.scanlines) * 341 * static_cast<Time>(timing.ppu_divider)) {}

  // Runs exactly to the target (no dot rounding), so access times are exact.
  void run_until(Time target) {
    if (target <= time) return;
    time = target;
    frame = static_cast<std::uint64_t>(time / frame_ticks);
    if (status_change_at && time >= *status_change_at) status = status_after;
    if (nmi_at && time >= *nmi_at) nmi = true;
  }
  std::uint8_t read_register(unsigned reg) {
    accesses.push_back({reg, read_value, false, time, true});
    return read_value;
  }
  void write_register(unsigned reg, std::uint8_t value, bool from_cpu, std::uint8_t, std::int64_t overshoot) {
    accesses.push_back({reg, value, true, time, from_cpu});
    last_overshoot = overshoot;
  }
  void soft_reset() { ++soft_resets; }

  tessaron::BoardPtr cart;
  Time frame_ticks;
  Time time = 0;
  std::uint64_t frame = 0;
  std::uint8_t status = 0x20;
  bool nmi = false;
  std::array<std::uint8_t, 32> palette{};
  std::uint32_t dot = 0;

  std::vector<PpuAccess> accesses;
  std::uint8_t read_value = 0;
  std::optional<Time> status_change_at;
  std::uint8_t status_after = 0;
  std::optional<Time> nmi_at;
  std::int64_t last_overshoot = 0;
  int soft_resets = 0;
};

struct PadEvent {
  char kind;  // 'w' strobe write, 'r' read, 'n' read notice
  Time ppu_time;
};

class StubPad {
 public:
  void write(bool s, const StubPpu& ppu) {
    strobe = s;
    events.push_back({'w', ppu.time});
  }
  std::uint8_t read(const StubPpu& ppu) {
    events.push_back({'r', ppu.time});
    return bit;
  }
  void after_read(const StubPpu& ppu) { events.push_back({'n', ppu.time}); }
  int count(char kind) const {
    int n = 0;
    for (const auto& e : events) n += e.kind == kind;
    return n;
  }

  bool strobe = false;
  std::uint8_t bit = 1;
  std::vector<PadEvent> events;
};

class StubExpansion {
 public:
  void write(std::uint8_t, const StubPpu&) {}
  std::uint8_t read(unsigned, const StubPpu&) { return 0; }
  void after_read(unsigned, const StubPpu&) {}
};

struct StubPorts {
  std::array<std::unique_ptr<StubPad>, 2> pads;
  std::unique_ptr<StubExpansion> expansion;
  static StubPorts standard() {
    StubPorts p;
    p.pads = {std::make_unique<StubPad>(), std::make_unique<StubPad>()};
    return p;
  }
};

struct BusCall {
  char kind;  // 'r' cpu_read, 'w' cpu_write
  std::uint16_t addr;
  std::uint8_t value;
  Time time;
};

// 64 KiB of memory answering $4020-$FFFF (or nothing, or a masked answer).
class FlatBoard final : public tessaron::Board {
 public:
  std::array<std::uint8_t, 65536> mem{};
  std::vector<BusCall> calls;
  bool record = true;
  std::optional<std::uint16_t> forced_answer;  // answers every read with this (value | mask << 8)
  bool silent = false;                         // answers nothing
  std::function<void(const BusCall&)> on_write;
  std::function<void(const BusCall&)> on_read;
  int resets = 0;
  int clocks = 0;
  bool snoops = false, wants_clock = false, wants_values = false;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> observed;

  bool snoops_reads() const override { return snoops; }
  bool wants_cpu_clock() const override { return wants_clock; }
  bool wants_read_values() const override { return wants_values; }
  void observe_read(std::uint16_t addr, std::uint8_t v, Time) override { observed.push_back({addr, v}); }
  void cpu_clock(Time) override { ++clocks; }

  tessaron::Bytes save_state() const override { return {}; }
  tessaron::Status load_state(tessaron::ByteView) override { return {}; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override {
    if (record) calls.push_back({'r', addr, mem[addr], t});
    if (on_read) on_read({'r', addr, mem[addr], t});
    if (silent) return std::nullopt;
    if (forced_answer) return forced_answer;
    return mem[addr];
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override {
    if (record) calls.push_back({'w', addr, value, t});
    if (on_write) on_write({'w', addr, value, t});
  }
  void reset(Time) override { ++resets; }
  std::optional<std::uint8_t> nametable(std::uint16_t) override { return std::uint8_t{0}; }
  std::optional<std::uint8_t> ppu_read(std::uint16_t, Time) override { return std::nullopt; }
  void ppu_write(std::uint16_t, std::uint8_t, Time) override {}
  std::optional<tessaron::ByteView> battery_data() override { return std::nullopt; }
  void set_battery_ram(tessaron::ByteView) override {}
  bool load_battery(tessaron::ByteView) override { return false; }

  void load(std::uint16_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) mem[at++] = b;
  }
};

using StubMachine = tessaron::BasicMachine<StubPpu, StubPorts>;

// A machine of `model` around a FlatBoard whose reset vector is $8000; the
// reset sequence has run.
struct Rig {
  std::unique_ptr<StubMachine> m;
  FlatBoard* board;

  explicit Rig(const tessaron::ConsoleModel& model = tessaron::ConsoleModel::nes(),
               const std::function<void(FlatBoard&)>& setup = {}) {
    auto b = std::make_unique<FlatBoard>();
    board = b.get();
    if (setup) setup(*board);
    board->mem.fill(0xEA);  // NOPs
    board->load(0xFFFA, {0x00, 0x90, 0x00, 0x80, 0x00, 0xA0});
    m = std::make_unique<StubMachine>(model, std::move(b));
    m->step_instruction();  // reset sequence
    board->calls.clear();
  }
  std::int64_t cycles() const { return m->t / static_cast<Time>(m->cpu_cycle_ticks); }
  // Runs one instruction; returns its CPU cycles, DMA included.
  std::int64_t step() {
    const auto before = cycles();
    m->step_instruction();
    return cycles() - before;
  }
};

}  // namespace machinetest
