#pragma once
// The flash-ROM command decoder, and UNROM 512 (mapper 30), the discrete
// board that keeps its program in flash and saves by reprogramming it.
//
// The flash chip takes commands as writes of magic values to two unlock
// addresses ($5555 and $2AAA, compared under `unlock_mask`): unlock, then
// program one byte, erase a sector or the whole chip, or enter and leave
// the identification mode in which offsets 0 and 1 answer the chip's IDs.

#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"

namespace tessaron {

struct Flash {
  std::uint8_t manufacturer_id = 0;
  std::uint8_t device_id = 0;
  std::uint64_t unlock_mask = 0;
  std::uint64_t sector_size = 0;  // a power of two
  std::uint8_t step = 0;          // position in the command sequence, 0 idle
  bool id_mode = false;
  bool dirty = false;  // set by every erase and program

  // One bus write to the chip at `offset` of `memory`. Programming can only
  // clear bits; erasing sets bytes to 0xFF. Offsets past the end change
  // nothing.
  void write(Bytes& memory, std::uint64_t offset, std::uint8_t value);
  // A CPU read of a flash board: the IDs at PRG offsets 0 and 1 while in
  // identification mode, else the core's default read.
  std::optional<std::uint16_t> cpu_read(const Banked& b, std::uint16_t addr) const {
    if (addr >= 0x8000 && id_mode) {
      std::uint64_t offset = b.prg_offsets[(addr >> 13) & 3] + (addr & 0x1FFF);
      if (offset == 0) return manufacturer_id;
      if (offset == 1) return device_id;
    }
    return b.cpu_read(addr);
  }

  template <class A>
  void fields(A& a) {
    a(manufacturer_id, device_id, unlock_mask, sector_size, step, id_mode, dirty);
  }
  Status validate() const;
};

class UnRom512 final : public BankedHolder<UnRom512> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  std::uint8_t submapper = 0;
  bool one_screen = false;  // latch bit 7 picks a one-screen page
  bool cart_vram = false;   // nametables in the last 8 KiB of CHR memory
  bool bus_conflicts = false;
  bool flashable = false;  // $8000-$BFFF writes program the flash
  std::uint8_t latch = 0;  // PRG bank bits 0-4, CHR bank bits 5-6, bit 7 mirroring
  Flash flash;

  UnRom512() = default;
  UnRom512(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, submapper, one_screen, cart_vram, bus_conflicts, flashable, latch, flash);
  }
  Status validate() const;

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return flash.cpu_read(b, addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // The core's windows; in the identification mode not the one that holds
  // the IDs at the flash's first offsets.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override {
    if (cart_vram || b.four_screen) return std::nullopt;
    return b.nametable(addr);
  }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<ByteView> battery_data() override;
  void set_battery_ram(ByteView bytes) override;
  bool load_battery(ByteView bytes) override;

 private:
  void write_latch(std::uint8_t value);
  // Where the cartridge nametables start in CHR memory: its last 8 KiB, or
  // its start when it is smaller than that.
  std::uint64_t vram_base() const { return b.chr.size() >= 8192 ? b.chr.size() - 8192 : 0; }
};

}  // namespace tessaron
