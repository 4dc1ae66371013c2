#pragma once

// The backend's side of platform/prepared_window.h.

#include <gtk/gtk.h>

#include <string_view>

namespace zv::platform::gtk {

// The prepared window for this label, once: the caller owns it from then on.
// Null when there is none.
GtkWidget* take_prepared_window(std::string_view label);

} // namespace zv::platform::gtk
