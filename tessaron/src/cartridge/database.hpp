#pragma once
// The NES 2.0 game database: corrected header information for known images,
// found by the digest of their ROM contents.

#include <optional>

#include "cartridge/cartridge.hpp"

namespace tessaron::database {

// The database's description of the cartridge, or none when the database is
// missing or has no entry for it.
std::optional<CartridgeInfo> lookup(const Cartridge& cart);

}  // namespace tessaron::database
