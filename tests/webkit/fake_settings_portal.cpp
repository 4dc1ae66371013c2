/*
 * Answers settings reads over D-Bus from a map of stored variants, and broadcasts a signal when
 * one changes. start() connects, registers the object and only then claims the name, so whoever
 * sees the name finds the object there. Calls reach on_method through the main loop, which must
 * therefore keep running while a client waits. change() emits on the connection start() made, so
 * it needs a start() that succeeded.
 */
#include "webkit/fake_settings_portal.h"

#include <stdlib.h>

#include <chrono>

namespace zv::webkit_test {

namespace {

constexpr char SERVICE[] = "org.freedesktop.portal.Desktop";
constexpr char PATH[] = "/org/freedesktop/portal/desktop";
constexpr char INTERFACE[] = "org.freedesktop.portal.Settings";

constexpr char INTERFACE_XML[] = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)";

// The same service as a version that predates ReadOne.
constexpr char OLD_INTERFACE_XML[] = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)";

} // namespace

// Held calls are answered first, while the connection still exists, so their callers get an error
// and each invocation is released. The checks cover a start() that stopped part-way or was not
// called.
FakeSettingsPortal::~FakeSettingsPortal() {
  for (GDBusMethodInvocation* invocation : m_held)
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "gone");
  if (m_owner)
    g_bus_unown_name(m_owner);
  if (m_bus) {
    if (m_registration)
      g_dbus_connection_unregister_object(m_bus, m_registration);
    g_object_unref(m_bus);
  }
  for (auto& [key, value] : m_values)
    g_variant_unref(value);
}

void FakeSettingsPortal::preset(const std::string& name_space, const std::string& key,
                                GVariant* value) {
  // A new key gives a null slot, so only a replaced value is released.
  GVariant*& slot = m_values[{name_space, key}];
  if (slot)
    g_variant_unref(slot);
  // A value that is not floating gains a reference here, and the caller keeps its own.
  slot = g_variant_ref_sink(value);
}

bool FakeSettingsPortal::start() {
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
  // With the old description GDBus itself refuses ReadOne as an unknown method, and on_method does
  // not see the call.
  GDBusNodeInfo* node =
      g_dbus_node_info_new_for_xml(m_read_one ? INTERFACE_XML : OLD_INTERFACE_XML, nullptr);
  static const GDBusInterfaceVTable vtable{&FakeSettingsPortal::on_method, nullptr, nullptr, {}};
  m_registration = g_dbus_connection_register_object(m_bus, PATH, node->interfaces[0], &vtable,
                                                     this, nullptr, nullptr);
  // The registration keeps its own reference to the interface description.
  g_dbus_node_info_unref(node);
  if (!m_registration)
    return false;
  m_owner = g_bus_own_name_on_connection(
      m_bus, SERVICE, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeSettingsPortal*>(self)->m_owned = true;
      },
      [](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeSettingsPortal*>(self)->m_lost = true;
      },
      this, nullptr);
  // The iteration does not block, so the deadline is noticed even when no event arrives. m_lost
  // ends the wait early when the name is already taken.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!m_owned && !m_lost && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE);
  return m_owned && !m_lost;
}

void FakeSettingsPortal::change(const std::string& name_space, const std::string& key,
                                GVariant* value) {
  // Stored before it is announced, so a client that reads again on the signal gets the new value.
  preset(name_space, key, value);
  g_dbus_connection_emit_signal(
      m_bus, nullptr, PATH, INTERFACE, "SettingChanged",
      g_variant_new("(ssv)", name_space.c_str(), key.c_str(), m_values[{name_space, key}]),
      nullptr);
}

void FakeSettingsPortal::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, gpointer data) noexcept {
  auto* self = static_cast<FakeSettingsPortal*>(data);
  if (self->m_hang) {
    // The handler owns the invocation, so keeping it without a reply leaves the caller waiting.
    self->m_held.push_back(invocation);
    return;
  }
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  // "&s" borrows the strings from `parameters`, so nothing is freed. Both methods take the same
  // two strings.
  g_variant_get(parameters, "(&s&s)", &name_space, &key);
  auto found = self->m_values.find({name_space, key});
  if (found == self->m_values.end()) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  // Counts only reads that found a value; held and unknown ones are left out.
  ++self->m_reads;
  // Read wraps the value in one more variant than ReadOne.
  GVariant* value = found->second;
  // For a stored uint32 1, ReadOne replies (<uint32 1>,) and Read replies (<<uint32 1>>,).
  if (g_strcmp0(method, "Read") == 0)
    value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

} // namespace zv::webkit_test
