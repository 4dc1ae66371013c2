/*
 * Stands in for the desktop's notification service on a session bus, so that a test can read what
 * was sent and answer it. A private bus is started first and its address put in the environment,
 * where start() picks it up to connect, register the object and take the well-known name. From
 * then on method calls arrive through the GLib main loop and are recorded in the object, and
 * invoke() sends a button press back as a signal.
 */
#include "webkit/fake_notifications.h"

#include <stdlib.h>

#include <chrono>

#include "webkit/line_daemon.h"

namespace zv::webkit_test {

namespace {

constexpr char SERVICE[] = "org.freedesktop.Notifications";
constexpr char PATH[] = "/org/freedesktop/Notifications";
constexpr char INTERFACE_XML[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// Takes the flag by reference because a callback run by the loop sets it. The iteration does not
// block, so the deadline is checked even when no event arrives.
void spin_until(const bool& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE);
}

} // namespace

bool start_private_session_bus() {
  const auto bus = start_line_daemon(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={fd}"});
  // An empty line means no address came back, and the environment is then left as it was.
  if (bus.line.empty())
    return false;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.line.c_str(), 1);
  return true;
}

// Undoes start() in reverse, and the checks let it run after a start() that stopped halfway. The
// name and object registrations hold a raw pointer to this object, so they must go before it does.
FakeNotificationService::~FakeNotificationService() {
  if (m_owner)
    g_bus_unown_name(m_owner);
  if (m_bus) {
    if (m_registration)
      g_dbus_connection_unregister_object(m_bus, m_registration);
    g_object_unref(m_bus);
  }
}

bool FakeNotificationService::start() {
  const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr)
    return false;
  // A connection of its own, as the desktop's service has.
  m_bus = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!m_bus)
    return false;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
  static const GDBusInterfaceVTable vtable{
      &FakeNotificationService::on_method, nullptr, nullptr, {}};
  m_registration = g_dbus_connection_register_object(m_bus, PATH, node->interfaces[0], &vtable,
                                                     this, nullptr, nullptr);
  // GDBus holds its own reference to the interface description while the object is registered.
  g_dbus_node_info_unref(node);
  if (!m_registration)
    return false;
  // The name is requested only after the object is registered, so a client that sees the name
  // finds the object already there.
  m_owner = g_bus_own_name_on_connection(
      m_bus, SERVICE, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeNotificationService*>(self)->m_owned = true;
      },
      [](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeNotificationService*>(self)->m_lost = true;
      },
      this, nullptr);
  // The name callbacks are delivered by the main loop, so it has to be run here for m_owned to
  // change.
  spin_until(m_owned, std::chrono::seconds(10));
  return m_owned && !m_lost;
}

void FakeNotificationService::invoke(std::uint32_t id, const std::string& action) {
  // With no destination the signal is broadcast to whoever subscribed. SERVICE serves as the
  // interface name too, as both are the same string.
  g_dbus_connection_emit_signal(m_bus, nullptr, PATH, SERVICE, "ActionInvoked",
                                g_variant_new("(us)", id, action.c_str()), nullptr);
}

void FakeNotificationService::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer data) noexcept {
  auto* self = static_cast<FakeNotificationService*>(data);
  const std::string name = method;
  if (name == "Notify") {
    Notice notice;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The strings marked with & are borrowed from the parameters and are not freed, while the two
    // iterators belong to this function.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    notice.app_name = app;
    notice.app_icon = icon;
    notice.summary = summary;
    notice.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action))
      notice.actions.emplace_back(action);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // Each value comes with a reference that is released in the loop. Only string hints are kept;
    // a byte or boolean hint is skipped.
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        notice.string_hints[key] = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // A replacement keeps its id and leaves the counter alone: replacing 7 answers 7, while 0
    // takes the next new id. Either way a further entry is appended, so m_notices is a history of
    // calls, not a list of what is on show.
    notice.id = replaces != 0 ? replaces : self->m_next_id++;
    self->m_notices.push_back(notice);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notice.id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    self->m_closed.push_back(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "GetCapabilities") {
    // As GNOME's and KDE's services do, it reads the body as markup.
    const gchar* caps[] = {"actions", "body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(^as)", const_cast<gchar**>(caps)));
  } else {
    // GDBus turns away methods the XML does not declare, so only GetServerInformation gets here.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
  }
}

} // namespace zv::webkit_test
