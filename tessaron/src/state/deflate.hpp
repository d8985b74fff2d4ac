#pragma once
// The save-state body's zlib stream, made at deflate level 6.
//
// A body is cut into pieces of a fixed length, and each piece is deflated
// on its own, with no history from the piece before. All but the last
// piece end in an empty stored block instead of a final block, so the
// pieces joined after the zlib header, with the Adler-32 of the whole body
// behind them, are one conforming zlib stream. Pieces are deflated on a few
// worker threads when the machine has them; the bytes do not depend on how
// many threads took part, only on the body.

#include <cstddef>

#include "common/types.hpp"

namespace tessaron::state {

// The length of one independently deflated piece of the body.
inline constexpr std::size_t kDeflatePiece = 32 * 1024;

// Writes the zlib stream of `body` at the front of `out` (grown as needed,
// never shrunk) and returns its length; 0 when compression failed.
// Throws std::bad_alloc when memory ran out.
std::size_t zlib_level6(ByteView body, Bytes& out);

// The same stream, made on the calling thread alone (what the workers are
// checked against).
std::size_t zlib_level6_serial(ByteView body, Bytes& out);

}  // namespace tessaron::state
