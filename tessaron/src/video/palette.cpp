#include "video/palette.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef KORVANE_REFERENCE_DIR
#define KORVANE_REFERENCE_DIR "/usr/share/korvane"
#endif

namespace tessaron {

Palette Palette::grey() {
  static constexpr std::uint8_t levels[4] = {0x66, 0xAD, 0xFF, 0xFF};
  Palette p;
  for (unsigned i = 0; i < 512; ++i) {
    const std::uint8_t level = (i & 0xF) > 12 ? 0 : levels[(i >> 4) & 3];
    p.entries[i] = {level, level, level};
  }
  return p;
}

Result<Palette> parse_palette(const std::string& name, ByteView bytes, bool swap_emphasis) {
  if (bytes.size() != 1536 && bytes.size() != 192)
    return Error{name + ": " + std::to_string(bytes.size()) + " bytes, not a 64- or 512-colour .pal file"};
  const std::size_t count = bytes.size() / 3;
  Palette raw;
  for (std::size_t i = 0; i < 512; ++i) {
    const std::size_t k = (i % count) * 3;
    raw.entries[i] = {bytes[k], bytes[k + 1], bytes[k + 2]};
  }
  if (!swap_emphasis) return raw;
  Palette out;
  for (unsigned i = 0; i < 512; ++i) {
    const unsigned j = (i & ~0xC0u) | ((i & 0x40) << 1) | ((i & 0x80) >> 1);
    out.entries[i] = raw.entries[j];
  }
  return out;
}

Result<Palette> load_palette(const std::string& path, bool swap_emphasis) {
  // Only a regular file is read, and no more than one byte past the largest
  // valid length, so a FIFO, a device or a huge file cannot hang or exhaust
  // memory. The descriptor is opened without blocking and checked itself,
  // so the path cannot change between the check and the read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error{path + ": " + std::strerror(errno)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error{path + ": " + std::strerror(errno)};
  if (!S_ISREG(st.st_mode)) return Error{path + ": " + std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)};
  Bytes bytes(1537);
  std::size_t n = 0;
  while (n < bytes.size()) {
    const ssize_t r = ::read(fd, bytes.data() + n, bytes.size() - n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Error{path + ": " + std::strerror(errno)};
    }
    if (r == 0) break;
    n += static_cast<std::size_t>(r);
  }
  // A file longer than any valid one is reported with its real length.
  if (n == bytes.size() && static_cast<std::uint64_t>(st.st_size) > n) {
    return Error{path + ": " + std::to_string(static_cast<unsigned long long>(st.st_size)) +
                 " bytes, not a 64- or 512-colour .pal file"};
  }
  bytes.resize(n);
  return parse_palette(path, bytes, swap_emphasis);
}

Palette load_palette_or_grey(const std::string& path, bool swap_emphasis) {
  auto p = load_palette(path, swap_emphasis);
  return p.ok() ? std::move(p.value()) : Palette::grey();
}

std::string reference_palette_dir() {
  const char* env = std::getenv("KORVANE_REFERENCE");
  std::string base = env ? env : KORVANE_REFERENCE_DIR;
  if (!base.empty() && base.back() != '/') base += '/';
  return base + "reference/palettes";
}

}  // namespace tessaron
