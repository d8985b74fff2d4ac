/*
 * Builds the board object for a cartridge from its mapper number. make_board first tries a switch
 * of directly known mappers, then offers the cartridge to the factories in kChain, one after
 * another. A factory either returns a board or hands the cartridge back for the next one. If none
 * accepts it, the caller gets an error naming the mapper.
 */
#include "cartridge/connector.hpp"

#include "cartridge/bandai.hpp"
#include "cartridge/banked.hpp"
#include "cartridge/chinese.hpp"
#include "cartridge/conversions.hpp"
#include "cartridge/cony.hpp"
#include "cartridge/discrete.hpp"
#include "cartridge/flash.hpp"
#include "cartridge/homebrew.hpp"
#include "cartridge/irem.hpp"
#include "cartridge/jaleco.hpp"
#include "cartridge/jycompany.hpp"
#include "cartridge/kaiser.hpp"
#include "cartridge/konami.hpp"
#include "cartridge/mmc1.hpp"
#include "cartridge/mmc2.hpp"
#include "cartridge/mmc3.hpp"
#include "cartridge/mmc3_clones.hpp"
#include "cartridge/mmc5.hpp"
#include "cartridge/multiasic.hpp"
#include "cartridge/multicart.hpp"
#include "cartridge/namco.hpp"
#include "cartridge/nanjing.hpp"
#include "cartridge/pic16c54.hpp"
#include "cartridge/protected_latch.hpp"
#include "cartridge/rambo1.hpp"
#include "cartridge/sachen.hpp"
#include "cartridge/sunsoft.hpp"
#include "cartridge/taito.hpp"
#include "cartridge/unlicensed.hpp"
#include "cartridge/vrc5.hpp"
#include "cartridge/waixing.hpp"

namespace tessaron::connector {

namespace {

// Table order is the order of asking, and the first factory to return a board wins. make_board
// uses only the factory of an entry, not its mapper list, so a number added to a list alone does
// not make that mapper buildable here.
const ChainLink kChain[] = {
    {"bandai", bandai::kMappers, bandai::make_board},
    {"chinese", chinese::kMappers, chinese::make_board},
    {"conversions", conversions::kMappers, conversions::make_board},
    {"cony", cony::kMappers, cony::make_board},
    {"homebrew", homebrew::kMappers, homebrew::make_board},
    {"irem", irem::kMappers, irem::make_board},
    {"jaleco", jaleco::kMappers, jaleco::make_board},
    {"jycompany", jycompany::kMappers, jycompany::make_board},
    {"kaiser", kaiser::kMappers, kaiser::make_board},
    {"konami", konami::kMappers, konami::make_board},
    {"mmc2", mmc2::kMappers, mmc2::make_board},
    {"mmc3_clones", mmc3_clones::kMappers, mmc3_clones::make_board},
    {"mmc5", mmc5::kMappers, mmc5::make_board},
    {"multiasic", multiasic::kMappers, multiasic::make_board},
    {"multicart", multicart::kMappers, multicart::make_board},
    {"namco", namco::kMappers, namco::make_board},
    {"nanjing", nanjing::kMappers, nanjing::make_board},
    {"pic16c54", pic16c54::kMappers, pic16c54::make_board},
    {"sachen", sachen::kMappers, sachen::make_board},
    {"sunsoft", sunsoft::kMappers, sunsoft::make_board},
    {"taito", taito::kMappers, taito::make_board},
    {"rambo1", Rambo1::kMappers, Rambo1::make_board},
    {"protected_latch", ProtectedLatch::kMappers, ProtectedLatch::make_board},
    {"unlicensed", unlicensed::kMappers, unlicensed::make_board},
    {"vrc5", vrc5::kMappers, vrc5::make_board},
    {"waixing", waixing::kMappers, waixing::make_board},
};

}  // namespace

// The span refers to a table of static lifetime, so callers may keep it.
std::span<const ChainLink> chain() { return kChain; }

Error not_implemented(std::uint16_t mapper) {
  return Error{"mapper " + std::to_string(mapper) + " is not implemented yet"};
}

Result<BoardPtr> make_board(Cartridge cart, std::uint64_t ticks) {
  // Copied out now because the cartridge is moved away below, while the number is needed for every
  // factory call and for the final error.
  const std::uint16_t mapper = cart.info.mapper;
  const std::uint8_t sub = cart.info.submapper;
  // These cases return before the chain is reached, so a mapper handled here never gets to a chain
  // factory, even when building it fails.
  switch (mapper) {
    case 0:
      return build_board<Nrom>(std::move(cart), ticks);
    case 1:
    case 105:
    case 155:
      return mmc1::make_board(std::move(cart), ticks);
    case 2:
    case 517:
      return build_board<UxRom>(std::move(cart), ticks);
    case 3:
      return build_board<CnRom>(std::move(cart), ticks);
    case 4:
      return mmc3::make_board(std::move(cart), ticks);
    case 7:
    case 470:
      return build_board<AxRom>(std::move(cart), ticks);
    case 13:
      return build_board<CpRom>(std::move(cart), ticks);
    case 30:
      return build_board<UnRom512>(std::move(cart), ticks);
    case 34:
      // BNROM carries at most 8 KiB of CHR; NINA-001 switches 4 KiB CHR banks.
      if (sub == 2 || (sub != 1 && cart.chr.size() <= 8192)) return build_board<BnRom>(std::move(cart), ticks);
      // An explicit submapper 1 ends up here whatever its CHR size. With submapper 0 the size
      // decides: 8 KiB builds BnRom above, 32 KiB builds Nina001.
      return build_board<Nina001>(std::move(cart), ticks);
    case 37:
    case 47:
    case 115:
    case 118:
    case 119:
    case 224:
    case 268:
    case 555:
      return mmc3::make_family_board(std::move(cart), ticks);
    case 66:
      return build_board<GxRom>(std::move(cart), ticks);
    case 87:
      return build_board<Board87>(std::move(cart), ticks);
    case 94:
      return build_board<Un1Rom>(std::move(cart), ticks);
    case 170:
      return build_board<Fujiya170>(std::move(cart), ticks);
    case 180:
      return build_board<UnRom180>(std::move(cart), ticks);
    case 185:
      return build_board<CnRomProtected>(std::move(cart), ticks);
    default:
      break;
  }
  // A factory hands back what it cannot build without saying why; the
  // records a factory refuses outright are told apart here.
  if (Status s = konami::refusal(cart.info); !s) return Error{s.error()};
  for (const ChainLink& link : kChain) {
    // The factory takes the cartridge by move, so from here until it is handed back `cart` must
    // not be read.
    FactoryResult r = link.make(mapper, std::move(cart), ticks);
    // get_if yields null when the result holds something other than a board, which is the sign to
    // go on.
    if (BoardPtr* board = std::get_if<BoardPtr>(&r)) return std::move(*board);
    // Without taking the cartridge back, the next factory would be given a moved-from one.
    cart = std::get<Cartridge>(std::move(r));
  }
  // Reached only when the whole chain has declined; the cartridge is dropped with the call.
  return not_implemented(mapper);
}

}  // namespace tessaron::connector
