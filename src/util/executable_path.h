#pragma once

// The running program's own path, as the kernel named it at launch.

#include <filesystem>

#include "util/result.h"

namespace zv {

// The path of the running executable as the kernel reported it the first time
// this program asked; later calls give that same answer. Once an update has
// moved the running install aside, the kernel names the moved (or deleted)
// file, while a restart, the desktop entry and the trial of a new build all
// need the path the program was started from. Each program's entry asks first
// thing, so that the first answer is the one of the launch.
Result<std::filesystem::path> executable_path();

} // namespace zv
