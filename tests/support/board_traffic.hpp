#pragma once
// The traffic of the board tests that run every board type: an image built
// for each board (PRG and CHR that differ in every bank, PRG-RAM, CHR-RAM or
// the extra ROM where the board has them) around a program that runs from
// work RAM, so that PRG banking cannot pull the code away. Rendering is on;
// the NMI handler runs OAM DMA, reads CHR and nametables through $2006 /
// $2007, writes a board register and sets the scroll and $2000; the IRQ
// handler writes and reads board registers and returns with IRQs masked
// until the main loop lets them in again. The main loop writes random
// values to random addresses of $4020-$FFFF, reads $4020-$FFFF back, reads
// and writes the PPU's memories and moves PPU A12 through $2006 and $2000,
// with random delays between (and, where the profile asks, now and then
// waits for the next NMI). The DMC plays from $C000 throughout. The
// randomness comes from a seed, so that a failure repeats. Every board that
// has an IRQ takes it: hints put a quarter of the traffic on its IRQ
// registers and mode switches (the VRC7's on its synthesizer too).

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cartridge/board.hpp"
#include "common/types.hpp"

namespace board_traffic {

struct BoardType {
  std::uint16_t mapper;
  std::uint8_t submapper;
};

// Every mapper the factory builds (submapper 0), then the submappers that
// make it choose another variant.
std::vector<BoardType> all_board_types();
std::string type_name(const BoardType& t);  // "Mapper4Sub1"
void PrintTo(const BoardType& t, std::ostream* os);

// Whether the board has no IRQ line of its own.
bool without_irq(const BoardType& type);

// The values random writes give the register at the addresses `addr` for
// which (addr & mask) == match: (random & keep) | set.
struct ValueRule {
  std::uint16_t mask, match;
  std::uint8_t keep, set;
};

// What the image of a board holds.
struct Profile {
  std::uint32_t prg_kib = 256;
  std::uint32_t chr_kib = 256;  // CHR ROM; 0: CHR-RAM
  std::uint32_t chr_ram_kib = 0;
  std::uint32_t prg_ram_kib = 8;
  tessaron::Bytes misc;  // the extra ROM after CHR
  // The address bits writes at $8000 and up may set: latch boards whose
  // other bits would put solder pads or missing chips over the vectors.
  std::uint16_t keep = 0xFFFF;
  // The board can map CHR ROM into the CPU's space: CHR then has the
  // program and the vectors in every 2 KiB as PRG does.
  bool chr_like_prg = false;
  // Registers whose random values keep some bits and set others: one that
  // can mute the PRG ROM, vectors and all, or lock a board out of its IRQ.
  std::vector<ValueRule> value_rules;
  // Puts the board where its IRQ comes within a run.
  void (*prepare)(tessaron::Board&) = nullptr;
  // Address patterns (base, mask) of the board's registers that the general
  // patterns reach too seldom (its IRQ, its sound): they take a quarter of
  // the table.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> hints;
  // The main loop now and then waits for the next NMI, as games do between
  // frames, in a loop whose turns the machine may count instead of running.
  bool waits_for_nmi = false;
};

Profile profile_for(const BoardType& type);

// The image of a board of `type` with the program and traffic of `seed`.
tessaron::Bytes image_for(const BoardType& type, const Profile& p, std::uint32_t seed);

// The program's counters in zero page (two bytes each, low first): NMIs
// taken, IRQs taken, main loop turns.
inline constexpr std::uint8_t kFrames = 0x06, kIrqs = 0x08, kTurns = 0x0A;
// The states of its random-number generators in zero page (two bytes each,
// never both zero) of the main loop, the NMI and the IRQ handler: every
// address, value and delay comes from them, so new states send the program
// down another road.
inline constexpr std::uint8_t kRngMain = 0x00, kRngNmi = 0x02, kRngIrq = 0x04;

// The image of a board of `type` around a program that runs in place from
// every 2 KiB of PRG, as a game runs from ROM, and writes no board
// register: three passes a frame over 256 bytes of each 8 KiB of
// $8000-$FFFF, then a wait for the NMI, with rendering and a pulse channel
// on. The same program on every board, for measuring the boards' cost.
tessaron::Bytes game_image_for(const BoardType& type, const Profile& p);
// Its counters in zero page: the NMIs taken and the main loop's turns (two
// bytes, low first).
inline constexpr std::uint8_t kGameFrames = 0x11, kGameTurns = 0x12;

}  // namespace board_traffic
