#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace zv {

// Replaces the file's content as one step: the bytes go to a file beside it,
// are flushed to disk, and that file is renamed over the old one, so a reader
// (or a crash) never sees half a file.
Status replace_file(const std::filesystem::path& path, std::string_view content);

} // namespace zv
