#pragma once
// The save-state body's zlib stream, made at deflate level 6 in one call on
// the calling thread; and what saving keeps from one save to the next.

#include <cstddef>
#include <memory>
#include <optional>

#include "common/types.hpp"

struct libdeflate_compressor;

namespace tessaron::state {

// A level-6 zlib compressor. Its match tables are allocated on first use and
// kept, so that a save every frame does not allocate them again.
class Deflater {
 public:
  // Writes the zlib stream of `body` at the front of `out` (grown as needed,
  // never shrunk) and returns its length; 0 when compression failed.
  // Throws std::bad_alloc when memory ran out.
  std::size_t zlib_level6(ByteView body, Bytes& out);

 private:
  struct Free {
    void operator()(libdeflate_compressor* c) const;
  };
  std::unique_ptr<libdeflate_compressor, Free> compressor_;
};

// What a machine keeps from one save to the next: buffers that keep their
// storage, the compressor, and the last body saved with its zlib stream.
//
// Run-ahead loads the state it has just saved, every frame. A stream that
// begins with the kept stream inflates to exactly the kept body (the
// decompressor stops at the stream's end), so such a load takes the body
// from here instead of inflating it again.
struct SaveCache {
  Bytes body;                   // the last body saved
  Bytes stream;                 // its zlib stream, in the first `stream_size` bytes
  std::size_t stream_size = 0;  // 0 while nothing is kept
  Bytes spare;                  // where the next body is encoded
  Deflater deflater;

  // The kept body when `in` begins with the kept stream, else nothing.
  std::optional<ByteView> kept_body(ByteView in) const;
};

}  // namespace tessaron::state
