#pragma once
// The Cony boards (mappers 83 and 264): an outer 16 KiB base register, a
// mode register choosing one of three PRG layouts, four 8 KiB PRG
// registers, eight CHR registers used as 1 KiB or 2 KiB banks, a 16-bit IRQ
// counter that counts CPU cycles or PPU A12 rises up or down, four scratch
// bytes, a jumper read and, on submapper 2, 32 KiB of battery-backed
// PRG-RAM in four 8 KiB pages. Mapper 264 decodes its registers with
// address bits 10-11 moved onto bits 8-9, and has fixed options. The
// jumper and scratch reads lie below $6000 and change nothing, so the
// short way reads the memory of $6000-$FFFF directly; the counter runs in
// spans while it counts CPU cycles.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

class Cony final : public BankedHolder<Cony, Coupling{PpuCoupling::A12Rise, false}> {
 public:
  bool remapped = false;      // mapper 264's register decoding
  std::uint8_t submapper = 0;  // board variant 0-3
  bool two_kib_chr = false;   // CHR registers 0, 1, 6, 7 select 2 KiB banks
  std::uint64_t inner = 15;   // mask of the 16 KiB inner bank
  bool nvram = false;         // 32 KiB of banked PRG-RAM at $6000
  // $8000: the 16 KiB base bank; on submappers 2 and 3 also CHR outer bits;
  // bits 6-7 also the PRG-RAM page.
  std::uint8_t base = 0;
  // $8100: bits 0-1 mirroring, 3-4 PRG mode, 5 ROM at $6000, 6 count down,
  // 7 counting after a high-byte load.
  std::uint8_t mode = 0;
  std::array<std::uint8_t, 4> prg_regs{};
  std::array<std::uint8_t, 8> chr_regs{};
  std::uint16_t counter = 0;
  bool counting = false;
  bool a12_clock = false;  // count PPU A12 rises instead of CPU cycles
  std::uint8_t a12 = 0;
  std::array<std::uint8_t, 4> scratch{};
  bool irq_line = false;  // the cartridge IRQ line

  Cony() = default;
  Cony(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(b, remapped, submapper, two_kib_chr, inner, nvram, base, mode, prg_regs, chr_regs, counter, counting, a12_clock,
      a12, scratch, irq_line);
  }
  Status validate() const;

  void sync_banks();
  // The register address: with the remapped decoding, A10-A11 land on
  // A8-A9 and read 0 themselves.
  std::uint16_t decode(std::uint16_t a) const {
    if (!remapped) return a;
    return static_cast<std::uint16_t>((a & ~0x0F00) | ((a >> 2) & 0x0300));
  }
  void step() {
    counter = static_cast<std::uint16_t>((mode & 0x40) ? counter - 1 : counter + 1);
    if (counter == 0) {
      counting = false;
      irq_line = true;
    }
  }
  // The steps that bring the counter to 0, which stops it.
  std::uint32_t steps_to_zero() const {
    const std::uint32_t steps = (mode & 0x40) ? counter : 0x10000u - counter;
    return steps == 0 ? 0x10000u : steps;
  }
  // The 8 KiB of ROM that $6000-$7FFF shows while mode bit 5 is set, and
  // the PRG-RAM page there on submapper 2: where each begins.
  std::uint64_t rom6000() const {
    const std::uint64_t e = (submapper == 2 || submapper == 3) ? (base & 0x3F) : base;
    return ((e & ~inner) << 14) | ((prg_regs[3] & (2 * inner + 1)) << 13);
  }
  std::size_t ram_page() const { return std::size_t(base >> 6) * 8192; }

  bool wants_cpu_clock() const override { return true; }
  bool clocks_in_spans() const override { return true; }
  bool wants_ppu_addresses() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  void cpu_clock(Time) override {
    if (!a12_clock && counting) step();
  }
  // A span either stops short of 0 or ends with the counter stopped there
  // and the line raised.
  void run_cycles(std::uint32_t n, SpanMix*) override {
    if (a12_clock || !counting || n == 0) return;
    if (n < steps_to_zero()) {
      counter = static_cast<std::uint16_t>((mode & 0x40) ? counter - n : counter + n);
      return;
    }
    counter = 0;
    counting = false;
    irq_line = true;
  }
  // Only reaching 0 raises the line, and only a write lowers it.
  std::uint64_t clocks_before_irq_change() const override {
    if (a12_clock || !counting || irq_line) return kIrqNeverChanges;
    return steps_to_zero() - 1;
  }
  void ppu_address(std::uint16_t addr, Time) override {
    const std::uint8_t line = (addr >> 12) & 1;
    if (a12_clock && counting && line && !a12) step();
    a12 = line;
  }
  // Rises step the counter while it counts them, and it interrupts on
  // reaching 0; the watcher acts only on a change of A12.
  std::uint32_t a12_rises_before_irq() const override {
    if (!a12_clock || !counting || irq_line) return 0;
    return steps_to_zero();
  }
  const std::uint8_t* a12_line() const override { return &a12; }
  bool irq() const override { return irq_line; }
  std::optional<ByteView> battery_data() override {
    if (!nvram) return std::nullopt;
    return ByteView(b.prg_ram);
  }
  bool load_battery(ByteView bytes) override;
};

namespace cony {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {83, 264};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace cony

}  // namespace tessaron
