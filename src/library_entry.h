#pragma once

// Loading one of the libraries a build carries beside its launcher (the
// splash, the shell, the privileged helper) and finding its entry.

#include <string>

#include "util/result.h"

namespace zv::launcher {

// Loads `library` from `folder` with every symbol bound at once, so that a
// library whose dependencies this system lacks fails here rather than in the
// middle of a launch, and finds `entry` in it. The error is the loader's own
// message.
Result<void*> load_entry(const std::string& folder, const char* library, const char* entry);

} // namespace zv::launcher
