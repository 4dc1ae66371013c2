#pragma once

// The main window as the setup step creates it: hidden, on the hosted
// origin, with the desktop marker and the navigation rule in its web view.

#include "core/config.h"
#include "core/navigation.h"
#include "platform/app.h"

namespace zv::core {

inline constexpr double MAIN_WIDTH = 1280, MAIN_HEIGHT = 840;
inline constexpr double MAIN_MIN_WIDTH = 1100, MAIN_MIN_HEIGHT = 700;

// Label "main", first page the hosted origin, title "<product name>.",
// 1280 x 840 (at least 1100 x 700), centred and hidden until the reveal. The
// web view runs the marker script in every top-level document and asks
// `rule` before every navigation.
platform::WindowSpec main_window_spec(const ShellConfig& config, NavigationRule rule);

} // namespace zv::core
