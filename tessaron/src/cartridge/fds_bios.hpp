#pragma once
// Finding the Disk System BIOS: a plain file or the one matching member of
// a ZIP archive, named by KORVANE_FDS_BIOS or found in a ROM-set folder.

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.hpp"

namespace tessaron {

inline constexpr std::uint64_t kFdsBiosBytes = 8192;

// A file's (or archive member's) length, and its bytes when the length is
// at most the caller's limit (nothing larger is ever read).
struct FileBytes {
  std::uint64_t size = 0;
  Bytes bytes;
};

// The 8192 BIOS bytes, or the text that says why there are none.
Result<Bytes> find_fds_bios();
// The bytes of the file at `path`, or of the one member whose lower-cased
// name ends with one of `endings` when the path names a ZIP archive.
Result<FileBytes> read_file_or_zip(const std::string& path, const std::vector<std::string>& endings,
                                   std::uint64_t limit);

}  // namespace tessaron
