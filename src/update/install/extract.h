#pragma once

// Unpacking an update archive (a gzip-compressed tar held in memory) into a
// directory, without ever writing outside it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace zv::update {

// The path an entry lands on below the extraction directory: the entry's
// components without the first one (the bundle's own directory). Empty for
// the top-level directory itself. Absolute paths and ".." components are
// refused.
Result<std::vector<std::string>> entry_components(std::string_view entry_path);

// The most an archive may unpack to. An application bundle is some tens of
// MiB (about 64 MiB with its resources); 2 GiB leaves it room to grow thirty
// times over, while a gzip stream of the largest download accepted could
// otherwise inflate a thousandfold and fill the disk the bundle lives on.
// The entry count is capped too, since empty files cost no bytes but each
// takes an inode; the bundle has a few thousand.
struct ExtractLimits {
  std::uint64_t max_bytes = 2ull << 30;
  std::uint64_t max_entries = 100000;
};

// Streams the archive entry by entry into `dir`, which must exist. Modes are
// masked to 0755, whatever the archive says, so that nothing of the bundle is
// writable by group or others (nor set-user-id); modification times are
// applied, symbolic links created as links, owners and extended attributes
// left alone. No entry is ever written through a symbolic link, whether the
// link was there before or came from the archive itself. An archive past the
// limits is refused as soon as its entries say so.
Status extract_bundle(std::string_view archive, const std::filesystem::path& dir,
                      const ExtractLimits& limits = {});

} // namespace zv::update
