#pragma once

// Desktop services that the toolkit's platform provides.

#include <string>
#include <vector>

#include "util/result.h"

namespace zv::platform {

// Asks the desktop's file manager to show these items (file:// URLs),
// selected. Fails when no file manager answers.
Status show_items_in_file_manager(const std::vector<std::string>& file_urls);

} // namespace zv::platform
