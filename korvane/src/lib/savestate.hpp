#pragma once
// How a state travels in the host's buffer: a 32-bit little-endian length
// L, L bytes of the state container, then zero bytes to the buffer's end.

#include <cstddef>
#include <optional>

#include "common/types.hpp"

namespace korvane {

// Fills the host's buffer; false when it is null or too small.
bool frame_state(const tessaron::Bytes& container, void* data, std::size_t size);
// The container inside a host buffer; absent when the buffer is null, too
// short for the length word, or the length points past its end.
std::optional<tessaron::ByteView> unframe_state(const void* data, std::size_t size);

}  // namespace korvane
