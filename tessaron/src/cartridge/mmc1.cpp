#include "cartridge/mmc1.hpp"

#include "cartridge/connector.hpp"

namespace tessaron::mmc1 {

// The MMC1 core is not built yet.
Result<BoardPtr> make_board(Cartridge cart, std::uint64_t) { return connector::not_implemented(cart.info.mapper); }

}  // namespace tessaron::mmc1
