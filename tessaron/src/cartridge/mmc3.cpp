#include "cartridge/mmc3.hpp"

#include "cartridge/connector.hpp"

namespace tessaron::mmc3 {

// The MMC3 core is not built yet.
Result<BoardPtr> make_board(Cartridge cart, std::uint64_t) { return connector::not_implemented(cart.info.mapper); }
Result<BoardPtr> make_family_board(Cartridge cart, std::uint64_t) {
  return connector::not_implemented(cart.info.mapper);
}

}  // namespace tessaron::mmc3
