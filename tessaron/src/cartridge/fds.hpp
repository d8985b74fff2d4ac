#pragma once
// The Famicom Disk System RAM adapter with its disk drive: 32 KiB of
// program RAM at $6000-$DFFF, the 8 KiB BIOS at $E000-$FFFF, 8 KiB of
// CHR-RAM, a 16-bit timer IRQ, the sound channel, and the drive that streams
// a raw disk side under its head one byte every 1792 master ticks and raises
// an IRQ per byte while the BIOS reads or writes it.
//
// The battery data is every side of the image in the "FDSW" form (the
// bytes "FDSW", a count byte, then per side its index and its packed 65500
// bytes). Its length is fixed from the moment the board is built, so the
// host's save-RAM region, sized at load, always carries the written sides.
// The count and the index are one byte each, so an image may have at most
// kMaxSides sides; the loader refuses larger ones.

#include <cstdint>
#include <optional>
#include <vector>

#include "cartridge/banked.hpp"
#include "cartridge/fds_sound.hpp"

namespace tessaron {

class Fds final : public BankedHolder<Fds> {
 public:
  static constexpr std::int64_t kSpinUp = 335;
  static constexpr std::uint64_t kByteTicks = 1792;
  static constexpr std::size_t kMaxSides = 255;

  Bytes bios;
  FdsSound sound;
  std::vector<Bytes> sides;
  std::vector<bool> written;
  std::optional<std::uint64_t> side;
  bool write_protected = false;
  std::uint16_t reload = 0;
  std::uint16_t counter = 0;
  bool timer_enabled = false;
  bool timer_repeat = false;
  bool timer_irq = false;
  bool disk_io = false;
  bool sound_io = false;
  bool watchdog_enabled = false;
  std::uint8_t refresh = 0;
  std::uint64_t watchdog = 4095;
  bool watchdog_irq = false;
  bool prg_ram_cycle = false;
  std::uint8_t control = 0x06;
  std::uint8_t write_latch = 0;
  std::uint8_t read_latch = 0;
  std::uint8_t external = 0x7F;
  bool byte_flag = false;
  std::uint16_t crc = 0;
  bool crc_error = false;
  bool synced = false;
  std::uint32_t crc_sent = 0;
  std::uint64_t byte_ticks = 0;
  std::optional<std::uint64_t> head;
  std::int64_t spin_up = kSpinUp;
  bool irq_line = false;
  double expansion = 0.0;
  double gain = 0.005438043200568655;
  std::uint64_t revolution = 83896;

  // An empty adapter; what a state load decodes into.
  Fds() = default;
  // The adapter for the loader's Disk System record: its PRG is the BIOS,
  // its misc bytes the image.
  Fds(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  // Inserts a side (or ejects with none); the head stops and spins up anew.
  // A side past the list is refused (false) and changes nothing.
  bool change_side(std::optional<std::uint64_t> to);
  std::size_t side_count() const { return sides.size(); }

  template <class A>
  void fields(A& a) {
    a(b, bios, sound, sides, written, side, write_protected, reload, counter, timer_enabled, timer_repeat,
      timer_irq, disk_io, sound_io, watchdog_enabled, refresh, watchdog, watchdog_irq, prg_ram_cycle, control,
      write_latch, read_latch, external, byte_flag, crc, crc_error, synced, crc_sent, byte_ticks, head, spin_up,
      irq_line, expansion, gain, revolution);
  }
  // A decoded adapter whose side index, head, side list, written flags,
  // memories or counters do not fit together is refused, and so is one
  // whose side count is not that of the image in the load context: the
  // disk changer keeps one id per side of the image.
  Status validate() const;

  const Fds* fds() const override { return this; }
  Fds* fds_mut() override { return this; }
  bool snoops_reads() const override { return true; }
  // The timer, the drive and the sound run on CPU cycles, and reads (the
  // snooped ones too) only touch the adapter's own registers; only writes
  // to $4023 and $4025 switch the mirroring the PPU fetches through.
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  bool cpu_reads_change_ppu() const override { return false; }
  bool wants_cpu_clock() const override { return true; }
  bool has_expansion_audio() const override { return true; }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time t) override;
  bool irq() const override { return irq_line; }
  double audio_sample() const override { return expansion; }
  // Reads below $4020 (the snooped ones) change nothing.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override;
  // The BIOS; reads of the RAM mark the cycle for the refresh counter.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    if (bios.size() >= 0x2000) windows[4] = {bios.data(), 0x1FFF};
  }
  std::optional<ByteView> battery_data() override;
  bool load_battery(ByteView bytes) override;

 private:
  // The cycles from now in which cpu_clock only counts (and runs the
  // sound): no timer, refresh, watchdog or byte event.
  std::uint32_t quiet_cycles() const;
  // The cycles before byte_ticks next reaches a byte.
  std::uint64_t cycles_before_byte() const;
  bool running() const { return (control & 3) == 1; }
  bool read_mode() const { return (control & 4) != 0; }
  bool head_at_end() const;
  void update_irq();
  void control_update();
  void byte_period();
  void read_step(std::uint8_t byte);
  void write_step(std::optional<std::uint64_t> at);

  // The "FDSW" bytes, rebuilt only after a side changed.
  Bytes battery_;
  bool battery_stale_ = true;
};

}  // namespace tessaron
