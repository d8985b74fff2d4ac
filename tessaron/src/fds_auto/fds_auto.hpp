#pragma once
// The automatic disk changer: it watches the CPU's bus traffic, ejects the
// disk once the BIOS has idly polled a stopped drive for a while, puts a
// placeholder side in after a pause, and when the BIOS checks a disk
// against the id the game asks for, inserts the side with that id. Every
// change leaves a message for the player.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cartridge/board.hpp"
#include "cartridge/fds_disk.hpp"

namespace tessaron {

class Fds;

// "disk N side A/B" for a side index, "no disk" for none.
std::string side_label(std::optional<std::uint64_t> side);
// Each wanted byte is 0xFF (any) or equals the id's byte.
bool side_id_matches(const SideId& wanted, const SideId& id);

class FdsAuto {
 public:
  // The BIOS routine that compares the inserted disk with the wanted id;
  // when it runs, $0000-$0001 point to that id.
  static constexpr std::uint16_t kCheckDiskEntry = 0xE445;

  explicit FdsAuto(const Fds& drive);

  // After every CPU bus access: `value` is the byte read or written, `frame`
  // the count of finished frames, `ram` the console's 2 KiB of work RAM.
  // Only three accesses matter (a $4025 write, a $4032 read and the fetch at
  // kCheckDiskEntry), so the others are passed over here, inline.
  void on_bus_access(Board& board, const std::array<std::uint8_t, 2048>& ram, std::uint64_t frame,
                     bool is_write, std::uint16_t addr, std::uint8_t value) {
    if (is_write ? addr == 0x4025 : (addr == 0x4032 || addr == kCheckDiskEntry)) [[unlikely]]
      on_watched_access(board, ram, frame, is_write, addr, value);
  }
  void change_disk(Board& board, std::optional<std::uint64_t> side, const char* reason);
  // The pending messages, emptying the list.
  std::vector<std::string> take_messages();

  bool ejected = false;
  std::uint64_t eject_frame = 0;
  std::vector<SideId> side_ids;
  std::vector<std::string> messages;
  std::uint64_t activity_frame = 0;
  std::uint32_t idle_polls = 0;

 private:
  void on_watched_access(Board& board, const std::array<std::uint8_t, 2048>& ram, std::uint64_t frame,
                         bool is_write, std::uint16_t addr, std::uint8_t value);
  void record_activity(std::uint64_t frame);
  void check_disk(Board& board, const std::array<std::uint8_t, 2048>& ram);
};

}  // namespace tessaron
