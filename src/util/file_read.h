#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace zv {

// The bytes of a small file the application keeps for itself: only a regular
// file is read (never a FIFO, a device or the target of a symbolic link), and
// a file longer than `max_bytes` gives nothing, as does one that cannot be
// opened or read.
std::optional<std::string> read_small_regular_file(const std::filesystem::path& path,
                                                   std::size_t max_bytes);

} // namespace zv
