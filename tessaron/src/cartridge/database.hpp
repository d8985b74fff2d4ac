#pragma once
// The NES 2.0 game database: corrected header information for known images,
// found by the digest of their ROM contents. The file is an XML list of
// games read with a plain text scan, directly or out of a 7-Zip archive
// through the outside archive tool. A missing or unusable file gives an
// empty database; nothing here ever fails.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "cartridge/cartridge.hpp"

namespace tessaron {

// The attributes of one start tag: name to value text, no entity decoded.
using XmlAttributes = std::map<std::string, std::string, std::less<>>;

// The attributes of the first start tag "<element " in a game's text, or
// none when there is no such tag, it has no closing ">", or a value lacks
// its closing quote.
std::optional<XmlAttributes> xml_attributes(std::string_view game, std::string_view element);
// An attribute as an 8-bit number; missing or unparsable reads as 0.
std::uint8_t xml_attribute_u8(const XmlAttributes& attributes, std::string_view name);
// The `size` attribute of the first `element` tag as a byte count; 0 when the
// element, the attribute or a valid number is missing.
std::uint64_t xml_size_attribute(std::string_view game, std::string_view element);

// Where the database file is: KORVANE_NES20DB, else the archive under the
// reference directory (KORVANE_REFERENCE, else the one fixed at build time).
// A variable whose value is not valid UTF-8 counts as unset.
std::string nes20db_path();

// The largest database text read, directly or from the archive tool.
inline constexpr std::size_t kMaxDatabaseBytes = std::size_t{64} << 20;

struct GameDatabase {
  struct PairHash {
    std::size_t operator()(const std::pair<std::string, std::string>& key) const {
      const std::size_t a = std::hash<std::string>{}(key.first);
      return a ^ (std::hash<std::string>{}(key.second) + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    }
  };

  // Digest of the whole ROM (the `rom` element's sha1) to its record.
  std::unordered_map<std::string, CartridgeInfo> whole_rom;
  // (PRG digest, CHR digest or "") to its record.
  std::unordered_map<std::pair<std::string, std::string>, CartridgeInfo, PairHash> pairs;

  // The database at nes20db_path().
  static GameDatabase load();
  // The database in the file at `path`: read directly when its extension is
  // "xml" in any letter case, else extracted by "7z", "7za" or "7zr" (the
  // first that succeeds).
  static GameDatabase load_from(const std::string& path);
  // The games of a database text; the first game with a given key wins.
  static GameDatabase parse(std::string_view text);

  // The record for a cartridge: by the digest of PRG + CHR + misc, then of
  // PRG + CHR, then by the pair of PRG and CHR digests.
  std::optional<CartridgeInfo> lookup(const Cartridge& cart) const;
};

namespace database {

// The process-wide database, loaded on first use (concurrent first users
// wait for the one loading it) and never replaced.
const GameDatabase& shared();

// The database's description of the cartridge, or none when the database is
// missing or has no entry for it.
std::optional<CartridgeInfo> lookup(const Cartridge& cart);

}  // namespace database

}  // namespace tessaron
