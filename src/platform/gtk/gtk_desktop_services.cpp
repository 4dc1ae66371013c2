#include <gio/gio.h>

#include "platform/desktop_services.h"

namespace zv::platform {

Status show_items_in_file_manager(const std::vector<std::string>& file_urls) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string message = error ? error->message : "no session bus";
    if (error)
      g_error_free(error);
    return make_error(message);
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& url : file_urls)
    g_variant_builder_add(&uris, "s", url.c_str());
  // Bounded wait: a file manager that does not answer must not hold the
  // opener's worker for long.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::string message = error ? error->message : "the file manager did not answer";
    if (error)
      g_error_free(error);
    return make_error(message);
  }
  g_variant_unref(reply);
  return {};
}

} // namespace zv::platform
