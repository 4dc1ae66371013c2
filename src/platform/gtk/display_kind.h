#pragma once

// Which display server the toolkit talks to. Under Wayland a client cannot
// place its windows or learn where they are, so the code that would ask is
// skipped there: GTK would otherwise work the answer out from the pointer,
// which a seat may not have.

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace zv::platform::gtk {

inline bool display_is_wayland(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

} // namespace zv::platform::gtk
