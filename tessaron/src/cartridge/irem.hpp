#pragma once
// Irem boards: G101 (mapper 32), H3001 (65), LROG017 (77) and the board of
// mapper 97; and `H3001`, the chip core of mapper 65 that a multi-chip
// board also holds.
//
// The H3001 register write is a template over the board that holds the
// core, so each holder type gets its own copy with its hooks inlined. A
// holder offers these members (the core itself offers the standard ones,
// so a plain board passes the core as its own holder):
//
//     void set_prg(unsigned window, std::int64_t bank) { b.set_prg_bank_signed(window & 3, 8, bank); }   // one 8 KiB window
//     void set_chr(unsigned window, std::uint64_t bank);  // one 1 KiB window
//
// Boards built on the core derive from `H3001Holder<Self>`, keep the core in
// `h` and hide a hook with a member of the same name.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "cartridge/banked.hpp"
#include "cartridge/down_counter.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

namespace irem {

// How the Irem boards see the PPU, stated once for the family (the H3001
// holders included): the H3001 counter runs on the CPU clock and nothing on
// them looks at the PPU.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace irem

struct H3001 {
  Banked b;
  std::uint8_t prg_mode = 0;  // bit 7 of the last $9000 write: $80 swaps $8000 and $C000
  std::uint8_t prg0 = 0;      // the bank last written to $8000
  std::uint16_t reload = 0;
  std::uint16_t counter = 0;
  bool enabled = false;
  bool irq = false;

  H3001() = default;
  // The power-on core; lays out no banks (see `init_banks`).
  H3001(Cartridge cart, std::uint64_t cpu_cycle_ticks) : b(std::move(cart), cpu_cycle_ticks) {}

  template <class A>
  void fields(A& a) {
    a(b, prg_mode, prg0, reload, counter, enabled, irq);
  }
  Status validate() const { return b.validate(); }

  // The second-to-last 8 KiB bank: negative when the PRG holds fewer than
  // two banks (the hook reduces it to a non-negative remainder).
  std::int64_t second_last() const { return b.prg_banks(8) - 2; }

  // ---- the standard hooks ----
  void set_prg(unsigned window, std::int64_t bank) { b.set_prg_bank_signed(window & 3, 8, bank); }
  void set_chr(unsigned window, std::uint64_t bank) { b.set_chr_bank(window & 7, 1, bank); }

  // Windows 0 and 2 from `prg0` and `prg_mode`.
  template <class H>
  void sync_prg(H& h) {
    h.set_prg(prg_mode ? 2 : 0, prg0);
    h.set_prg(prg_mode ? 0 : 2, second_last());
  }
  // The power-on PRG layout: bank 1 in window 1, the last bank in window 3,
  // windows 0 and 2 from `prg0` and `prg_mode`.
  template <class H>
  void init_banks(H& h) {
    h.set_prg(1, 1);
    h.set_prg(3, second_last() + 1);
    sync_prg(h);
  }
  // A CPU write of $6000-$FFFF, decoded through holder `h`'s hooks.
  template <class H>
  void write_register(H& h, std::uint16_t addr, std::uint8_t value);

