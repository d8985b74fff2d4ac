// Reading the database text: comments, games, attributes, numbers, and the
// three lookup keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "cartridge/database.hpp"
#include "db_fixture.hpp"

using namespace tessaron;
using dbfix::game;

namespace {

// Checks the database reader from the bottom up: attributes of a single tag, number conversion,
// whole games, then lookup of a cartridge by digest. Parsing fills two maps, whole_rom keyed by
// one digest and pairs keyed by a PRG and a CHR digest, and lookup consults them for an image
// whose digests are computed here from generated bytes. A game needs both a pcb and a console
// element to be recorded, so kPcb supplies them where a case is about something else.
const std::string kPcb = "<pcb mapper=\"1\"/><console type=\"0\" region=\"0\"/>";

// The mappers of the whole-ROM entries, keyed by digest.
std::map<std::string, int> rom_mappers(const GameDatabase& db) {
  // The ordered map lets a test compare all entries at once, whatever order whole_rom iterates in.
  std::map<std::string, int> out;
  for (const auto& [k, v] : db.whole_rom) out[k] = v.mapper;
  return out;
}

}  // namespace

TEST(XmlAttributes, ReadsTheFirstStartTagOfTheElement) {
  struct Case {
    const char* game;
    const char* element;
    // nullopt means the tag is absent or malformed, while an empty map means it was found without
    // attributes. The parser relies on the difference when it decides whether to skip a game.
    std::optional<XmlAttributes> want;
  };
  // A name runs up to the next =" and its value up to the following quote. In x= "1" y="2" the
  // first =" comes after y, so everything before it becomes one name with the value 2. The tag is
  // cut at the first > before quotes are looked at, which is why mirroring="a>b" leaves a value
  // without an end and the whole tag is rejected.
  const Case cases[] = {
      {"<pcb mapper=\"4\" submapper=\"1\"/>", "pcb", XmlAttributes{{"mapper", "4"}, {"submapper", "1"}}},
      {"<pcb mapper=\"4\">", "pcb", XmlAttributes{{"mapper", "4"}}},
      // Names are trimmed of white space, including line breaks.
      {"<pcb \n\t mapper=\"3\"\n  battery=\"1\" />", "pcb", XmlAttributes{{"mapper", "3"}, {"battery", "1"}}},
      // The name must follow "<" and be followed by one space.
      {"<pcbx mapper=\"1\"/>", "pcb", std::nullopt},
      {"<pcb>", "pcb", std::nullopt},
      {"<pcb\tmapper=\"1\"/>", "pcb", std::nullopt},
      {"<prgrom sha1=\"AB\"/>", "rom", std::nullopt},
      {"<prgrom sha1=\"AB\"/><rom sha1=\"CD\"/>", "rom", XmlAttributes{{"sha1", "CD"}}},
      // Only the first tag counts.
      {"<pcb mapper=\"1\"/><pcb mapper=\"2\"/>", "pcb", XmlAttributes{{"mapper", "1"}}},
      // A tag without ">" is absent; so is one whose value lacks its closing
      // quote inside the tag (a ">" inside a value ends the tag early).
      {"<pcb mapper=\"1\"", "pcb", std::nullopt},
      {"<pcb mapper=\"1 /><console type=\"0\"/>", "pcb", std::nullopt},
      {"<pcb mirroring=\"a>b\"/>", "pcb", std::nullopt},
      // A later duplicate wins; entities stay as written; "=" without a
      // quote is part of the next name.
      {"<pcb a=\"1\" a=\"2\"/>", "pcb", XmlAttributes{{"a", "2"}}},
      {"<pcb name=\"a&amp;b\"/>", "pcb", XmlAttributes{{"name", "a&amp;b"}}},
      {"<pcb x= \"1\" y=\"2\"/>", "pcb", XmlAttributes{{"x= \"1\" y", "2"}}},
      {"<pcb />", "pcb", XmlAttributes{}},
      {"<pcb empty=\"\"/>", "pcb", XmlAttributes{{"empty", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_attributes(c.game, c.element), c.want) << c.game;
}

TEST(XmlNumbers, PlusDigitsOnlyAndInRangeElseZero) {
  struct Case {
    const char* text;  // nullptr: the attribute is missing
    // Expected results for the same text read at three widths. A value too large for its width
    // gives 0 and is neither wrapped nor clamped: 256 is 0 in 8 bits but 256 in 16.
    std::uint64_t u8, u16, u64;
  };
  const Case cases[] = {
      {"5", 5, 5, 5},
      {"+5", 5, 5, 5},
      {"007", 7, 7, 7},
      {nullptr, 0, 0, 0},
      {"", 0, 0, 0},
      {"+", 0, 0, 0},
      {"-", 0, 0, 0},
      {"-5", 0, 0, 0},
      {"++5", 0, 0, 0},
      {"5a", 0, 0, 0},
      {" 5", 0, 0, 0},
      {"0x10", 0, 0, 0},
      {"255", 255, 255, 255},
      {"256", 0, 256, 256},
      {"65535", 0, 65535, 65535},
      {"65536", 0, 0, 65536},
      {"18446744073709551615", 0, 0, UINT64_MAX},
      {"18446744073709551616", 0, 0, 0},
      {"99999999999999999999", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string shown = c.text ? c.text : "(missing)";
    // The same text goes through three routes: a ready-made attribute map, a size element and a
    // complete game. For the missing case this leaves <prgram/>, which has no space after its name
    // and so counts as an absent element.
    const std::string attr = c.text ? std::string(" v=\"") + c.text + "\" size=\"" + c.text + "\"" : "";
    const std::string mapper = c.text ? std::string(" mapper=\"") + c.text + "\"" : "";
    XmlAttributes attrs;
    // A missing attribute is a key that is not in the map, which is a different input from a key
    // with an empty value.
    if (c.text) attrs["v"] = c.text;
    EXPECT_EQ(xml_attribute_u8(attrs, "v"), c.u8) << shown;
    EXPECT_EQ(xml_size_attribute("<prgram" + attr + "/>", "prgram"), c.u64) << shown;
    // The mapper number is 16 bits wide.
    const GameDatabase db = GameDatabase::parse(game("<pcb" + mapper + " /><console /><rom sha1=\"K\"/>"));
    // A bad mapper number must not drop the game, it just reads as 0. Stopping here also keeps
    // at() below from throwing.
    ASSERT_EQ(db.whole_rom.count("K"), 1u) << shown;
    EXPECT_EQ(db.whole_rom.at("K").mapper, c.u16) << shown;
  }
  // A size element that is missing, or has no size, reads as 0.
  EXPECT_EQ(xml_size_attribute("<chrram size=\"8192\"/>", "prgram"), 0u);
  // Here the element itself is not recognised, for want of a space after the name. In the next
  // check it is recognised but has no size; both end in 0.
  EXPECT_EQ(xml_size_attribute("<prgram/>", "prgram"), 0u);
  EXPECT_EQ(xml_size_attribute("<prgram sz=\"1\"/>", "prgram"), 0u);
}

TEST(GameDatabaseParse, TakesEveryFieldFromTheGame) {
  // The numeric fields that are checked have distinct values within their group, such as the four
  // memory sizes, so a mix-up of two elements shows. The plus signs on prgnvram and expansion
  // confirm that these fields use the same number rules as the rest.
  const std::string text = dbfix::database(game(R"(
    <prgrom size="32768" crc32="00000000" sha1="PRG"/>
    <chrrom size="8192" sha1="CHR"/>
    <rom size="40960" crc32="00000000" sha1="WHOLE"/>
    <prgram size="8192"/>
    <prgnvram size="+2048"/>
    <chrram size="4096"/>
    <chrnvram size="1024"/>
    <pcb mapper="4" submapper="1" mirroring="V" battery="1"/>
    <console type="1" region="3"/>
    <expansion type="+9"/>)"));
  const GameDatabase db = GameDatabase::parse(text);
  CartridgeInfo want;
  want.mapper = 4;
  want.submapper = 1;
  want.mirroring = 'V';
  want.battery = true;
  want.prg_ram = 8192;
  want.prg_nvram = 2048;
  want.chr_ram = 4096;
  want.chr_nvram = 1024;
  want.timing = 3;
  want.console = 1;
  want.expansion = 9;
  // One game yields an entry in both maps, with equal contents. The digest WHOLE must come from
  // the rom element even though prgrom and chrrom stand before it.
  ASSERT_EQ(db.whole_rom.size(), 1u);
  ASSERT_EQ(db.pairs.size(), 1u);
  EXPECT_EQ(db.whole_rom.at("WHOLE"), want);
  EXPECT_EQ(db.pairs.at({"PRG", "CHR"}), want);
}

TEST(GameDatabaseParse, DefaultsForMissingOrOddValues) {
  struct Case {
    const char* pcb;
    const char* console;
    const char* extra;
    CartridgeInfo want;
  };
  // Fields not set here keep the defaults of CartridgeInfo, and the comparison covers them too, so
  // a case also fails if the parser fills in something it was not given.
  auto info = [](std::uint16_t mapper, char mirroring, bool battery, std::uint8_t expansion = 0) {
    CartridgeInfo i;
    i.mapper = mapper;
    i.mirroring = mirroring;
    i.battery = battery;
    i.expansion = expansion;
    return i;
  };
  // Mirroring keeps the first character of the value, so "Vertical" gives V, and falls back to H
  // when the value is missing or empty. Battery is true for exactly "1": it is compared as text,
  // so "01" and "true" both give false.
  const Case cases[] = {
      {"<pcb />", "<console />", "", info(0, 'H', false)},
      {"<pcb mapper=\"2\" mirroring=\"\"/>", "<console />", "", info(2, 'H', false)},
      {"<pcb mirroring=\"4\" battery=\"true\"/>", "<console />", "", info(0, '4', false)},
      {"<pcb mirroring=\"Vertical\" battery=\"01\"/>", "<console />", "", info(0, 'V', false)},
      {"<pcb mirroring=\"1\" battery=\"1\"/>", "<console />", "", info(0, '1', true)},
      // A letter outside ASCII does not fit the one-byte field.
      {"<pcb mirroring=\"\xC3\x9C\"/>", "<console />", "", info(0, '?', false)},
      // An expansion element without a type, or with a bad one, reads as 0.
      {"<pcb />", "<console />", "<expansion />", info(0, 'H', false)},
      {"<pcb />", "<console />", "<expansion type=\"300\"/>", info(0, 'H', false)},
      {"<pcb />", "<console />", "<expansion type=\"15\"/>", info(0, 'H', false, 15)},
  };
  for (const Case& c : cases) {
    const GameDatabase db =
        GameDatabase::parse(game(std::string(c.pcb) + c.console + c.extra + "<rom sha1=\"K\"/>"));
    ASSERT_EQ(db.whole_rom.count("K"), 1u) << c.pcb;
    EXPECT_EQ(db.whole_rom.at("K"), c.want) << c.pcb << c.extra;
  }
}

TEST(GameDatabaseParse, CommentsAndGameBoundaries) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> keys;
  };
  auto g = [](const char* key) { return game(kPcb + "<rom sha1=\"" + key + "\"/>"); };
  // Comments are removed before games are looked for, so a removed comment can join two halves of
  // a tag. The closing mark is searched from the start of the opening one and may share its
  // dashes, which makes <!--> complete. A rom tag without sha1 is still present and is stored
  // under the empty text, whereas one with a broken quote counts as absent and stores nothing.
  const Case cases[] = {
      {"plain", g("A") + g("B"), {"A", "B"}},
      {"game inside a comment", "<!-- " + g("A") + " -->" + g("B"), {"B"}},
      {"<!--> is a whole comment", "<!-->" + g("A"), {"A"}},
      {"close searched from the open", "<!---->" + g("A"), {"A"}},
      {"text after a close is kept", "<!-- x --> -->" + g("A"), {"A"}},
      {"comment inside a game", game("<!-- <pcb mapper=\"9\"/> -->" + kPcb + "<rom sha1=\"A\"/>"), {"A"}},
      {"comment joins the pieces", "<ga<!-- x -->me>" + kPcb + "<rom sha1=\"A\"/></game>", {"A"}},
      {"unterminated comment drops the rest", g("A") + "<!-- " + g("B") + g("C"), {"A"}},
      {"start tag with attributes is no game", "<game name=\"x\">" + kPcb + "<rom sha1=\"A\"/></game>" + g("B"),
       {"B"}},
      {"unterminated game ends the scan", g("A") + "<game>" + kPcb + "<rom sha1=\"B\"/>", {"A"}},
      {"no console: skipped", game("<pcb mapper=\"1\"/><rom sha1=\"A\"/>") + g("B"), {"B"}},
      {"no pcb: skipped", game("<console type=\"0\"/><rom sha1=\"A\"/>") + g("B"), {"B"}},
      {"bad quote in pcb: skipped", game("<pcb mapper=\"1/><console /><rom sha1=\"A\"/>") + g("B"), {"B"}},
      {"rom without sha1 keys the empty text", game(kPcb + "<rom size=\"1\"/>"), {""}},
      {"bad quote in rom: no entry", game(kPcb + "<rom sha1=\"A/>"), {}},
  };
  for (const Case& c : cases) {
    const GameDatabase db = GameDatabase::parse(c.text);
    std::vector<std::string> keys;
    for (const auto& [k, v] : db.whole_rom) keys.push_back(k);
    // Sorted so that the expected lists do not depend on the map's iteration order.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(GameDatabaseParse, FirstDuplicateWins) {
  // A null digest leaves out the whole element, not just its sha1 attribute.
  auto g = [](int mapper, const char* rom, const char* prg, const char* chr) {
    std::string s = "<pcb mapper=\"" + std::to_string(mapper) + "\"/><console />";
    if (rom) s += "<rom sha1=\"" + std::string(rom) + "\"/>";
    if (prg) s += "<prgrom sha1=\"" + std::string(prg) + "\"/>";
    if (chr) s += "<chrrom sha1=\"" + std::string(chr) + "\"/>";
    return game(s);
  };
  // The two maps settle duplicates separately. Game 2 adds nothing, as R and the pair P, C are
  // taken by game 1. Game 3 is stored under R2 although its pair loses to game 1. Game 5 claims P
  // with an empty second digest, so game 6 is dropped. Game 7 has no prgrom and therefore makes no
  // pair.
  const GameDatabase db = GameDatabase::parse(g(1, "R", "P", "C") + g(2, "R", "P", "C") + g(3, "R2", "P", "C") +
                                              g(4, nullptr, "P", "C2") + g(5, nullptr, "P", nullptr) +
                                              g(6, nullptr, "P", nullptr) + g(7, "R3", nullptr, nullptr));
  EXPECT_EQ(rom_mappers(db), (std::map<std::string, int>{{"R", 1}, {"R2", 3}, {"R3", 7}}));
  ASSERT_EQ(db.pairs.size(), 3u);
  EXPECT_EQ(db.pairs.at({"P", "C"}).mapper, 1);
  EXPECT_EQ(db.pairs.at({"P", "C2"}).mapper, 4);
  // No chrrom element: the pair's second digest is empty.
  EXPECT_EQ(db.pairs.at({"P", ""}).mapper, 5);

  // A chrrom without sha1 also gives the empty text.
  const GameDatabase db2 = GameDatabase::parse(game(kPcb + "<prgrom sha1=\"P\"/><chrrom size=\"8192\"/>"));
  EXPECT_EQ(db2.pairs.count({"P", ""}), 1u);
  // Without a rom element there is no whole-ROM entry, not even one under the empty text.
  EXPECT_TRUE(db2.whole_rom.empty());
}

TEST(GameDatabaseLookup, ThreeKeysInOrder) {
  // The 16 extra bytes make the digest of the full image differ from that of PRG and CHR alone, so
  // the first two keys can be told apart.
  const Bytes prg = dbfix::pattern(32768, 1), chr = dbfix::pattern(8192, 2), misc = dbfix::pattern(16, 3);
  const std::string whole = dbfix::digest(prg, chr, misc), prg_chr = dbfix::digest(prg, chr);
  const std::string by_whole = dbfix::rom_game(whole, 1);
  const std::string by_prg_chr = dbfix::rom_game(prg_chr, 2);
  const std::string by_pair = game("<pcb mapper=\"3\"/><console /><prgrom sha1=\"" + dbfix::digest(prg) +
                                   "\"/><chrrom sha1=\"" + dbfix::digest(chr) + "\"/>");
  struct Case {
    std::string text;
    std::optional<int> mapper;
  };
  // The texts list the weakest key first. If position in the file decided, the first case would
  // give 3, but the order of the keys must win and give 1.
  const Case cases[] = {
      {by_pair + by_prg_chr + by_whole, 1},
      {by_pair + by_prg_chr, 2},
      {by_pair, 3},
      {"", std::nullopt},
  };
  const Cartridge c = dbfix::cart(prg, chr, misc);
  for (const Case& k : cases) {
    const std::optional<CartridgeInfo> found = GameDatabase::parse(k.text).lookup(c);
    EXPECT_EQ(found ? std::optional<int>(found->mapper) : std::nullopt, k.mapper);
  }

  // Without extra bytes the first two keys are the same digest.
  EXPECT_EQ(GameDatabase::parse(by_prg_chr).lookup(dbfix::cart(prg, chr))->mapper, 2);
  // Digests are compared as written: lowercase never matches.
  std::string lower = prg_chr;
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  EXPECT_FALSE(GameDatabase::parse(dbfix::rom_game(lower, 2)).lookup(dbfix::cart(prg, chr)));
}

TEST(GameDatabaseLookup, ChrRamCartridgeUsesTheEmptyChrDigest) {
  const Bytes prg = dbfix::pattern(16384, 9);
  // With no chrrom element the pair is stored with an empty second digest. Lookup has to use that
  // same empty text for an image without CHR, and not the SHA-1 of zero bytes, or such games would
  // never be found by pair.
  const std::string prg_only = "<pcb mapper=\"2\"/><console /><prgrom sha1=\"" + dbfix::digest(prg) + "\"/>";
  const Cartridge c = dbfix::cart(prg, {});
  EXPECT_EQ(GameDatabase::parse(game(prg_only)).lookup(c)->mapper, 2);
  // A pair that names a CHR digest does not match an image without CHR ROM.
  EXPECT_FALSE(GameDatabase::parse(game(prg_only + "<chrrom sha1=\"" + dbfix::digest({}) + "\"/>")).lookup(c));
  // The whole-ROM digest of a CHR-RAM image is that of its PRG.
  EXPECT_EQ(GameDatabase::parse(dbfix::rom_game(dbfix::digest(prg), 7)).lookup(c)->mapper, 7);
}
