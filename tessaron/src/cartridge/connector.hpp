#pragma once
// Connecting a game image to the console: the loader that turns image bytes
// into a cartridge record and a ready board, and the factory that chooses
// and builds the board for a record by its mapper number.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "cartridge/factory.hpp"
#include "common/types.hpp"

namespace tessaron {

namespace connector {

// The mapper numbers make_board builds itself, before the chain is asked.
inline constexpr std::array<std::uint16_t, 27> kOwnMappers = {
    0, 1, 2, 3, 4, 7, 13, 30, 34, 37, 47, 66, 87, 94, 105, 115, 118, 119, 155, 170, 180, 185, 224, 268, 470, 517, 555};

// One factory of the chain: its name, the mappers it takes and its entry.
struct ChainLink {
  std::string_view name;
  std::span<const std::uint16_t> mappers;
  Factory make;
};
// The per-maker factories in the order the chain asks them.
std::span<const ChainLink> chain();

// "mapper {} is not implemented yet"
Error not_implemented(std::uint16_t mapper);

// The board for a record: built by an own arm, or by the first factory of
// the chain that takes the mapper; an unknown mapper fails with
// not_implemented.
Result<BoardPtr> make_board(Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace connector

// What a successful load gives.
struct LoadedCartridge {
  Cartridge cartridge;             // with the chosen information in `info`
  std::vector<std::string> notes;  // where another source disagreed
  BoardPtr board;
  // "override", "nes20db", "iNES header", "NES 2.0 header" or "FDS image"
  std::string_view source;
};

// Whether the bytes are a Disk System image (an "FDS<EOF>" header, or raw
// sides of 65500 or 65536 bytes starting with the disk header block).
bool is_disk_image(ByteView image);

// Loads a game image: a Disk System image, or an iNES / NES 2.0 image whose
// description comes from the override when given, else from the game
// database when asked and it has an entry, else from the header.
Result<LoadedCartridge> load_cartridge(ByteView image, std::uint64_t cpu_cycle_ticks,
                                       std::optional<CartridgeInfo> override_info, bool use_database);

}  // namespace tessaron
