#pragma once
// The VRC5 board (mapper 547): 8 KiB PRG banks, 16 KiB of PRG-RAM in 4 KiB
// pages, 8 KiB of CHR-RAM in two halves, a 2 KiB "QT" RAM beside the
// nametables whose byte for each cell picks the CHR-RAM half or the kanji
// glyph the background tile is drawn from, the kanji ROM (the image's CHR
// ROM), a JIS-code-to-glyph converter the CPU can read, and a 16-bit
// CPU-cycle IRQ up-counter.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

namespace vrc5 {

// The counter runs on the CPU clock; what the nametable fetches latch (the
// QT byte, the attribute flag) only steers later PPU fetches, and the JIS
// converter the CPU reads works from CPU-written registers.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace vrc5

class QTa final : public BankedHolder<QTa, vrc5::kCoupling> {
 public:
  Bytes kanji;    // a copy of the CHR ROM
  Bytes chr_ram;  // 8 KiB, two 4 KiB halves
  Bytes qtram;    // 2 KiB, one byte per cell of the two CIRAM pages
  std::array<std::uint8_t, 2> ram_banks{};  // PRG-RAM page at $6000 / $7000
  std::uint64_t sprite_bank = 0;            // CHR-RAM half at $0000 outside background fetches
  std::uint32_t latch = 0;                  // 16 bits used
  std::uint32_t counter = 0;                // 16 bits used
  bool irq_enable = false;
  bool irq_after = false;  // irq_enable after an acknowledge
  bool to_qtram = false;   // nametable accesses reach the QT RAM instead of CIRAM
  std::uint8_t attribute = 0;
  std::uint8_t jis_column = 0;
  std::uint8_t jis_row = 0;
  std::uint8_t qt_byte = 0;  // QT RAM byte of the last nametable fetch
  bool background = false;   // the last nametable access was an attribute fetch
  bool irq_line = false;

  QTa() = default;
  QTa(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, kanji, chr_ram, qtram, ram_banks, sprite_bank, latch, counter, irq_enable, irq_after, to_qtram, attribute,
      jis_column, jis_row, qt_byte, background, irq_line);
  }
  // The core, 8 KiB of CHR-RAM and 2 KiB of QT RAM.
  Status validate() const;
  // The $C000-$DFFF window is derived from the record, not saved.
  void keep_unsaved(const QTa&) { refresh_c000(); }

  // The converter's two bytes for the JIS column and row.
  std::uint8_t jis_low() const;
  std::uint8_t jis_high() const;

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  bool wants_cpu_clock() const override { return true; }
  void cpu_clock(Time t) override;
  bool irq() const override { return irq_line; }
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

 private:
  // The CIRAM page of a nametable address (0 with four-screen).
  unsigned page(std::uint16_t addr) const;
  // The PRG-RAM offset of a $6000-$7FFF address.
  std::uint64_t ram_offset(std::uint16_t addr) const;
  std::uint64_t chr_index(std::uint16_t addr) const {
    const unsigned half = addr < 0x1000 ? static_cast<unsigned>(sprite_bank & 1) : 1;
    return half * 4096u + (addr & 0xFFF);
  }
  // The window over $C000-$DFFF that direct reads see: the PRG bank, with
  // the converter's bytes at $DC00-$DDFF; rebuilt when either changes,
  // empty while the bank is not all there.
  void refresh_c000();
  void refresh_converter();
  Bytes window_c000_;
};

namespace vrc5 {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {547};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace vrc5

}  // namespace tessaron
