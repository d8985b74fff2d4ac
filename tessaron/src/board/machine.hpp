#pragma once
// The emulated console: the machine of board/basic_machine.hpp with the real
// picture processor and device ports, and the rule that picks the console
// model for a cartridge.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "board/basic_machine.hpp"
#include "board/machine_record.hpp"
#include "board/console_model.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"
#include "peripherals/device.hpp"
#include "ppu/ppu.hpp"
#include "state/deflate.hpp"

namespace tessaron {

extern template class BasicMachine<Ppu, DevicePorts>;

class Machine final : public BasicMachine<Ppu, DevicePorts> {
 public:
  using BasicMachine::BasicMachine;

  // The last finished picture: 256 x 240 palette indices (low 9 bits).
  std::span<const std::uint16_t> picture() const { return ppu.picture; }

  // ---- save states (state/container.cpp, board/machine_record.cpp) ----
  // The state container: magic, header and compressed body. Saving changes
  // nothing of the console; it fails only when memory runs out. The last
  // body saved is kept for the load that follows, so one machine saves on
  // one thread at a time (the host holds its lock around both calls).
  Result<Bytes> save_state() const;
  // Checks a container and restores it; a refused state changes nothing.
  Status load_state(ByteView container);
  // The most a container of this game can take (called once per game).
  std::uint64_t state_size_bound() const;
  // The digest of the cartridge's ROM contents; empty without a cartridge.
  // Computed on first use and kept, so `cartridge` is set before any save.
  const std::string& rom_sha1() const;
  // The machine record, encoded; and its restore, which decodes and checks
  // every part before it replaces any.
  Bytes snapshot() const;
  Status restore_board_fields(ByteView bytes);
  // The CPU record of the machine's CPU, and its restore.
  CpuFields cpu_fields() const { return CpuFields::of(cpu); }
  Status restore_cpu(const CpuFields& fields) { return fields.apply_to(cpu); }

 private:
  mutable std::optional<std::string> rom_sha1_;
  mutable std::optional<std::uint64_t> size_bound_;
  mutable state::SaveCache save_cache_;
};

// The console a cartridge was made for, from what its chosen header says:
// PAL timing "PAL NES", Dendy timing "Dendy", a default expansion device that
// exists only for the NES "NES-001", anything else "Famicom HVC-001".
ConsoleModel console_model_for(const CartridgeInfo& info);
// The console model for a game image: the image is loaded once at the NTSC
// CPU cycle length with the game database; the loader's text on failure.
Result<ConsoleModel> choose_console_model(ByteView image);

}  // namespace tessaron
