#include "storage/storage.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "peripherals/data_recorder.hpp"
#include "peripherals/keyboards.hpp"
#include "peripherals/paddles.hpp"

namespace korvane {

using namespace tessaron;
namespace fs = std::filesystem;

std::uint64_t random_temporary_name() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t r = 0;
  if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    // Without the random source the names are only easier to guess;
    // O_EXCL keeps the write safe all the same.
    r = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(0x9E3779B97F4A7C15u);
  }
  return r;
}

TemporaryNameSource temporary_name_source = random_temporary_name;

namespace {

using Events = std::vector<std::pair<std::int64_t, std::uint8_t>>;

// The longest text the writer makes of a full tape: every change at its
// widest, ", " between them, the outer brackets. A longer file cannot hold
// a tape of ours and is not read (nor overwritten).
constexpr std::size_t kWidestEvent = std::string_view("[-9223372036854775808, 255]").size();
constexpr std::size_t kMaxTapeBytes = DataRecorder::kMaxEvents * (kWidestEvent + 2);

enum class ReadOutcome { Read, Missing, Unreadable };

// Reads at most `limit` bytes of a regular file. Anything else at the path
// (a directory, a device, a pipe) or a failing read counts as unreadable,
// and so does a file longer than `limit` when `whole` is asked for.
ReadOutcome read_file(const fs::path& path, std::size_t limit, bool whole, std::string& out) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || st.type() == fs::file_type::not_found) {
    return st.type() == fs::file_type::not_found ? ReadOutcome::Missing : ReadOutcome::Unreadable;
  }
  if (st.type() != fs::file_type::regular) return ReadOutcome::Unreadable;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Unreadable;
  out.clear();
  struct stat info;
  if (::fstat(fd, &info) == 0 && info.st_size > 0)
    out.reserve(std::min(static_cast<std::size_t>(info.st_size), limit));
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    std::size_t room = limit - out.size();
    if (static_cast<std::size_t>(n) > room) {
      out.append(buffer, room);
      if (whole) ok = false;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok ? ReadOutcome::Read : ReadOutcome::Unreadable;
}

// Creates a new file beside `path` under a name no one can guess. O_EXCL
// refuses whatever is already there, a planted symbolic or hard link
// included, so the bytes can only land in a file made here; a taken name is
// retried with another.
int create_temporary(const fs::path& path, fs::path& temp) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::uint64_t r = temporary_name_source();
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp-%016llx", static_cast<unsigned long long>(r));
    temp = path;
    temp += suffix;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes the file through a temporary name in the same directory and
