#pragma once

// Where the shell proper's log lines go: the desktop's own logging (see
// util/log.h).

#include <string>

namespace zv::platform {

// Sends every line of zv::log to the toolkit's structured logging under
// `domain`, from now on.
void use_desktop_log(const std::string& domain);

} // namespace zv::platform
