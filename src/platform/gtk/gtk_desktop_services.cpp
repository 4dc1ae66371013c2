/*
 * Asks the desktop's file manager over the session bus to show the given file URLs, blocking the
 * calling thread until it answers or the call fails.
 */
#include <gio/gio.h>

#include "platform/desktop_services.h"
#include "platform/gtk/gobject_ptr.h"

namespace zv::platform {

Status show_items_in_file_manager(const std::vector<std::string>& file_urls) {
  gtk::GErrorPtr error;
  const auto bus = gtk::GObjectPtr<GDBusConnection>::adopt(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus)
    return make_error(error ? error->message : "no session bus");
  GVariantBuilder uris;
  // g_variant_new below consumes the builder and the call takes over the resulting tuple, so
  // neither is freed here.
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& url : file_urls)
    g_variant_builder_add(&uris, "s", url.c_str());
  // Bounded wait: a file manager that does not answer must not hold the
  // opener's worker for long.
  const gtk::GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out()));
  // Any reply counts as success; its contents are not read.
  if (!reply)
    return make_error(error ? error->message : "the file manager did not answer");
  return {};
}

} // namespace zv::platform
