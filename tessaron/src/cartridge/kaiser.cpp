#include "cartridge/kaiser.hpp"

namespace tessaron::kaiser {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t) {
  if (!claims(kMappers, mapper)) return cart;
  // The boards of this family are not built yet: the record goes on along
  // the chain, which then reports the mapper as not implemented.
  return cart;
}

}  // namespace tessaron::kaiser
