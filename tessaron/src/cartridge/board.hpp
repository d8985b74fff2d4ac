#pragma once
// The interface every cartridge board (and the Disk System RAM adapter)
// presents to the console.
//
// The console calls it on every CPU bus cycle that touches cartridge space
// and on every PPU fetch, so boards keep these paths free of allocation and
// division. The capability answers (snoops_reads ... has_expansion_audio)
// are read once when the machine and the PPU are built.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "common/types.hpp"

namespace tessaron {

// The answer of Board::clocks_before_irq_change for a board whose CPU
// clocks cannot move its IRQ line (a counter stopped, or its line raised
// until a write lowers it).
inline constexpr std::uint64_t kIrqNeverChanges = std::numeric_limits<std::uint64_t>::max();

struct Banked;
class Fds;
class SpanMix;

// How much of the board's CPU side can see the PPU's progress. The console
// runs the PPU in long stretches and catches it up only where something can
// observe it; this answer says where a board can.
enum class PpuCoupling : std::uint8_t {
  // The board may look at the PPU at any time: the PPU catches up on every
  // CPU cycle.
  Always,
  // cpu_read results, irq() and cpu_clock never depend on the PPU's
  // progress, and only CPU writes at $4020 and up (and reads the board
  // answers itself) change what the PPU fetches.
  CpuSide,
  // As CpuSide, except that irq() may also rise when the PPU puts A12 high
  // (ppu_address), after as many rises as a12_rises_before_irq() says.
  A12Rise,
};

// The memory that CPU reads of one 8 KiB window of the CPU's space may be
// answered from directly: `bytes` indexed by the address ANDed with `mask`.
// No bytes: reads there go through Board::cpu_read.
struct CpuReadWindow {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t mask = 0;
};

class Board {
 public:
  virtual ~Board() = default;

  // The board's state record, and its restore (whole or nothing).
  virtual Bytes save_state() const = 0;
  virtual Status load_state(ByteView bytes) = 0;
  // The restore in two steps, so that a machine can decode every part of a
  // state before it changes any: `prepare_state` decodes and checks a record
  // into a new board of this type without touching this one; `commit_state`
  // then takes over the whole state of such a prepared board. The defaults
  // suit a board without state.
  virtual Result<std::unique_ptr<Board>> prepare_state(ByteView bytes) const;
  virtual void commit_state(Board&& prepared);

  virtual const Banked* banked() const { return nullptr; }
  virtual Banked* banked_mut() { return nullptr; }
  virtual const Fds* fds() const { return nullptr; }
  virtual Fds* fds_mut() { return nullptr; }

  // The banking core that answers every CPU read of this board unchanged,
  // when there is one: the machine then reads the core directly instead of
  // calling cpu_read. Absent for boards with reads of their own.
  virtual const Banked* plain_cpu_reads() const { return nullptr; }
  // The same for PPU reads: the core whose nametable arrangement and
  // ppu_read answer every PPU read of this board unchanged, so the PPU can
  // read the core directly. Absent for boards with PPU reads of their own.
  virtual const Banked* plain_ppu_reads() const { return nullptr; }
  // For a board that arranges the nametables itself but whose pattern reads
  // are its core's chr_read: that core, so the PPU reads patterns directly.
  // Such a board hears none of the PPU's reads, which have no effects and
  // need no time, and only CPU writes change its arrangement.
  virtual const Banked* plain_pattern_reads() const { return nullptr; }
  // For that board: the 1 KiB of memory behind each of the four nametables,
  // given the two CIRAM pages (`ciram`, 2 KiB); null for a nametable without
  // memory, which reads as the low byte of its address. False when a
  // nametable is memory only in part.
  virtual bool nametable_memory(const std::uint8_t* /*ciram*/, std::span<const std::uint8_t*, 4> /*pages*/) const {
    return false;
  }
  // For a board that watches the PPU address bus only for the level of line
  // A12 and ignores every notice that leaves the level it last saw as it
  // was: that level (0 or 1). The PPU then sends only the notices that
  // change it. Absent for boards that look at whole addresses.
  virtual const std::uint8_t* a12_line() const { return nullptr; }

