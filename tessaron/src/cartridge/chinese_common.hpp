#pragma once
// What the Chinese boards share: the base holding the banking core, the
// PRG-RAM page placement, the nametable page check and the windows of the
// short way that their ROM outside the core's windows gives.

#include <array>
#include <cstdint>

#include "cartridge/banked.hpp"

namespace tessaron::chinese {

// How the Chinese boards' CPU side sees the PPU, stated once for every
// holder of the family: their IRQ counters run on the CPU clock, and what
// some of them take from the PPU's fetches (mappers 177/241 with CHR-RAM,
// 518) only steers later fetches. Mapper 117, whose counter PPU A12
// clocks, states its own.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

// The base of a Chinese board with registers beside its banking core `b`.
template <class Self>
using ChineseBoard = BankedHolder<Self, kCoupling>;

// The PRG-RAM window on the 8 KiB page `page`, counted in whole pages of
// the RAM so that the window always lies inside it.
void place_ram8(Banked& b, std::uint64_t page);

// Refuses nametable pages other than 0 and 1.
Status check_pages(const std::array<std::uint8_t, 4>& pages);

// A window whose every read is 0 with all eight bits driven (solder pads,
// a chip that answers 0).
inline constexpr std::uint8_t kZeroByte = 0;
inline constexpr CpuReadWindow kZeroWindow{&kZeroByte, 0};

}  // namespace tessaron::chinese