// renames it into place, so a crash never leaves a truncated file.
bool write_file(const fs::path& path, std::string_view bytes) {
  fs::path temp;
  int fd = create_temporary(path, temp);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

TurboFile* turbo_file(DevicePorts& ports) { return dynamic_cast<TurboFile*>(ports.expansion.get()); }

DataRecorder* recorder(DevicePorts& ports) {
  auto* kb = dynamic_cast<FamilyBasicKeyboard*>(ports.expansion.get());
  return kb && kb->recorder ? &*kb->recorder : nullptr;
}

// Decodes one UTF-8 sequence at `i`; false for invalid text.
bool next_code_point(std::string_view s, std::size_t& i, char32_t& cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return false;
  cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += static_cast<std::size_t>(len);
  return true;
}

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One number of a tape text: decimal, signed 64-bit, an optional sign.
std::optional<std::int64_t> tape_number(std::string_view t) {
  std::size_t skip = (t[0] == '+') ? 1 : 0;
  if (skip && (t.size() == 1 || t[1] == '-')) return std::nullopt;
  std::int64_t v;
  auto [end, ec] = std::from_chars(t.data() + skip, t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// The events of a tape text; `too_long` tells a text with more changes than
// a tape holds from a malformed one. The text is split into tokens at white
// space, commas and brackets, checking the encoding on the way, and the
// numbers are paired as they come, so no more room is taken than the
// events need; the outer brackets are checked after trimming.
std::optional<Events> parse_tape(std::string_view text, bool& too_long) {
  too_long = false;
  Events events;
  std::optional<std::int64_t> time;  // the first number of a pair
  auto take = [&](std::size_t from, std::size_t to) {
    std::optional<std::int64_t> v = tape_number(text.substr(from, to - from));
    if (!v) return false;
    if (!time) {
      time = v;
      return true;
    }
    if (*v < 0 || *v > 255) return false;
    if (events.size() == DataRecorder::kMaxEvents) {
      too_long = true;
      return false;
    }
    events.emplace_back(*time, static_cast<std::uint8_t>(*v));
    time.reset();
    return true;
  };
  std::size_t first = std::string_view::npos, last = 0;  // non-space extent
  std::size_t start = 0;
  bool in_token = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    char32_t c;
    if (!next_code_point(text, i, c)) return std::nullopt;
    bool space = unicode_space(c);
    if (!space) {
      if (first == std::string_view::npos) first = at;
      last = i;
    }
    bool separator = space || c == ',' || c == '[' || c == ']';
    if (separator && in_token) {
      if (!take(start, at)) return std::nullopt;
      in_token = false;
    }
    if (!separator && !in_token) start = at, in_token = true;
  }
  if (in_token && !take(start, text.size())) return std::nullopt;
  if (first == std::string_view::npos || last - first < 2 || text[first] != '[' || text[last - 1] != ']')
    return std::nullopt;
  if (time) return std::nullopt;  // an odd count of numbers
  return events;
}

}  // namespace

std::string format_tape_events(const std::vector<std::pair<std::int64_t, std::uint8_t>>& events) {
  // A full tape makes tens of megabytes of text: the numbers go straight
  // into it, without strings of their own.
  std::string out = "[";
  out.reserve(2 + events.size() * 16);
  char number[24];
  for (std::size_t i = 0; i < events.size(); ++i) {
    out += i ? ", [" : "[";
    out.append(number, std::to_chars(number, number + sizeof number, events[i].first).ptr);
    out += ", ";
    out.append(number, std::to_chars(number, number + sizeof number, events[i].second).ptr);
    out += ']';
  }
  return out + "]";
}

std::optional<std::vector<std::pair<std::int64_t, std::uint8_t>>> parse_tape_text(std::string_view text) {
  bool too_long;
  return parse_tape(text, too_long);
}

Storage load_storage(DevicePorts& ports, const std::optional<std::string>& save_dir,
                     const std::optional<std::string>& game_path) {
  Storage s;
  std::optional<fs::path> base;
  if (save_dir) {
    base = fs::path(*save_dir);
  } else if (game_path && fs::path(*game_path).has_parent_path()) {
    base = fs::path(*game_path).parent_path();
  }
  if (base) {
    s.turbo_path = *base / "turbo-file.sav";
    if (game_path) {
      fs::path name = fs::path(*game_path).filename();
      if (!name.empty()) s.tape_path = *base / name.stem().concat(".tape");
    }
  }

  if (TurboFile* tf = turbo_file(ports)) {
    std::string bytes;
    if (s.turbo_path) {
      ReadOutcome r = read_file(*s.turbo_path, TurboFile::kSize, false, bytes);
      if (r == ReadOutcome::Read) {
        tf->data.assign(TurboFile::kSize, 0);
        std::copy(bytes.begin(), bytes.end(), tf->data.begin());
      }
      s.turbo_writable = r != ReadOutcome::Unreadable;
    }
    s.saved_turbo = tf->data;
  }
  if (DataRecorder* rec = recorder(ports); rec && s.tape_path) {
    std::string text;
    ReadOutcome r = read_file(*s.tape_path, kMaxTapeBytes, true, text);
    bool too_long = false;
    if (r == ReadOutcome::Read) {
      if (auto events = parse_tape(text, too_long)) rec->events = std::move(*events);
    }
    // A tape longer than ours can be is someone else's: it stays as it is.
    s.tape_writable = r != ReadOutcome::Unreadable && !too_long;
  }
  return s;
}

void flush(Storage& storage, DevicePorts& ports) {
  if (TurboFile* tf = turbo_file(ports); tf && storage.turbo_path && storage.turbo_writable) {
    std::string_view bytes(reinterpret_cast<const char*>(tf->data.data()), tf->data.size());
    if (write_file(*storage.turbo_path, bytes)) storage.saved_turbo = tf->data;
  }
  // A tape beyond the limit (only a restored state can hold one) is not
  // written: the file could not be read back.
  if (DataRecorder* rec = recorder(ports); rec && storage.tape_path && storage.tape_writable &&
                                           !rec->events.empty() && rec->events.size() <= DataRecorder::kMaxEvents)
    (void)write_file(*storage.tape_path, format_tape_events(rec->events));
}

std::optional<std::string> tick(Storage& storage, DevicePorts& ports, Time now, const InputFrame& frame) {
  enum class Action { None, Play, Record } action = Action::None;
  if (frame.keys.empty()) {
    storage.f9_held = storage.f10_held = false;
  } else {
    bool f9 = frame.keys.count("K_F9") != 0, f10 = frame.keys.count("K_F10") != 0;
    if (f9 && !storage.f9_held) action = Action::Play;
    else if (f10 && !storage.f10_held) action = Action::Record;
    storage.f9_held = f9;
    storage.f10_held = f10;
  }
  std::optional<std::string> message;
  DataRecorder* rec = recorder(ports);
  // A full tape ends the recording as the stop key would: the recorder
  // keeps no more changes, and the player is told.
  bool full = rec && rec->mode == TapeMode::Recording && rec->events.size() >= DataRecorder::kMaxEvents;
  if (rec && (action != Action::None || full)) {
    if (rec->mode != TapeMode::Stopped) {
      rec->stop();
      flush(storage, ports);
      message = "tape: stopped";
    } else if (action == Action::Record) {
      rec->start_recording(now);
      message = "tape: recording";
    } else {
      rec->start_playing(now);
      message = "tape: playing";
    }
  }
  if (++storage.frame_count >= 60) {
    storage.frame_count = 0;
    if (TurboFile* tf = turbo_file(ports); tf && tf->data != storage.saved_turbo) flush(storage, ports);
  }
  return message;
}

}  // namespace korvane