  // One CPU cycle of the IRQ down-counter, which stops at 0.
  void clock() {
    if (enabled && counter != 0 && --counter == 0) irq = true;
  }
  // `n` CPU cycles of it at once.
  void run(std::uint32_t n) {
    if (enabled) count_down_to_zero(counter, irq, n);
  }
  // The cycles before the one on which the count reaches 0 and raises the
  // line; a stopped counter, or one whose line is already up, moves none.
  std::uint64_t clocks_before_irq_change() const {
    return enabled ? clocks_before_zero(counter, irq) : kIrqNeverChanges;
  }
};

template <class H>
void H3001::write_register(H& h, std::uint16_t addr, std::uint8_t value) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  // Address bits 3-11 are not decoded.
  switch (addr & 0xF007) {
    case 0x8000:
      prg0 = value;
      sync_prg(h);
      break;
    case 0x9000:
      prg_mode = value & 0x80;
      sync_prg(h);
      break;
    case 0x9001:
      if (value & 0x40)
        b.mirroring = Mirroring::OneScreen0;
      else
        b.mirroring = horizontal_if(value & 0x80);
      break;
    case 0x9003:
      irq = false;
      enabled = value & 0x80;
      break;
    case 0x9004:
      irq = false;
      counter = reload;
      break;
    case 0x9005:
      reload = static_cast<std::uint16_t>((reload & 0x00FF) | (value << 8));
      break;
    case 0x9006:
      reload = static_cast<std::uint16_t>((reload & 0xFF00) | value);
      break;
    case 0xA000:
      h.set_prg(1, value);
      break;
    default:
      if ((addr & 0xF000) == 0xB000) h.set_chr(addr & 7, value);
      break;
  }
}

// The base of every board holding the core in `h`: the core's register
// write, counter and IRQ line, and the standard hooks.
template <class Self>
class H3001Holder : public BankedBoard<Self> {
 public:
  H3001 h;

  H3001Holder() = default;
  explicit H3001Holder(H3001 core) : h(std::move(core)) {}

  Banked& core() { return h.b; }
  const Banked& core() const { return h.b; }
  template <class A>
  void fields(A& a) {
    a(h);
  }
  Status validate() const { return h.validate(); }

  // ---- hooks ----
  void set_prg(unsigned window, std::int64_t bank) { h.set_prg(window, bank); }
  void set_chr(unsigned window, std::uint64_t bank) { h.set_chr(window, bank); }

  // ---- board operations ----
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time) override { h.write_register(this->self(), addr, value); }
  bool wants_cpu_clock() const override { return true; }
  void cpu_clock(Time) override { h.clock(); }
  bool irq() const override { return h.irq; }
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override { h.run(n); }
  std::uint64_t clocks_before_irq_change() const override { return h.clocks_before_irq_change(); }
  PpuCoupling ppu_coupling() const override { return irem::kCoupling.ppu; }
  bool cpu_reads_change_ppu() const override { return irem::kCoupling.cpu_reads_change_ppu; }
};

// Mapper 65: the core with its standard hooks; its record is the core's.
class H3001Board final : public H3001Holder<H3001Board> {
 public:
  H3001Board() = default;
  H3001Board(Cartridge cart, std::uint64_t cpu_cycle_ticks);
};

// Mapper 32: two switchable 8 KiB PRG banks with a swap mode and eight 1 KiB
// CHR banks; submapper 1 (Major League) has no mode register and stays on
// one-screen mirroring.
class G101 final : public BankedHolder<G101, irem::kCoupling> {
 public:
  bool major_league = false;
  std::array<std::uint8_t, 2> prg_registers{};
  std::uint8_t prg_mode = 0;  // 0 or 2

  G101() = default;
  G101(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, major_league, prg_registers, prg_mode);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

 private:
  void sync_prg();
};

// Mapper 77: 32 KiB PRG banks, a 2 KiB window into the CHR ROM at
// $0000-$07FF, and 8 KiB of board RAM serving as CHR-RAM above it and as
// the first two nametables.
class Lrog017 final : public BankedHolder<Lrog017, irem::kCoupling> {
 public:
  Bytes rom;  // the CHR ROM
  Bytes ram;  // 8 KiB: PPU $0800-$27FF
  std::uint64_t rom_offset = 0;

  Lrog017() = default;
  Lrog017(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, rom, ram, rom_offset);
  }
  // The RAM is 8 KiB and the window starts inside the ROM.
  Status validate() const;

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 97: the last 16 KiB fixed at $8000, a switchable 16 KiB bank at
// $C000, and mirroring from the same register.
class Irem97 final : public BankedRecordBoard<Irem97, irem::kCoupling> {
 public:
  Irem97() = default;
  Irem97(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

namespace irem {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {32, 65, 77, 97};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace irem

}  // namespace tessaron
