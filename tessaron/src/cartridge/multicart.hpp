#pragma once
// Multicart boards: multi-game cartridges whose banks are set by one or a
// few latches or small registers. The boards themselves are declared by
// family: address latches (multicart_latch.hpp), value registers and data
// latches (multicart_registers.hpp), games switched by console reset
// (multicart_reset.hpp, and the MMC1 kind of mapper 374), and boards with
// interrupt counters (multicart_irq.hpp).

#include "cartridge/factory.hpp"

namespace tessaron::multicart {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {15, 57, 58, 59, 60, 61, 62, 63, 81, 122, 212, 213, 221, 225, 226, 227, 229, 234, 235, 242, 255, 285, 286, 289, 290, 299, 301, 314, 319, 332, 359, 374, 380, 389, 396, 400, 409, 471, 493, 519, 540, 541};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::multicart
