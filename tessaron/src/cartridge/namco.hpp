#pragma once
// Namco boards: the Namco 163 with its wavetable sound (mapper 19), the
// boards of the Namco 108 bank chip (76, 88, 95, 154, 206) and mapper 210.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

// The CHR arrangement of a Namco 108 board, by mapper. Mapper 154 is the
// mapper-88 arrangement with the one-screen page taken from bit 6 of every
// write (`Namco108::one_screen`).
enum class Namco108Kind : std::uint8_t {
  Mapper206,  // two 2 KiB and four 1 KiB banks (also the base of 88 and 95)
  Mapper76,   // four 2 KiB banks from R2-R5
  Mapper88,   // as 206, the 1 KiB banks in the upper 64 KiB of CHR
  Mapper95,   // as 206, the nametable pages from bit 5 of R0 and R1
};

// Mappers 76, 88, 95, 154 and 206: eight bank registers written through an
// even/odd pair at $8000-$9FFF, two switchable 8 KiB PRG banks and a fixed
// last 16 KiB.
class Namco108 final : public BankedHolder<Namco108> {
 public:
  Namco108Kind kind = Namco108Kind::Mapper206;
  bool one_screen = false;  // mapper 154; saved only with Mapper88
  bool unbanked = false;    // submapper 1: PRG fixed to the first 32 KiB
  std::uint64_t bank_select = 0;
  std::array<std::uint8_t, 8> registers{};

  Namco108() = default;
  Namco108(Cartridge cart, std::uint64_t cpu_cycle_ticks, Namco108Kind kind, bool one_screen);
  template <class A>
  void fields(A& a) {
    a(b, state::variant(kind, 4));
    if (kind == Namco108Kind::Mapper88) a(one_screen);
    a(unbanked, bank_select, registers);
  }
  // The register index must name one of the eight registers.
  Status validate() const;

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // No IRQ, and only register writes change the banks and pages.
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override {
    if (kind == Namco108Kind::Mapper95) return static_cast<std::uint8_t>((registers[(addr >> 11) & 1] >> 5) & 1);
    return b.nametable(addr);
  }

 private:
  void sync();
};

// Mapper 210: three 8 KiB PRG banks, eight 1 KiB CHR banks and either a
// PRG-RAM enable at $C000 or the mirroring in bits 6-7 of $E000.
class Namco210 final : public BankedHolder<Namco210> {
 public:
  bool mirroring_control = false;

  Namco210() = default;
  Namco210(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, mirroring_control);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // No IRQ, and only register writes change the banks and mirroring.
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
};

// Mapper 19: 1 KiB CHR banks, nametables from CIRAM or CHR ROM, three
// switchable 8 KiB PRG banks, write-protected PRG-RAM, a 15-bit CPU-cycle
// IRQ counter and 128 bytes of chip RAM holding the registers and samples
// of up to eight time-multiplexed wavetable channels.
class Namco163 final : public BankedHolder<Namco163> {
 public:
  std::array<std::uint8_t, 128> chip_ram{};
  std::uint8_t chip_address = 0;  // bits 0-6 address, bit 7 auto-increment
  std::uint8_t protect = 0;
  std::uint16_t counter = 0;
  bool irq_enabled = false;
  std::array<std::uint8_t, 4> nametables{0xE0, 0xE1, 0xE0, 0xE1};
  std::array<std::uint64_t, 4> nametable_offsets{};
  bool expansion_audio = false;
  double gain = 0.0;
  bool sound_enabled = true;
  std::uint32_t update = 15;
  std::uint64_t channel = 7;
  bool irq_line = false;
  double expansion = 0.0;

  Namco163() = default;
  Namco163(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, chip_ram, chip_address, protect, counter, irq_enabled, nametables, nametable_offsets, expansion_audio, gain,
      sound_enabled, update, channel, irq_line, expansion);
  }
  // The channel, the update count and the nametable offsets must fit.
  Status validate() const;

  // The IRQ counter and the sound run on CPU cycles and reads only touch
  // the chip's RAM port; only register writes change the CHR and
  // nametable pages the PPU fetches from.
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  bool cpu_reads_change_ppu() const override { return false; }
  bool wants_cpu_clock() const override { return true; }
  bool has_expansion_audio() const override { return expansion_audio; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  bool irq() const override { return irq_line; }
  double audio_sample() const override { return expansion; }
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override;
  // Reads of $6000 and up are the core's; the chip's registers lie below.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override { b.cpu_read_windows(windows); }
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override {
    const std::uint8_t r = nametables[(addr >> 10) & 3];
    if (r >= 0xE0) return static_cast<std::uint8_t>(r & 1);
    return std::nullopt;
  }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time) override {
    if (addr < 0x2000) return b.chr_read(addr);
    const std::uint64_t i = nametable_offsets[(addr >> 10) & 3] + (addr & 0x3FF);
    if (i < b.chr.size()) return b.chr[i];
    return std::nullopt;
  }
  void ppu_write(std::uint16_t, std::uint8_t, Time) override {}
  const Banked* plain_pattern_reads() const override { return &b; }
  bool nametable_memory(const std::uint8_t* ciram, std::span<const std::uint8_t*, 4> pages) const override {
    for (unsigned q = 0; q < 4; ++q) {
      const std::uint64_t offset = nametable_offsets[q];
      if (nametables[q] >= 0xE0)
        pages[q] = ciram + (nametables[q] & 1u) * 1024u;
      else if (offset >= b.chr.size())
        pages[q] = nullptr;
      else if (b.chr.size() - offset >= 0x400)
        pages[q] = b.chr.data() + offset;
      else
        return false;
    }
    return true;
  }
  // With a battery: the PRG-RAM followed by the 128 chip-RAM bytes.
  std::optional<ByteView> battery_data() override;
  void set_battery_ram(ByteView bytes) override;
  bool load_battery(ByteView bytes) override;

 private:
  void step_channel();
  std::uint8_t chip_port();  // the byte at chip_address, stepping it when bit 7 is set
  Bytes battery_;            // the battery image battery_data hands out
};

namespace namco {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {19, 76, 88, 95, 154, 206, 210};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

// The output scale of a mapper-19 board's sound for a submapper, and
// whether the board offers its sound to the mixer.
double namco163_gain(std::uint8_t submapper);
bool namco163_audible(std::uint8_t submapper);

}  // namespace namco

}  // namespace tessaron