  virtual bool snoops_reads() const { return false; }
  virtual bool wants_cpu_clock() const { return false; }
  virtual bool wants_read_values() const { return false; }
  virtual bool wants_ppu_addresses() const { return false; }
  virtual bool has_expansion_audio() const { return false; }
  virtual PpuCoupling ppu_coupling() const { return PpuCoupling::Always; }
  // For a CpuSide or A12Rise board: whether a CPU read it answers itself
  // (cpu_read, observe_read) may change what the PPU fetches. A board whose
  // reads only touch its own CPU-side state answers false, and the PPU may
  // stay behind over them.
  virtual bool cpu_reads_change_ppu() const { return true; }
  // For an A12Rise board: the fewest rises of A12 after which irq() could
  // change, 0 when no rise can change it, or kAnyPpuFetch while any PPU
  // fetch may change it (the PPU then catches up on every CPU cycle).
  virtual std::uint32_t a12_rises_before_irq() const { return 1; }
  static constexpr std::uint32_t kAnyPpuFetch = 0xFFFFFFFF;

  // A read the cartridge answers: low byte data, high byte the mask of bits
  // taken from the open-bus byte instead. Absent: the cartridge does not
  // drive the bus.
  virtual std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) = 0;
  virtual void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) = 0;
  virtual void observe_read(std::uint16_t, std::uint8_t, Time) {}
  virtual void reset(Time) {}
  virtual void cpu_clock(Time) {}
  virtual void ppu_address(std::uint16_t, Time) {}
  // The CIRAM page (0 or 1) of a nametable address; absent when the
  // cartridge answers the access itself through ppu_read / ppu_write.
  virtual std::optional<std::uint8_t> nametable(std::uint16_t addr) = 0;
  virtual std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) = 0;
  virtual void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) = 0;
  virtual bool irq() const { return false; }
  virtual double audio_sample() const { return 0.0; }
  virtual void enable_expansion_audio() {}

  // ---- running in spans ----
  // For a board whose cpu_clock work (its counters and its sound) can also
  // run many cycles at once and never looks at the time it is given: the
  // machine then lets it fall behind over runs of cycles in which the CPU
  // only reads memory that cannot see it, and brings it up to date with
  // run_cycles before the next access that can. Reads such a board snoops
  // below $4020 must change nothing.
  virtual bool clocks_in_spans() const { return false; }
  // `n` CPU cycles, exactly as n cpu_clock calls; with `mix`, each cycle
  // hands it audio_sample() as it stands when the cycle begins.
  virtual void run_cycles(std::uint32_t /*n*/, SpanMix* /*mix*/) {}
  // How many cpu_clock calls from now certainly leave irq() as it is.
  virtual std::uint64_t clocks_before_irq_change() const { return 0; }
  // For a board without plain_cpu_reads: the windows of $6000-$FFFF ($6000
  // first) whose reads have no effect on the board (nor, for a board that
  // wants read values, the values it would observe), so that they may be
  // taken straight from memory. Only cpu_write may move them.
  virtual void direct_read_windows(std::span<CpuReadWindow, 5>) const {}
  // Battery-backed data as the host's save-RAM region holds it.
  virtual std::optional<ByteView> battery_data() = 0;
  virtual void set_battery_ram(ByteView bytes) = 0;
  virtual bool load_battery(ByteView bytes) = 0;
};

using BoardPtr = std::unique_ptr<Board>;

inline Result<BoardPtr> Board::prepare_state(ByteView) const { return BoardPtr(); }
inline void Board::commit_state(Board&&) {}

// Stands in where no real board is attached.
class EmptyBoard final : public Board {
 public:
  Bytes save_state() const override { return {}; }
  Status load_state(ByteView) override { return {}; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t, Time) override { return std::nullopt; }
  void cpu_write(std::uint16_t, std::uint8_t, Time) override {}
  std::optional<std::uint8_t> nametable(std::uint16_t) override { return std::nullopt; }
  std::optional<std::uint8_t> ppu_read(std::uint16_t, Time) override { return std::nullopt; }
  void ppu_write(std::uint16_t, std::uint8_t, Time) override {}
  std::optional<ByteView> battery_data() override { return std::nullopt; }
  void set_battery_ram(ByteView) override {}
  bool load_battery(ByteView) override { return false; }
};

}  // namespace tessaron
