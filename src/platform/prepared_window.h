#pragma once

// A window the launcher has already put on screen before the platform layer was
// built. The platform layer adopts it for the configured window of that label
// instead of creating a new one, so the window never disappears and reappears.

#include <string_view>

namespace zv::platform {

// Hands over a native window (opaque here; the backend knows its type). Call
// before App::run(); a null window is ignored.
void set_prepared_window(std::string_view label, void* native_window);

} // namespace zv::platform
