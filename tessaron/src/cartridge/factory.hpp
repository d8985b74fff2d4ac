#pragma once
// The contract of the per-maker board factories that the factory chain asks
// in turn: given a mapper number, a cartridge record and the CPU cycle
// length, a factory builds the board, or hands the record back unchanged
// when the mapper is not one of its own.
//
// Each factory keeps the mapper numbers it takes in one `kMappers` list in
// its header, a plain array whose length the compiler counts:
//
//     inline constexpr std::uint16_t kMappers[] = {16, 70, 96, 152, 153, 157, 159, 188};
//
// It decides by that list alone whether a record is its own, and the chain's
// tests read the same list. A family fills its factory like this:
//
//     FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
//       if (!claims(kMappers, mapper)) return cart;
//       switch (mapper) {
//         case 16: return build_board<BandaiFcg>(std::move(cart), ticks);
//         ...
//       }
//       return cart;  // a listed mapper whose board is not built yet
//     }

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <variant>

#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"

namespace tessaron {

// The board a factory built, or the record it handed back.
using FactoryResult = std::variant<BoardPtr, Cartridge>;
using Factory = FactoryResult (*)(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

constexpr bool claims(std::span<const std::uint16_t> mappers, std::uint16_t mapper) {
  return std::find(mappers.begin(), mappers.end(), mapper) != mappers.end();
}

// An owned board of type B built from the arguments.
template <class B, class... A>
BoardPtr build_board(A&&... args) {
  return BoardPtr(std::make_unique<B>(std::forward<A>(args)...));
}

}  // namespace tessaron
