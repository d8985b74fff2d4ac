/*
 * Loads a small binary image, either straight from a file or from the single matching member of a
 * ZIP archive, and reports failures as text that names the path. find_fds_bios settles the path
 * from the environment and hands it to read_file_or_zip, which picks one of two readers by
 * extension. Both readers share one contract through FileBytes: content over the limit comes back
 * as a size with empty bytes, not as an error. A caller therefore has to check the size before it
 * uses the bytes.
 */
#include "cartridge/fds_bios.hpp"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include "state/codec.hpp"

namespace tessaron {

namespace {

// A variable that is unset or not valid text counts as unset.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!state::utf8_error(s).empty()) return std::nullopt;
  return s;
}

// The path as text, bytes that are not valid UTF-8 replaced by U+FFFD.
std::string shown(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The sequence length comes from the lead byte: 0xC3 >> 5 is 6, so two bytes; 0xE3 >> 4 is 14,
    // so three. A continuation byte such as 0x80 matches no case and gives 0, which sends it to
    // the replacement branch.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len && i + len <= s.size() && state::utf8_error(s.substr(i, len)).empty()) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Stepping over a single byte lets the scan pick up a valid character that starts right
      // after the bad one.
      ++i;
    }
  }
  return out;
}

// Changes ASCII letters alone, whatever the locale, so the other bytes of a raw member name pass
// through untouched.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The size test must come first: the subtraction is unsigned and would wrap for a tail longer
  // than the string.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string endings_text(const std::vector<std::string>& endings) {
  std::string out = "[";
  for (std::size_t i = 0; i < endings.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + endings[i] + "\"";
  }
  return out + "]";
}

Error io_error(const std::string& path, const std::string& what) { return Error{shown(path) + ": " + what}; }

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

Result<FileBytes> read_zip(const std::string& path, const std::vector<std::string>& endings, std::uint64_t limit) {
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // Copied into a string because zip_error_fini releases the error's text.
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return io_error(path, text);
  }
  const zip_int64_t n = zip_get_num_entries(archive.get(), 0);
  if (n < 0) return io_error(path, zip_strerror(archive.get()));
  std::vector<zip_uint64_t> found;
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name) return io_error(path, zip_strerror(archive.get()));
    const std::string lowered = lower(name);
    for (const std::string& e : endings)
      if (ends_with(lowered, e)) {
        found.push_back(static_cast<zip_uint64_t>(i));
        // A name that fits two endings must count once, or the test for exactly one member would
        // refuse it.
        break;
      }
  }
  if (found.size() != 1)
    return Error{shown(path) + ": expected one of " + endings_text(endings) + " inside, found " +
                 std::to_string(found.size())};
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive.get(), found[0], 0, &st) != 0) return io_error(path, zip_strerror(archive.get()));
  FileBytes out;
  // An entry without a recorded size counts as 0, passes the limit test and leaves the decision to
  // the bounded read.
  out.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  if (out.size > limit) return out;
  // Declared after the archive, so it is closed before the archive is discarded.
  std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive.get(), found[0], 0));
  if (!member) return io_error(path, zip_strerror(archive.get()));
  // Never more than the limit, whatever the directory claims.
  out.bytes.resize(static_cast<std::size_t>(limit) + 1);
  std::size_t got = 0;
  // One call may deliver less than asked for. With a limit of 8192 the buffer holds 8193 bytes:
  // filling it proves the member too long, while a return of 0 marks its end.
  while (got < out.bytes.size()) {
    const zip_int64_t r = zip_fread(member.get(), out.bytes.data() + got, out.bytes.size() - got);
    if (r < 0) return io_error(path, zip_file_strerror(member.get()));
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.bytes.resize(got);
  out.size = got;
  if (got > limit) out.bytes.clear();
  return out;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

Result<FileBytes> read_plain(const std::string& path, std::uint64_t limit) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return io_error(path, std::strerror(errno));
  FileBytes out;
  struct stat st {};
  // The length is taken from regular files alone; a pipe, whose st_size does not tell its content,
  // goes on to the bounded read.
  if (::fstat(::fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode)) {
    out.size = static_cast<std::uint64_t>(st.st_size);
    if (out.size > limit) return out;
  }
  // Read at most one byte past the limit: a stream that is longer is
  // refused by its length without being read further.
  out.bytes.resize(static_cast<std::size_t>(limit) + 1);
  const std::size_t got = std::fread(out.bytes.data(), 1, out.bytes.size(), f.get());
  // A short count is normal at the end of a file; ferror tells that apart from a failed read.
  if (std::ferror(f.get())) return io_error(path, std::strerror(errno));
  out.bytes.resize(got);
  out.size = got;
  if (got > limit) out.bytes.clear();
  return out;
}

}  // namespace

Result<FileBytes> read_file_or_zip(const std::string& path, const std::vector<std::string>& endings,
                                   std::uint64_t limit) {
  // The extension alone decides, in either case of letters; for a plain file the endings play no
  // part.
  if (lower(std::filesystem::path(path).extension().string()) == ".zip") return read_zip(path, endings, limit);
  return read_plain(path, limit);
}

Result<Bytes> find_fds_bios() {
  std::string path;
  // A variable set to the empty string is treated like an unset one and falls through to the
  // ROM-set folder.
  if (std::optional<std::string> v = env_text("KORVANE_FDS_BIOS"); v && !v->empty()) {
    path = *v;
  } else {
    const std::string root = env_text("NO_INTRO_DIR").value_or("No-Intro");
    path = (std::filesystem::path(root) /
            "Nintendo - Family Computer Disk System (FDS)/[BIOS] Family Computer Disk System (Japan) (En) (Rev 1).zip")
               .string();
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error{"FDS BIOS not found at " + shown(path) + ": set KORVANE_FDS_BIOS"};
  Result<FileBytes> file = read_file_or_zip(path, {".bin", ".rom"}, kFdsBiosBytes);
  if (!file) return Error{file.error()};
  if (file->size != kFdsBiosBytes || file->bytes.size() != kFdsBiosBytes)
    return Error{shown(path) + ": an FDS BIOS is 8 KiB, this is " + std::to_string(file->size) + " bytes"};
  // The bytes are a member of a local object, which a plain return would copy, hence the explicit
  // move.
  return std::move(file->bytes);
}

}  // namespace tessaron
