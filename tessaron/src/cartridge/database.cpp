#include "cartridge/database.hpp"

namespace tessaron::database {

// The database is not read yet, so no image has an entry.
std::optional<CartridgeInfo> lookup(const Cartridge&) { return std::nullopt; }

}  // namespace tessaron::database
