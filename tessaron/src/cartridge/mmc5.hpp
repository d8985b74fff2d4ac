#pragma once
// The MMC5 board: four PRG modes with ROM or RAM in every 8 KiB window, four
// CHR modes with a second CHR set for 8x16 sprites, 1 KiB of extension RAM
// (nametable, extended attributes or plain RAM), a fill nametable, a
// vertical split, a scanline IRQ that recognises lines from the PPU's fetch
// pattern, an 8x8 multiplier and the expansion sound unit.
//
// The board learns about the PPU only from the accesses it sees: every
// nametable call and every pattern read runs the fetch observer, and the
// CPU writes of $2000, $2001 and $4014 tell it the sprite size, whether
// rendering is on and when OAM DMA interrupts the frame.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"
#include "cartridge/mmc5_sound.hpp"

namespace tessaron {

class Mmc5 final : public BankedHolder<Mmc5> {
 public:
  // What one CPU window shows: (true for ROM, false for PRG-RAM; byte
  // offset); absent for open bus.
  using PrgWindow = std::optional<std::pair<bool, std::uint64_t>>;

  std::array<std::uint8_t, 1024> exram{};
  std::uint8_t prg_mode = 3;
  std::array<std::uint8_t, 5> prg_registers{0, 0, 0, 0, 0xFF};
  std::array<std::uint8_t, 2> protect{1, 2};
  std::uint8_t exram_mode = 3;
  std::array<std::uint8_t, 4> nametables{};
  std::uint8_t fill_tile = 0;
  std::uint8_t fill_attribute = 0;
  std::uint8_t chr_mode = 3;
  std::uint16_t chr_high = 0;
  std::array<std::uint16_t, 12> chr_registers{};
  bool last_chr_set_b = false;
  bool sprites_8x16 = false;
  bool substitutions = false;
  std::uint8_t split_control = 0;
  std::uint8_t split_scroll = 0;
  std::uint8_t split_bank = 0;
  std::uint8_t irq_target = 0;
  bool irq_enabled = false;
  bool irq_pending = false;
  bool in_frame = false;
  std::uint64_t scanline = 0;
  std::uint8_t multiplicand = 0xFF;
  std::uint8_t multiplier = 0xFF;
  std::int64_t last_read = -1;
  std::uint32_t matches = 0;
  std::uint64_t fetch = 0;
  bool read_since_m2 = false;
  std::uint32_t idle = 0;
  std::uint8_t ext_tile = 0;
  std::uint64_t split_tile = 0;
  bool in_split = false;
  std::array<PrgWindow, 5> prg_windows{};
  std::array<std::uint64_t, 8> chr_a{};
  std::array<std::uint64_t, 8> chr_b{};
  Mmc5Sound sound;
  bool irq_line = false;

  Mmc5() = default;  // an empty board for a state load
  Mmc5(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(b, exram, prg_mode, prg_registers, protect, exram_mode, nametables, fill_tile, fill_attribute, chr_mode,
      chr_high, chr_registers, last_chr_set_b, sprites_8x16, substitutions, split_control, split_scroll,
      split_bank, irq_target, irq_enabled, irq_pending, in_frame, scanline, multiplicand, multiplier, last_read,
      matches, fetch, read_since_m2, idle, ext_tile, split_tile, in_split, prg_windows, chr_a, chr_b, sound,
      irq_line);
  }
  Status validate() const;

  bool wants_cpu_clock() const override { return true; }
  bool has_expansion_audio() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time t) override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  bool irq() const override { return irq_line; }
  double audio_sample() const override { return sound.output; }

  // Lays out the PRG windows from the mode and registers.
  void sync_prg();
  // Lays out both CHR sets from the mode and registers.
  void sync_chr();

 private:
  void update_irq() { irq_line = (irq_pending && irq_enabled) || sound.pcm_irq_line(); }
  void leave_frame() {
    in_frame = false;
    last_read = -1;
    matches = 0;
  }
  void observe_fetch(std::uint16_t a);
  void line_start();
  void tile_step(std::uint16_t a);
  PrgWindow ram_window(std::uint8_t bank) const;
  PrgWindow rom_window(std::uint64_t bank) const { return std::pair{true, b.wrap_prg(bank * 0x2000)}; }
  std::uint8_t chr_byte(std::uint64_t offset) const { return offset < b.chr.size() ? b.chr[offset] : 0; }
};

}  // namespace tessaron

namespace tessaron::mmc5 {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {5};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::mmc5
