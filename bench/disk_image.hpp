#pragma once
// The one-sided disk the Disk System workload runs with.

#include <cstdint>
#include <iterator>
#include <vector>

// A disk in the headed "fds" form: the information block, a file count of
// one and one small file; the workload's BIOS never reads it.
inline std::vector<std::uint8_t> bench_disk_image() {
  std::vector<std::uint8_t> side = {1, '*', 'N', 'I', 'N', 'T', 'E', 'N', 'D', 'O', '-', 'H', 'V', 'C', '*',
                                    0x01, 'B', 'E', 'N', 'C', ' ', 0, 0, 0, 0};
  side.resize(56, 0);
  const std::uint8_t files[] = {2, 1, 3, 0, 0, 'B', 'E', 'N', 'C', 'H', ' ', ' ', ' ', 0x00, 0x60, 4, 0, 0,
                                4, 'F', 'A', 'S', 'T'};
  side.insert(side.end(), std::begin(files), std::end(files));
  side.resize(65500, 0);
  std::vector<std::uint8_t> image = {'F', 'D', 'S', 0x1A, 1};
  image.resize(16, 0);
  image.insert(image.end(), side.begin(), side.end());
  return image;
}
