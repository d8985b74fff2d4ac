#pragma once
// What differs between the four emulated consoles: chips, region timing,
// audio filters, power-on values and behaviour flags.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaron {

// The region part of a console model.
struct ConsoleTiming {
  std::string name;          // "NTSC", "PAL", "Dendy"
  std::string palette_file;  // palette file name
  double master_clock_hz = 0;
  std::uint64_t cpu_divider = 0;     // master ticks per CPU cycle
  std::uint64_t ppu_divider = 0;     // master ticks per PPU dot
  std::uint64_t register_point = 0;  // tick inside a CPU cycle of PPU register accesses
  std::uint32_t scanlines = 0;
  std::uint32_t nmi_line = 0;  // the line vertical blank starts on
  std::optional<std::pair<std::uint32_t, std::uint32_t>> oam_refresh_lines;
  bool odd_frame_skip = false;
  bool black_border = false;
  bool oamaddr_write_on_time = false;
  bool swap_red_green_emphasis = false;

  static const ConsoleTiming& ntsc();
  static const ConsoleTiming& pal();
  static const ConsoleTiming& dendy();
  bool operator==(const ConsoleTiming&) const = default;
};

struct ConsoleModel {
  std::string name;
  std::string cpu_chip, ppu_chip;
  ConsoleTiming timing;
  std::optional<double> low_pass_hz;
  std::vector<double> high_pass_hz;
  std::array<std::uint8_t, 32> palette_power_on{};
  std::int64_t ppu_time_power_on = 0;
  std::uint32_t ppu_dot_power_on = 0;
  std::uint32_t dmc_timer_power_on = 0;
  std::uint8_t ram_fill = 0;
  std::uint8_t power_on_a = 0, power_on_x = 0, power_on_y = 0;
  std::uint8_t ppu_status_power_on = 0x20;
  bool apu_parity = false;
  double open_bus_decay_seconds = 0.6;
  std::uint8_t port1_float_bits = 0, port2_float_bits = 0;
  bool ppu_reset_with_console = false;
  bool each_read_clocks_port = false;
  bool expansion_audio = false;
  bool dmc_unexpected_reload = false;
  bool has_microphone = false;
  bool pal_apu_tables = false;
  bool dma_on_opcode_only = false;
  bool dmc_late_stop = false;
  bool fc_expansion_port = false;
  std::uint8_t ane_constant = 0xEE, lxa_constant = 0xFF;

  static ConsoleModel famicom();  // "Famicom HVC-001", the default
  static ConsoleModel nes();      // "NES-001"
  static ConsoleModel pal_nes();  // "PAL NES"
  static ConsoleModel dendy();    // "Dendy"
  // The model of that name, if it is one of the four.
  static std::optional<ConsoleModel> by_name(const std::string& name);

  double cpu_clock_hz() const { return timing.master_clock_hz / static_cast<double>(timing.cpu_divider); }
  double frame_rate() const {
    return timing.master_clock_hz / (static_cast<double>(timing.scanlines) * 341.0 *
                                     static_cast<double>(timing.ppu_divider));
  }
};

}  // namespace tessaron
