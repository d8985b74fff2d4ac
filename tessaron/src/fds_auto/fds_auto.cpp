#include "fds_auto/fds_auto.hpp"

#include "cartridge/fds.hpp"

namespace tessaron {

namespace {

// Frames from `mark` to `now`; 0 when a state from an earlier frame put the
// clock behind the mark.
std::uint64_t frames_since(std::uint64_t now, std::uint64_t mark) { return now > mark ? now - mark : 0; }

}  // namespace

std::string side_label(std::optional<std::uint64_t> side) {
  if (!side) return "no disk";
  return "disk " + std::to_string(*side / 2 + 1) + " side " + ((*side % 2) ? "B" : "A");
}

bool side_id_matches(const SideId& wanted, const SideId& id) {
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (wanted[i] != 0xFF && wanted[i] != id[i]) return false;
  return true;
}

FdsAuto::FdsAuto(const Fds& drive) {
  side_ids.reserve(drive.sides.size());
  for (const Bytes& s : drive.sides) side_ids.push_back(side_id(s));
}

void FdsAuto::record_activity(std::uint64_t frame) {
  idle_polls = 0;
  activity_frame = frame;
  ejected = false;
}

void FdsAuto::change_disk(Board& board, std::optional<std::uint64_t> side, const char* reason) {
  // The ids were taken from the drive's sides once; a side it does not
  // hold (now) is no change and no message.
  if (Fds* d = board.fds_mut(); d && !d->change_side(side)) return;
  idle_polls = 0;
  messages.push_back("FDS: " + side_label(side) + " (" + reason + ")");
}

std::vector<std::string> FdsAuto::take_messages() {
  std::vector<std::string> out;
  out.swap(messages);
  return out;
}

void FdsAuto::on_watched_access(Board& board, const std::array<std::uint8_t, 2048>& ram, std::uint64_t frame,
                                bool is_write, std::uint16_t addr, std::uint8_t value) {
  if (is_write) {
    if (addr == 0x4025 && (value & 3) == 1) record_activity(frame);
    return;
  }
  if (addr == 0x4032) {
    const Fds* d = board.fds();
    if (!d) return;
    if (d->side) {
      if ((d->control & 3) == 1) return;
      if (idle_polls < 0xFFFFFFFFu) ++idle_polls;
      if (idle_polls >= 40 && frames_since(frame, activity_frame) >= 180) {
        change_disk(board, std::nullopt, "ejected");
        ejected = true;
        eject_frame = frame;
      }
    } else if (ejected && frames_since(frame, eject_frame) >= 60) {
      change_disk(board, 0, "placeholder");
      ejected = false;
    }
    return;
  }
  if (addr == kCheckDiskEntry) {
    check_disk(board, ram);
    record_activity(frame);
  }
}

void FdsAuto::check_disk(Board& board, const std::array<std::uint8_t, 2048>& ram) {
  const Fds* d = board.fds();
  // The wanted id is read straight from the memories, not through the bus,
  // so no device or register sees these reads.
  const std::uint16_t at = static_cast<std::uint16_t>(ram[0] | (ram[1] << 8));
  SideId wanted;
  for (unsigned i = 0; i < wanted.size(); ++i) {
    const std::uint16_t a = static_cast<std::uint16_t>(at + i);
    std::uint8_t v = 0xFF;
    if (a < 0x2000) {
      v = ram[a & 0x7FF];
    } else if (d && a >= 0x6000 && a < 0xE000) {
      if (a - 0x6000u < d->b.prg_ram.size()) v = d->b.prg_ram[a - 0x6000u];
    } else if (d && a >= 0xE000) {
      if (a - 0xE000u < d->bios.size()) v = d->bios[a - 0xE000u];
    }
    wanted[i] = v;
  }
  std::optional<std::uint64_t> match;
  std::size_t matches = 0;
  for (std::size_t s = 0; s < side_ids.size(); ++s)
    if (side_id_matches(wanted, side_ids[s])) {
      ++matches;
      match = s;
    }
  if (matches != 1 || !d) return;
  if (d->side && *d->side == *match) return;
  change_disk(board, match, "asked for");
}

}  // namespace tessaron
