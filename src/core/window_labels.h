#pragma once

// The labels of the windows the shell itself creates. Pages, commands and
// saved window geometry refer to windows by label, so these are the names
// every layer above the platform uses; the platform layer is told them.

#include <string_view>

namespace zv::core {

inline constexpr std::string_view SPLASH_LABEL = "splashscreen";
inline constexpr std::string_view MAIN_LABEL = "main";

} // namespace zv::core
