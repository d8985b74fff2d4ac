#pragma once
// The one-sided disk the Disk System workload runs with.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

// A disk in the headed "fds" form: the information block, a file count of
// one and one small file; the workload's BIOS never reads it. The image is
// sized once and the blocks copied into place.
inline std::vector<std::uint8_t> bench_disk_image() {
  constexpr std::size_t kHeader = 16, kSide = 65500;
  static constexpr std::uint8_t kHead[] = {'F', 'D', 'S', 0x1A, 1};
  static constexpr std::uint8_t kInfo[] = {
      1,   '*', 'N',  'I', 'N', 'T', 'E', 'N', 'D', 'O', '-', 'H', 'V',
      'C', '*', 0x01, 'B', 'E', 'N', 'C', ' ', 0,   0,   0,   0};
  static constexpr std::uint8_t kFiles[] = {
      2,   1,    3,    0, 0, 'B', 'E', 'N', 'C', 'H', ' ', ' ',
      ' ', 0x00, 0x60, 4, 0, 0,   4,   'F', 'A', 'S', 'T'};
  std::vector<std::uint8_t> image(kHeader + kSide, 0);
  std::copy(std::begin(kHead), std::end(kHead), image.begin());
  std::copy(std::begin(kInfo), std::end(kInfo), image.begin() + kHeader);
  std::copy(std::begin(kFiles), std::end(kFiles), image.begin() + kHeader + 56);
  return image;
}
