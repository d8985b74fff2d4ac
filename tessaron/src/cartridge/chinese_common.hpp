#pragma once
// What the Chinese boards share: the base holding the banking core, and the
// bank placements that count from the end of the PRG (and so may start out
// negative on small images).

#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"

namespace tessaron::chinese {

// The base of a Chinese board with registers beside its banking core `b`.
template <class Self>
class ChineseBoard : public BankedBoard<Self> {
 public:
  Banked b;

  ChineseBoard() = default;
  ChineseBoard(Cartridge cart, std::uint64_t cpu_cycle_ticks) : b(std::move(cart), cpu_cycle_ticks) {}
  Banked& core() { return b; }
  const Banked& core() const { return b; }
  Status validate() const { return b.validate(); }
};

// PRG window `w` on the 8 KiB bank `bank` of any sign: the non-negative
// remainder of bank x 8 KiB modulo the PRG length (below 2 counts as 1).
void place_prg8(Banked& b, unsigned w, std::int64_t bank);
// The 16 KiB bank `bank` of any sign in windows `w` and `w` + 1.
void place_prg16(Banked& b, unsigned w, std::int64_t bank);
// The number of whole 8 KiB banks of the PRG, as a signed count.
inline std::int64_t prg_banks8(const Banked& b) { return static_cast<std::int64_t>(b.prg.size() / 8192); }

// The PRG byte at `offset` (any sign) modulo the PRG length, all eight
// bits driven; nothing for an empty PRG. Power-of-two lengths are masked.
std::optional<std::uint16_t> prg_at(const Banked& b, std::int64_t offset);

// The PRG-RAM window on the 8 KiB page `page`, counted in whole pages of
// the RAM so that the window always lies inside it.
void place_ram8(Banked& b, std::uint64_t page);

// The CIRAM page a nametable address selects under the core's mirroring.
inline std::uint8_t ciram_page(const Banked& b, std::uint16_t addr) {
  switch (b.mirroring) {
    case Mirroring::Horizontal:
      return (addr >> 11) & 1;
    case Mirroring::Vertical:
      return (addr >> 10) & 1;
    case Mirroring::OneScreen0:
      return 0;
    default:
      return 1;
  }
}

inline Mirroring horizontal_if(bool set) { return set ? Mirroring::Horizontal : Mirroring::Vertical; }

// Refuses nametable pages other than 0 and 1.
Status check_pages(const std::array<std::uint8_t, 4>& pages);

}  // namespace tessaron::chinese
