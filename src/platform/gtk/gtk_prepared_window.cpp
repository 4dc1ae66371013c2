#include "platform/gtk/gtk_prepared_window.h"

#include <string>
#include <utility>

#include "platform/prepared_window.h"

namespace zv::platform {

namespace {

// Set once before the loop runs and taken on the main thread when the
// configured windows are created, so no lock is needed.
struct Prepared {
  std::string label;
  GtkWidget* window = nullptr;
};

Prepared& prepared() {
  static Prepared slot;
  return slot;
}

} // namespace

void set_prepared_window(std::string_view label, void* native_window) {
  if (!native_window || !GTK_IS_WINDOW(native_window))
    return;
  prepared() = Prepared{std::string(label), GTK_WIDGET(native_window)};
}

namespace gtk {

GtkWidget* take_prepared_window(std::string_view label) {
  Prepared& slot = prepared();
  if (!slot.window || slot.label != label)
    return nullptr;
  return std::exchange(slot.window, nullptr);
}

} // namespace gtk

} // namespace zv::platform
