/*
 * Turns the text of an XML game list into two hash maps keyed by digest text, and answers
 * cartridge lookups from them. Loading takes a path, reads the file directly or has an archive
 * tool extract it, then strips comments and cuts the text into games whose start tags are found by
 * substring search. A game with both required tags becomes one record, filed by whole-ROM digest,
 * by PRG and CHR digest pair, or under both. Failures along the way come out as an empty database
 * or an absent record, not as an error. The shared instance is built on first use and only read
 * afterwards.
 */
#include "cartridge/database.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "cartridge/archive_tool.hpp"
#include "cartridge/sha1.hpp"

#ifndef KORVANE_REFERENCE_DIR
#define KORVANE_REFERENCE_DIR "/usr/share/korvane"
#endif

namespace tessaron {

namespace {

// --- UTF-8 -------------------------------------------------------------

// The length of the well-formed sequence starting at s[i] (1-4), or the
// number of bytes that form its longest valid beginning, negated (so -1 .. -3;
// -1 also for a byte that can start nothing). Follows the well-formedness
// table of the Unicode standard, so overlong forms and surrogates fail.
int utf8_sequence(std::string_view s, std::size_t i) {
  const auto b = static_cast<std::uint8_t>(s[i]);
  if (b < 0x80) return 1;
  int len = 0;
  // These bounds apply to the second byte, where some lead bytes narrow the usual range: E0 and F0
  // raise the lower end to shut out overlong forms, ED lowers the upper end to shut out
  // surrogates, and F4 lowers it to stay within U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 match no branch because they could only begin overlong forms.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    // At this point k bytes have been accepted, so -k is the length of the valid beginning. E2 82
    // 41 fails at k = 2 and gives -2, leaving 41 to be read again as a character of its own.
    if (i + k >= s.size()) return -k;
    const auto c = static_cast<std::uint8_t>(s[i + k]);
    if (c < lo || c > hi) return -k;
    // From the third byte on, the plain continuation range applies whatever the lead byte was.
    lo = 0x80;
    hi = 0xBF;
  }
  return len;
}

// Empty text counts as valid, since the loop never runs.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const int n = utf8_sequence(s, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

// The text with every ill-formed sequence (its longest valid beginning, or a
// single stray byte) replaced by U+FFFD.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  // This is a starting size, not a limit: one stray byte grows into the three bytes of U+FFFD.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const int n = utf8_sequence(s, i);
    if (n > 0) {
      out.append(s.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append("\xEF\xBF\xBD");
      // The result is never 0, so each pass moves forward. The byte that broke the sequence is not
      // skipped and starts the next one.
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

// An environment variable, or none when unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

// --- Scanning ----------------------------------------------------------

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, empty when there is nothing but spaces.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// An optional "+" and then decimal digits only, no larger than `max`; any
// other text gives 0.
std::uint64_t parse_number(std::string_view text, std::uint64_t max) {
  // Only one sign is dropped, so "++5" still meets a "+" in the loop and gives 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The limit is tested before multiplying, so the value cannot wrap. With max 255 and value 25,
    // digit 5 passes because (255 - 5) / 10 is 25, while digit 6 fails because (255 - 6) / 10 is
    // 24. This needs max to be at least 9, as it is for the limits used here.
    if (value > (max - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// The view points into the map or at `absent`, so it must not outlive either. An attribute that is
// present but empty yields empty text, not `absent`.
std::string_view attribute(const XmlAttributes& attributes, std::string_view name, std::string_view absent) {
  const auto it = attributes.find(name);
  return it == attributes.end() ? absent : std::string_view(it->second);
}

// A number above `max` becomes 0 instead of being cut down, so callers can narrow the result
// without losing bits.
std::uint64_t attribute_number(const XmlAttributes& attributes, std::string_view name, std::uint64_t max) {
  return parse_number(attribute(attributes, name, "0"), max);
}

// The text with its comments removed. A comment ends at the first "-->"
// found from its "<!--" on, so "<!-->" is already complete; an unterminated
// comment drops the rest.
std::string strip_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find("<!--", pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find("-->", open);
    if (close == std::string_view::npos) break;
    pos = close + 3;
  }
  return out;
}

// The database's description of one game, or none when it lacks `pcb` or
// `console`.
std::optional<CartridgeInfo> game_info(std::string_view game) {
  const std::optional<XmlAttributes> pcb = xml_attributes(game, "pcb");
  const std::optional<XmlAttributes> console = xml_attributes(game, "console");
  if (!pcb || !console) return std::nullopt;
  CartridgeInfo info;
  // A mapper number above 65535 is recorded as 0, the same as a missing one.
  info.mapper = static_cast<std::uint16_t>(attribute_number(*pcb, "mapper", 0xFFFF));
  info.submapper = xml_attribute_u8(*pcb, "submapper");
  const std::string_view mirroring = attribute(*pcb, "mirroring", "");
  if (!mirroring.empty()) {
    // The record holds one byte: a letter outside ASCII cannot be kept and
    // shows as '?', never as part of a longer character.
    const char first = mirroring.front();
    info.mirroring = static_cast<std::uint8_t>(first) < 0x80 ? first : '?';
  }
  // Only the exact text "1" sets the flag; "01" or "true" does not.
  info.battery = attribute(*pcb, "battery", "") == "1";
  info.prg_ram = xml_size_attribute(game, "prgram");
  info.prg_nvram = xml_size_attribute(game, "prgnvram");
  info.chr_ram = xml_size_attribute(game, "chrram");
  info.chr_nvram = xml_size_attribute(game, "chrnvram");
  info.timing = xml_attribute_u8(*console, "region");
  info.console = xml_attribute_u8(*console, "type");
  // Unlike `pcb` and `console`, this element is optional; without it the field keeps its default.
  if (const std::optional<XmlAttributes> expansion = xml_attributes(game, "expansion"))
    info.expansion = xml_attribute_u8(*expansion, "type");
  return info;
}

// A missing element and a missing attribute both give empty text. For `chrrom` that is the second
// half of the key under which lookup searches for a cartridge without CHR.
std::string sha1_attribute(const std::optional<XmlAttributes>& element) {
  return element ? std::string(attribute(*element, "sha1", "")) : std::string();
}

// The whole file as text, or none when it cannot be read, is not a regular
// file or is larger than the database may be.
std::optional<std::string> read_file(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the regular-file
  // test below then turns it down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  // Testing the open descriptor rather than the path means the file checked is the file read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string buffer;
    bool ok = true;
    char chunk[65536];
    while (true) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      // The sign is tested first, so the cast never sees a negative count. The size is tested
      // before appending, so the buffer stays within the limit, and a file of exactly that size is
      // accepted.
      if (n < 0 || buffer.size() + static_cast<std::size_t>(n) > kMaxDatabaseBytes) {
        ok = false;
        break;
      }
      if (n == 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    // An error partway discards what was already read, so a truncated list is never parsed.
    if (ok) text = std::move(buffer);
  }
  ::close(fd);
  return text;
}

bool has_xml_extension(const std::string& path) {
  // The extension includes its dot, hence the length of 4. A file named just ".xml" has no
  // extension under the filesystem library's rules and takes the archive route.
  const std::string ext = std::filesystem::path(path).extension().string();
  if (ext.size() != 4) return false;
  static constexpr char kXml[] = ".xml";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kXml[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<XmlAttributes> xml_attributes(std::string_view game, std::string_view element) {
  // The trailing space keeps a search for "rom" from stopping at a longer element name that begins
  // with it. A tag without attributes, such as "<rom>", is not matched either.
  std::string tag;
  tag.reserve(element.size() + 2);
  tag.push_back('<');
  tag.append(element);
  tag.push_back(' ');
  const std::size_t start = game.find(tag);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t body_start = start + tag.size();
  const std::size_t end = game.find('>', body_start);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view body = game.substr(body_start, end - body_start);

  XmlAttributes attributes;
  // Each pass takes the text between the last closing quote and the next =" as a name. In
  // `size="8192" sha1="AB"` the second name is cut as " sha1" and then trimmed. A "/" after the
  // last value is ignored, and a repeated name keeps its last value.
  std::size_t pos = 0;
  while (true) {
    const std::size_t eq = body.find("=\"", pos);
    if (eq == std::string_view::npos) break;
    const std::size_t value_start = eq + 2;
    const std::size_t close = body.find('"', value_start);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view name = trim(body.substr(pos, eq - pos));
    attributes.insert_or_assign(std::string(name), std::string(body.substr(value_start, close - value_start)));
    pos = close + 1;
  }
  return attributes;
}

std::uint8_t xml_attribute_u8(const XmlAttributes& attributes, std::string_view name) {
  return static_cast<std::uint8_t>(attribute_number(attributes, name, 0xFF));
}

std::uint64_t xml_size_attribute(std::string_view game, std::string_view element) {
  const std::optional<XmlAttributes> attributes = xml_attributes(game, element);
  if (!attributes) return 0;
  return attribute_number(*attributes, "size", std::numeric_limits<std::uint64_t>::max());
}

std::string nes20db_path() {
  // A variable that is set but empty is still returned; load_from then fails its stat and gives an
  // empty database.
  if (std::optional<std::string> path = env_text("KORVANE_NES20DB")) return *path;
  const std::string reference = env_text("KORVANE_REFERENCE").value_or(KORVANE_REFERENCE_DIR);
  return (std::filesystem::path(reference) / "reference/docs/nes20db-2026-09-26.7z").string();
}

GameDatabase GameDatabase::load() { return load_from(nes20db_path()); }

GameDatabase GameDatabase::load_from(const std::string& path) {
  struct stat st {};
  // Leaving here when there is no file avoids starting up to three tools in vain.
  if (::stat(path.c_str(), &st) != 0) return {};

  if (has_xml_extension(path)) {
    const std::optional<std::string> text = read_file(path);
    // Text read directly must be valid UTF-8 as a whole, whereas text from the archive tool is
    // repaired below.
    if (!text || !valid_utf8(*text)) return {};
    return parse(*text);
  }

  // The tool would read a path starting with "-" as a switch.
  const std::string member_path = !path.empty() && path.front() == '-' ? "./" + path : path;
  for (const char* tool : {"7z", "7za", "7zr"}) {
    // The "-so" switch sends the extracted member to standard output. If a tool gives no result
    // the next is tried; the first that delivers ends the search, even if its text holds no games.
    const std::optional<Bytes> out = run_tool({tool, "x", "-so", member_path, "nes20db.xml"}, kMaxDatabaseBytes);
    if (!out) continue;
    const std::string_view raw(reinterpret_cast<const char*>(out->data()), out->size());
    return parse(utf8_lossy(raw));
  }
  return {};
}

GameDatabase GameDatabase::parse(std::string_view file_text) {
  GameDatabase db;
  // Comments go first so that a commented-out game or tag is not found by the searches below. The
  // views that follow point into this copy.
  const std::string text = strip_comments(file_text);
  const std::string_view all(text);
  static constexpr std::string_view kOpen = "<game>";
  static constexpr std::string_view kClose = "</game>";
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = all.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    const std::size_t body = open + kOpen.size();
    const std::size_t close = all.find(kClose, body);
    if (close == std::string_view::npos) break;
    const std::string_view game = all.substr(body, close - body);
    // The position moves on before any `continue`, so a skipped game cannot be found again.
    pos = close;

    const std::optional<CartridgeInfo> info = game_info(game);
    if (!info) continue;
    if (const std::optional<XmlAttributes> rom = xml_attributes(game, "rom"))
      db.whole_rom.try_emplace(sha1_attribute(rom), *info);
    // A game with both `rom` and `prgrom` is filed in both maps. One without `chrrom` gets an
    // empty second half in its key.
    if (const std::optional<XmlAttributes> prg = xml_attributes(game, "prgrom"))
      db.pairs.try_emplace({sha1_attribute(prg), sha1_attribute(xml_attributes(game, "chrrom"))}, *info);
  }
  return db;
}

std::optional<CartridgeInfo> GameDatabase::lookup(const Cartridge& cart) const {
  if (whole_rom.empty() && pairs.empty()) return std::nullopt;
  Bytes rom;
  rom.reserve(cart.prg.size() + cart.chr.size() + cart.misc.size());
  rom.insert(rom.end(), cart.prg.begin(), cart.prg.end());
  rom.insert(rom.end(), cart.chr.begin(), cart.chr.end());
  // Remembering where the misc data begins lets the second digest use the front of the same
  // buffer.
  const std::size_t prg_chr = rom.size();
  rom.insert(rom.end(), cart.misc.begin(), cart.misc.end());

  if (!whole_rom.empty()) {
    // Digests are compared as exact text, so an entry matches only if the file spells it in the
    // letter case that sha1_hex produces.
    if (auto it = whole_rom.find(sha1_hex(rom)); it != whole_rom.end()) return it->second;
    // Without misc data the second digest would equal the first, so it is not computed.
    if (prg_chr != rom.size()) {
      if (auto it = whole_rom.find(sha1_hex(ByteView(rom).first(prg_chr))); it != whole_rom.end()) return it->second;
    }
  }
  if (!pairs.empty()) {
    std::pair<std::string, std::string> key{sha1_hex(cart.prg), cart.chr.empty() ? std::string() : sha1_hex(cart.chr)};
    if (auto it = pairs.find(key); it != pairs.end()) return it->second;
  }
  return std::nullopt;
}

namespace database {

const GameDatabase& shared() {
  // A function-local static is built exactly once; threads arriving while it
  // is built wait for it.
  static const GameDatabase db = GameDatabase::load();
  return db;
}

std::optional<CartridgeInfo> lookup(const Cartridge& cart) { return shared().lookup(cart); }

}  // namespace database

}  // namespace tessaron
