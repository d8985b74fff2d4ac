/*
 * Checks which board connector::make_board builds for a mapper number, and what the factories in
 * connector::chain() do with numbers that are not theirs. One test pins the order of the chain,
 * one proves that the own arms and the chain share no number, one sweeps the numbers 0 to 4095,
 * and one covers the choice inside mapper 34. The sweep takes its expected board types from
 * kOwnArms, its expected record contents from recorded_mapper and its expected error text from
 * not_implemented, so a change to the factory usually needs the matching table or count changed
 * here.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <typeindex>

#include "board_kit.hpp"
#include "cartridge/connector.hpp"
#include "cartridge/discrete.hpp"
#include "cartridge/flash.hpp"
#include "cartridge/mmc1.hpp"
#include "cartridge/mmc3.hpp"

using namespace tessaron;

namespace {

// The board type each own arm builds; empty where the board family is built
// elsewhere (MMC1, MMC3): such an arm gives a board holding the record, or,
// while the family is not built yet, the not-implemented message.
struct OwnArm {
  std::uint16_t mapper;
  std::optional<std::type_index> type;
};

// Each row holds for the small record that record_for makes, not for every image of that mapper:
// 34 is listed as BnRom, yet it gives Nina001 once the record has 16384 bytes of CHR. The number
// of rows has to match connector::kOwnMappers.
const OwnArm kOwnArms[] = {
    {0, typeid(Nrom)},          {1, typeid(Mmc1)},
    {2, typeid(UxRom)},         {3, typeid(CnRom)},
    {4, typeid(Mmc3Board)},     {7, typeid(AxRom)},
    {13, typeid(CpRom)},        {30, typeid(UnRom512)},
    {34, typeid(BnRom)},        {37, typeid(Mmc3Multicart)},
    {47, typeid(Mmc3Multicart)}, {66, typeid(GxRom)},
    {87, typeid(Board87)},      {94, typeid(Un1Rom)},
    {105, typeid(Mmc1)},        {115, typeid(Kasheng)},
    {118, typeid(TxSrom)},      {119, typeid(TqRom)},
    {155, typeid(Mmc1)},        {170, typeid(Fujiya170)},
    {180, typeid(UnRom180)},    {185, typeid(CnRomProtected)},
    {224, typeid(Aa6023)},      {268, typeid(Aa6023)},
    {470, typeid(AxRom)},       {517, typeid(UxRom)},
    {555, typeid(Event2)},
};

// Boards built on a chip core of another mapper keep the rewritten mapper
// in their record (the VRC2/VRC4 bootlegs take the wiring of 23 or 25).
std::uint16_t recorded_mapper(unsigned m) {
  switch (m) {
    case 183:
    case 222:
    case 266:
    case 272:
    case 308:
    case 529:
    case 530:
    case 544:
    case 252:
    case 253:
      return 23;
    case 298:
      return 25;
    case 258:
      return 215;
    // Any mapper without a case is expected to keep its own number, so a chained factory that
    // rewrites the number in the record needs a case above.
    default:
      return static_cast<std::uint16_t>(m);
  }
}

// Compared with the whole error string, so a change of wording in the factory has to be repeated
// here.
std::string not_implemented(unsigned m) { return "mapper " + std::to_string(m) + " is not implemented yet"; }

Cartridge record_for(std::uint16_t mapper) {
  Cartridge c = kit::filled(8192, 1024);
  c.info.mapper = mapper;
  return c;
}

}  // namespace

TEST(FactoryChain, FactoriesInChainOrder) {
  const std::vector<std::string_view> expected = {
      "bandai",    "chinese",  "conversions", "cony",        "homebrew", "irem",   "jaleco",
      "jycompany", "kaiser",   "konami",      "mmc2",        "mmc3_clones", "mmc5", "multiasic",
      "multicart", "namco",    "nanjing",     "pic16c54",    "sachen",   "sunsoft", "taito",
      "rambo1",    "protected_latch", "unlicensed", "vrc5", "waixing"};
  std::vector<std::string_view> names;
  // The vectors are compared element by element, so a factory that is added, dropped or moved
  // fails the test, not just a renamed one.
  for (const auto& link : connector::chain()) names.push_back(link.name);
  EXPECT_EQ(names, expected);
}

TEST(FactoryChain, NoMapperIsClaimedTwice) {
  std::map<unsigned, std::string> owner;
  // emplace leaves an existing entry alone and returns false in second, so a repeated number fails
  // here and the map still names its first owner for the message below.
  for (std::uint16_t m : connector::kOwnMappers) EXPECT_TRUE(owner.emplace(m, "own arms").second) << m;
  for (const auto& link : connector::chain())
    for (std::uint16_t m : link.mappers)
      EXPECT_TRUE(owner.emplace(m, std::string(link.name)).second)
          << "mapper " << m << " claimed by " << link.name << " and " << owner[m];
  // Counts distinct mapper numbers over the own arms and the whole chain; supporting a new mapper
  // raises it.
  EXPECT_EQ(owner.size(), 294u);
  EXPECT_EQ(std::size(kOwnArms), connector::kOwnMappers.size());
}

TEST(FactoryChain, EveryMapperNumber) {
  std::map<unsigned, const OwnArm*> own;
  for (const OwnArm& a : kOwnArms) own[a.mapper] = &a;
  // Holds addresses of chain elements, which are compared with &link further down. That works
  // because each call to chain() is expected to give the same elements.
  std::map<unsigned, const connector::ChainLink*> chained;
  for (const auto& link : connector::chain())
    for (std::uint16_t m : link.mappers) chained[m] = &link;

  // NES 2.0 mapper numbers have 12 bits, so this covers the full range, including numbers nobody
  // claims.
  for (unsigned m = 0; m < 4096; ++m) {
    auto r = connector::make_board(record_for(static_cast<std::uint16_t>(m)), 12);
    if (auto it = own.find(m); it != own.end()) {
      if (it->second->type) {
        ASSERT_TRUE(r.ok()) << m << ": " << r.error();
        Board& b = **r;
        // typeid on the reference gives the exact dynamic type, so a row in kOwnArms that named a
        // base class would fail.
        EXPECT_EQ(std::type_index(typeid(b)), *it->second->type) << m;
        ASSERT_NE(b.banked(), nullptr);
        EXPECT_EQ(b.banked()->cartridge.info.mapper, m);
      } else if (r.ok()) {
        EXPECT_EQ((*r)->banked()->cartridge.info.mapper, m);
      } else {
        EXPECT_EQ(r.error(), not_implemented(m));
      }
    } else if (auto c = chained.find(m); c != chained.end()) {
      // The factory the mapper belongs to builds the board, or (while its
      // family is not built yet) hands it on so the chain ends in the
      // message; every other factory hands the record back unchanged.
      if (r.ok()) {
        ASSERT_NE((*r)->banked(), nullptr) << m;
        EXPECT_EQ((*r)->banked()->cartridge.info.mapper, recorded_mapper(m));
      } else {
        EXPECT_EQ(r.error(), not_implemented(m));
      }
      for (const auto& link : connector::chain()) {
        // True for the owning link and false for the others, so this also catches a number listed
        // under two factories.
        EXPECT_EQ(claims(link.mappers, static_cast<std::uint16_t>(m)), &link == c->second) << m << " " << link.name;
        // The owner may turn the record into a board, so only the other factories are held to
        // returning it.
        if (&link == c->second) continue;
        Cartridge rec = record_for(static_cast<std::uint16_t>(m));
        // The factory gets a clone, which leaves rec intact for the comparison after the call.
        FactoryResult back = link.make(static_cast<std::uint16_t>(m), rec.clone(), 12);
        // Has to stop the test on failure, since std::get below throws when the result holds
        // something else.
        ASSERT_TRUE(std::holds_alternative<Cartridge>(back)) << m << " " << link.name;
        EXPECT_EQ(std::get<Cartridge>(back), rec);
      }
    } else {
      ASSERT_FALSE(r.ok()) << m;
      EXPECT_EQ(r.error(), not_implemented(m));
    }
  }
}

TEST(FactoryChain, Mapper34ChoosesBetweenBnromAndNina001) {
  struct Case {
    std::uint8_t sub;
    std::uint64_t chr;
    bool bnrom;
  };
  // Submapper 0 is decided by CHR size: 0 and 8192 bytes give BnRom, 16384 gives Nina001. The
  // other submappers override the size: 1 gives Nina001 with only 8192 bytes, and 2 gives BnRom
  // even with 16384.
  const Case cases[] = {{0, 8192, true},  {0, 0, true},    {0, 16384, false},
                        {1, 8192, false}, {2, 16384, true}, {3, 65536, false}};
  for (const Case& c : cases) {
    Cartridge rec = kit::filled(32768, c.chr);
    rec.info.mapper = 34;
    rec.info.submapper = c.sub;
    auto r = connector::make_board(std::move(rec), 12);
    ASSERT_TRUE(r.ok());
    Board& b = **r;
    // The pointer casts give null on a mismatch, and the two checks together require exactly one
    // of the types. The submapper is printed as int because a uint8_t would stream as a character.
    EXPECT_EQ(dynamic_cast<BnRom*>(&b) != nullptr, c.bnrom) << int(c.sub) << " " << c.chr;
    EXPECT_EQ(dynamic_cast<Nina001*>(&b) != nullptr, !c.bnrom);
  }
}
