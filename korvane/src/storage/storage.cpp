#include "storage/storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "peripherals/keyboards.hpp"
#include "peripherals/paddles.hpp"

namespace korvane {

using namespace tessaron;
namespace fs = std::filesystem;

namespace {

// A tape file larger than this is not read (nor overwritten).
constexpr std::uintmax_t kMaxTapeBytes = 16u << 20;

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

// Writes the file through a temporary name in the same directory and
// renames it into place, so a crash never leaves a truncated file.
bool write_file(const fs::path& path, std::string_view bytes) {
  fs::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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

}  // namespace

std::string format_tape_events(const std::vector<std::pair<std::int64_t, std::uint8_t>>& events) {
  std::string out = "[";
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i) out += ", ";
    out.append("[").append(std::to_string(events[i].first)).append(", ");
    out.append(std::to_string(events[i].second)).append("]");
  }
  return out + "]";
}

std::optional<std::vector<std::pair<std::int64_t, std::uint8_t>>> parse_tape_events(
    const std::vector<std::int64_t>& numbers) {
  if (numbers.size() % 2) return std::nullopt;
  std::vector<std::pair<std::int64_t, std::uint8_t>> events;
  events.reserve(numbers.size() / 2);
  for (std::size_t i = 0; i < numbers.size(); i += 2) {
    if (numbers[i + 1] < 0 || numbers[i + 1] > 255) return std::nullopt;
    events.emplace_back(numbers[i], static_cast<std::uint8_t>(numbers[i + 1]));
  }
  return events;
}

std::optional<std::vector<std::pair<std::int64_t, std::uint8_t>>> parse_tape_text(std::string_view text) {
  // Split into tokens at white space, commas and brackets, checking the
  // encoding on the way; the outer brackets are checked after trimming.
  std::vector<std::pair<std::size_t, std::size_t>> tokens;  // byte ranges
  std::size_t first = std::string_view::npos, last = 0;      // non-space extent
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
    if (separator && in_token) tokens.emplace_back(start, at), in_token = false;
    if (!separator && !in_token) start = at, in_token = true;
  }
  if (in_token) tokens.emplace_back(start, text.size());
  if (first == std::string_view::npos || last - first < 2 || text[first] != '[' || text[last - 1] != ']')
    return std::nullopt;
  std::vector<std::int64_t> numbers;
  for (auto [from, to] : tokens) {
    std::string_view t = text.substr(from, to - from);
    std::size_t skip = (t[0] == '+') ? 1 : 0;
    if (skip && (t.size() == 1 || t[1] == '-')) return std::nullopt;
    std::int64_t v;
    auto [end, ec] = std::from_chars(t.data() + skip, t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    numbers.push_back(v);
  }
  return parse_tape_events(numbers);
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
    if (r == ReadOutcome::Read) {
      if (auto events = parse_tape_text(text)) rec->events = std::move(*events);
    }
    s.tape_writable = r != ReadOutcome::Unreadable;
  }
  return s;
}

void flush(Storage& storage, DevicePorts& ports) {
  if (TurboFile* tf = turbo_file(ports); tf && storage.turbo_path && storage.turbo_writable) {
    std::string_view bytes(reinterpret_cast<const char*>(tf->data.data()), tf->data.size());
    if (write_file(*storage.turbo_path, bytes)) storage.saved_turbo = tf->data;
  }
  if (DataRecorder* rec = recorder(ports); rec && storage.tape_path && storage.tape_writable && !rec->events.empty())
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
  if (DataRecorder* rec = recorder(ports); rec && action != Action::None) {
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
