// The launcher's splash library: GTK only, loaded before the shell library so
// the splash window is on screen while WebKit is still being loaded.

#include <gtk/gtk.h>

#include "platform/gtk/splash/native_splash.h"
#include "platform/splash_entry.h"

extern "C" __attribute__((visibility("default"))) void* zv_splash_open() {
  // The shell initialises GTK the same way; a second call is a no-op, and a
  // failure is reported there.
  if (!gtk_init_check(nullptr, nullptr))
    return nullptr;
  // The names the shell gives the toolkit, set before the window exists so
  // its class is the same as every other window of the shell.
  g_set_prgname(zv::platform::gtk::splash::PROGRAM_NAME);
  return zv::platform::gtk::splash::open_window();
}
