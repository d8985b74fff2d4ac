/*
 * Chooses the board class for a multicart mapper number and builds it from the cartridge record.
 * The work is a single switch behind a membership check, and a record that is not taken goes back
 * to the caller as the result.
 */
#include "cartridge/multicart.hpp"

#include "cartridge/mmc1.hpp"
#include "cartridge/multicart_irq.hpp"
#include "cartridge/multicart_latch.hpp"
#include "cartridge/multicart_registers.hpp"
#include "cartridge/multicart_reset.hpp"

namespace tessaron::multicart {

// A new board needs both its number in kMappers and a case below. With the case alone the check
// turns the record away first; with the number alone the default hands it back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 15: return build_board<Board15>(std::move(cart), ticks);
    case 57: return build_board<Board57>(std::move(cart), ticks);
    case 58:
    // Numbers that share a class are built by identical calls, here and in the groups below. The
    // number itself is not passed on, so a board that has to tell them apart can learn it only
    // from the record.
    case 213: return build_board<Board58>(std::move(cart), ticks);
    case 59: return build_board<AddressLatch59>(std::move(cart), ticks);
    case 60: return build_board<ResetMulticart60>(std::move(cart), ticks);
    case 61: return build_board<Latch61>(std::move(cart), ticks);
    case 62: return build_board<Board62>(std::move(cart), ticks);
    case 63: return build_board<Powerful63>(std::move(cart), ticks);
    case 81: return build_board<Board81>(std::move(cart), ticks);
    case 122: return build_board<Board122>(std::move(cart), ticks);
    case 212: return build_board<Board212>(std::move(cart), ticks);
    case 221: return build_board<N625092>(std::move(cart), ticks);
    case 225:
    case 255: return build_board<Board225>(std::move(cart), ticks);
    case 226: return build_board<Board226>(std::move(cart), ticks);
    case 227:
    case 242:
    case 301: return build_board<AddressLatch242>(std::move(cart), ticks);
    case 229: return build_board<Board229>(std::move(cart), ticks);
    case 234: return build_board<Maxi15>(std::move(cart), ticks);
    case 235: return build_board<Board235>(std::move(cart), ticks);
    case 285: return build_board<Board285>(std::move(cart), ticks);
    case 286: return build_board<Board286>(std::move(cart), ticks);
    case 289: return build_board<Champion289>(std::move(cart), ticks);
    case 290: return build_board<Board290>(std::move(cart), ticks);
    case 299: return build_board<Board299>(std::move(cart), ticks);
    case 314: return build_board<NoRepeat314>(std::move(cart), ticks);
    case 319: return build_board<Board319>(std::move(cart), ticks);
    case 332: return build_board<Ws332>(std::move(cart), ticks);
    case 359:
    case 540: return build_board<Sb5013>(std::move(cart), ticks);
    // No class of its own is needed here: the MMC1 board is told through its kind to act as a
    // multicart switched by reset, which is why this call takes a third argument.
    case 374: {
      Mmc1Kind kind;
      kind.type = Mmc1Kind::ResetMulticart;
      return build_board<Mmc1>(std::move(cart), ticks, kind);
    }
    case 380: return build_board<Latch380>(std::move(cart), ticks);
    case 389: return build_board<Caltron389>(std::move(cart), ticks);
    case 396: return build_board<Yy850437c>(std::move(cart), ticks);
    case 400: return build_board<RetroUsb400>(std::move(cart), ticks);
    case 409: return build_board<Board409>(std::move(cart), ticks);
    case 471: return build_board<ImpactSoft471>(std::move(cart), ticks);
    case 493: return build_board<Maxivision493>(std::move(cart), ticks);
    case 519: return build_board<Latch519>(std::move(cart), ticks);
    case 541: return build_board<Board541>(std::move(cart), ticks);
    default: return cart;
  }
}

}  // namespace tessaron::multicart
