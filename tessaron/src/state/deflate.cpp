#include "state/deflate.hpp"

#include <libdeflate.h>

#include <cstring>
#include <new>

namespace tessaron::state {

namespace {
constexpr int kLevel = 6;
}  // namespace

void Deflater::Free::operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }

std::size_t Deflater::zlib_level6(ByteView body, Bytes& out) {
  if (!compressor_) {
    compressor_.reset(libdeflate_alloc_compressor(kLevel));
    if (!compressor_) throw std::bad_alloc();
  }
  // The bound is what the worst body (stored blocks) takes, so the call
  // cannot run out of room.
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor_.get(), body.size());
  if (out.size() < bound) out.resize(bound);
  return libdeflate_zlib_compress(compressor_.get(), body.data(), body.size(), out.data(), out.size());
}

std::optional<ByteView> SaveCache::kept_body(ByteView in) const {
  if (stream_size == 0 || in.size() < stream_size || std::memcmp(in.data(), stream.data(), stream_size) != 0)
    return std::nullopt;
  return ByteView(body);
}

}  // namespace tessaron::state
