#pragma once
// The frame buffer's 9-bit values (six colour bits, three emphasis bits) as
// XRGB8888 pixels for the host, through a 512-entry table.

#include <cstddef>
#include <cstdint>

namespace korvane {

// out[i] = xrgb[pic[i] & 0x1FF] for i < n; where the processor has 512-bit
// vector permutes, sixteen pixels a step.
void convert_picture(const std::uint16_t* pic, std::size_t n, const std::uint32_t* xrgb, std::uint32_t* out);
// The same with plain table reads, whatever the processor offers.
void convert_picture_plain(const std::uint16_t* pic, std::size_t n, const std::uint32_t* xrgb, std::uint32_t* out);

}  // namespace korvane
