/*
 * Decodes ROM-backed byte vectors, rebuilds the ROM image they stand for, and words the codec's
 * decoding errors. Sizer and Writer both ask matches_rom_image, so their passes agree on the
 * one-byte form as long as the load context stays the same between them. Reading that form back
 * takes the bytes from the context's cartridge, so loading needs the same cartridge in place.
 */
#include "state/codec.hpp"

#include <cstdio>
#include <cstdlib>

#include "state/load_context.hpp"

namespace tessaron::state {

void Reader::get(RomBytes& f) {
  std::uint8_t tag;
  if (!take(&tag, 1)) return;
  if (tag == 0) {
    // Without a load context this leaves the vector empty and reports no failure.
    f.bytes = rom_image(f.kind);
  } else if (tag == 1) {
    get(f.bytes);
  } else {
    fail(bad_tag_text(tag));
  }
}

Bytes rom_image(RomKind kind) {
  const Cartridge* c = LoadContext::current_cartridge();
  if (!c) return {};
  if (kind == RomKind::Chr) return c->chr;
  const Bytes& prg = c->prg;
  if (prg.empty() || prg.size() >= 8192) return prg;
  Bytes out;
  // Rounds down: 4096 bytes give two copies, 3000 bytes also two, 6000 in all.
  std::size_t copies = 8192 / prg.size();
  out.reserve(copies * prg.size());
  for (std::size_t i = 0; i < copies; ++i) out.insert(out.end(), prg.begin(), prg.end());
  return out;
}

bool matches_rom_image(const Bytes& bytes, RomKind kind) {
  // An empty vector is therefore written as tag 1 with a zero count, even if the ROM is empty too.
  if (bytes.empty()) return false;
  const Cartridge* c = LoadContext::current_cartridge();
  if (!c) return false;
  if (kind == RomKind::Chr) return bytes == c->chr;
  const Bytes& prg = c->prg;
  if (prg.empty()) return false;
  if (prg.size() >= 8192) return bytes == prg;
  // Must repeat as rom_image does, or tag 0 would decode to different bytes.
  std::size_t copies = 8192 / prg.size();
  if (bytes.size() != copies * prg.size()) return false;
  for (std::size_t i = 0; i < copies; ++i)
    if (std::memcmp(bytes.data() + i * prg.size(), prg.data(), prg.size()) != 0) return false;
  return true;
}

void stop(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

std::string bad_bool_text(unsigned byte) {
  return "invalid u8 while decoding bool, expected 0 or 1, found " + std::to_string(byte);
}

std::string bad_tag_text(unsigned tag) { return "tag for enum is not valid, found " + std::to_string(tag); }

std::string bad_variant_text(std::uint64_t index, std::uint64_t count) {
  return "invalid value: integer `" + std::to_string(index) + "`, expected variant index 0 <= i < " +
         std::to_string(count);
}

std::string utf8_error(const std::string& s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned c = b[i];
    std::size_t len;
    unsigned min;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000;
    } else {
      return "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
    }
    // Keeps the lead byte's payload bits: for len 3 the mask is 0x0F, so 0xE2 gives 2.
    unsigned cp = c & (0x7F >> len);
    std::size_t k = 1;
    for (; k < len; ++k) {
      if (i + k >= n) {
        return "string is not valid utf8: incomplete utf-8 byte sequence from index " + std::to_string(i);
      }
      if ((b[i + k] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // E2 82 41 breaks at k = 2 and reports 2 bytes; C0 80 is complete but decodes to 0, below
      // min, and reports 1.
      std::size_t bad = k < len ? k : 1;
      return "string is not valid utf8: invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " +
             std::to_string(i);
    }
    i += len;
  }
  return {};
}

}  // namespace tessaron::state
