/*
 * Stores the function pointers the host hands over, sends environment commands through them, and
 * turns the host's C strings into valid UTF-8. The setters write one shared record under a mutex,
 * and callbacks() copies the whole record out. Directory and option lookups take the environment
 * callback from such a copy, let the host fill in a pointer, and copy the text into a string of
 * their own through text_from_host.
 */
#include "lib/host.hpp"

#include <cstring>
#include <mutex>

namespace korvane {

namespace {
std::mutex callbacks_lock;
Callbacks stored;

// The pointer to member picks the field, so all five setters share one locked write.
template <class F>
void store(F Callbacks::*slot, F cb) {
  std::lock_guard<std::mutex> g(callbacks_lock);
  stored.*slot = cb;
}
}  // namespace

Callbacks callbacks() {
  std::lock_guard<std::mutex> g(callbacks_lock);
  return stored;
}

void set_environment(retro_environment_t cb) { store(&Callbacks::environment, cb); }
void set_video_refresh(retro_video_refresh_t cb) { store(&Callbacks::video_refresh, cb); }
void set_audio_sample_batch(retro_audio_sample_batch_t cb) { store(&Callbacks::audio_sample_batch, cb); }
void set_input_poll(retro_input_poll_t cb) { store(&Callbacks::input_poll, cb); }
void set_input_state(retro_input_state_t cb) { store(&Callbacks::input_state, cb); }

bool environment(retro_environment_t cb, unsigned command, void* data) { return cb && cb(command, data); }

bool environment(unsigned command, void* data) { return environment(callbacks().environment, command, data); }

std::optional<std::string> get_directory(unsigned command) {
  const char* dir = nullptr;
  // A host may accept the command and still leave the pointer null; that counts as no directory.
  if (!environment(command, &dir) || !dir) return std::nullopt;
  return text_from_host(dir);
}

std::optional<std::string> get_variable(const char* key) {
  retro_variable v{key, nullptr};
  if (!environment(RETRO_ENVIRONMENT_GET_VARIABLE, &v) || !v.value) return std::nullopt;
  return text_from_host(v.value);
}

void show_message(retro_environment_t cb, const std::string& text) {
  // The host reads the text as a C string, so an embedded NUL would cut it short.
  if (!cb || text.find('\0') != std::string::npos) return;
  retro_message m{text.c_str(), 180};
  cb(RETRO_ENVIRONMENT_SET_MESSAGE, &m);
}

std::string text_from_host(const char* s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s);
  std::size_t n = std::strlen(s), i = 0;
  std::string out;
  out.reserve(n);
  static const char replacement[] = "\xEF\xBF\xBD";
  while (i < n) {
    unsigned c = b[i];
    // The lead byte gives the sequence length; 0 marks a byte that cannot start one, such as a
    // stray continuation byte.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool valid = len != 0 && i + len <= n;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; valid && k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) valid = false;
      cp = cp << 6 | (b[i + k] & 0x3F);
    }
    if (valid && len > 1) {
      // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0,
      // below 0x80, and is refused as overlong; surrogates and values above 0x10FFFF are refused
      // too.
      static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) valid = false;
    }
    if (valid) {
      out.append(s + i, len);
      i += len;
    } else {
      // One replacement for the longest run that starts a sequence but does
      // not complete it, at least one byte.
      std::size_t skip = 1;
      // E2 82 followed by a plain A skips two bytes for one replacement, and the A is then read
      // normally.
      if (len > 1) {
        while (skip < len && i + skip < n && (b[i + skip] & 0xC0) == 0x80) ++skip;
        // ED A0 80 has all its bytes but encodes a surrogate: only ED is skipped here, then A0 and
        // 80 fail on their own, giving three replacements.
        if (skip == len) skip = 1;  // complete but out of range: replace the lead byte only
      }
      out += replacement;
      i += skip;
    }
  }
  return out;
}

}  // namespace korvane
