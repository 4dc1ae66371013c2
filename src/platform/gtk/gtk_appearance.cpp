/*
 * Carries the desktop's colour-scheme and animations settings over into GTK's and works out
 * whether the resulting look is dark. start records GTK's own look, then asks for the session bus;
 * on_bus subscribes to changes and sends one read per setting. Answers and change signals meet in
 * take, which writes through set_toolkit, and refresh_dark alone stores m_dark. Callbacks hold a
 * bare pointer to the object, so the destructor cancels pending calls, and on_bus and on_read test
 * for cancellation before using it.
 */
#include "platform/gtk/gtk_appearance.h"

#include <memory>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "util/log.h"

namespace zv::platform::gtk {

namespace {

constexpr char SERVICE[] = "org.freedesktop.portal.Desktop";
constexpr char PATH[] = "/org/freedesktop/portal/desktop";
constexpr char INTERFACE[] = "org.freedesktop.portal.Settings";
constexpr char NOT_FOUND[] = "org.freedesktop.portal.Error.NotFound";

constexpr char PREFER_DARK[] = "gtk-application-prefer-dark-theme";
constexpr char THEME_NAME[] = "gtk-theme-name";
constexpr char ANIMATIONS[] = "gtk-enable-animations";

using Setting = DesktopAppearance::Setting;

struct Key {
  const char* name_space;
  const char* key;
};

// Every setting but ColorScheme gets the animations key, so a new Setting needs a branch here, a
// slot in m_changed and a place in the loop of on_setting_changed.
Key key_of(Setting setting) {
  if (setting == Setting::ColorScheme)
    return {"org.freedesktop.appearance", "color-scheme"};
  return {"org.gnome.desktop.interface", "enable-animations"};
}

// Context of one call on the bus: allocated in read, freed by on_read. It carries legacy so that
// the answer knows whether the older method has been tried already.
struct ReadCall {
  DesktopAppearance* self;
  Setting setting;
  bool legacy;
};

bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// The older Read wraps the value in one more variant than ReadOne does; a
// service may wrap it further still.
GVariantPtr unwrap(GVariant* value) {
  // Takes a reference of its own, since GVariantPtr gives one up at its end and the caller still
  // owns value.
  GVariantPtr inner(g_variant_ref(value));
  // A ReadOne answer reaches this as a plain uint32 1 and the loop does not run; the same setting
  // from Read is still a variant holding uint32 1 and takes one turn.
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT))
    inner = GVariantPtr(g_variant_get_variant(inner.get()));
  return inner;
}

// Whether the session has a bus to ask: its address in the environment, or
// the user's bus in the runtime folder. Without either GLib would start a
// bus of its own for the X display (dbus-launch), which outlives the shell
// and holds nothing this asks for.
bool session_bus_present() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  // An address that is set but empty counts as none, and the socket in the runtime folder decides.
  if (address && *address)
    return true;
  std::unique_ptr<gchar, GFreeDeleter> user_bus(
      g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
  return g_file_test(user_bus.get(), G_FILE_TEST_EXISTS);
}

} // namespace

DesktopAppearance::DesktopAppearance(int answer_within_ms)
    : m_answer_within_ms(answer_within_ms), m_cancellable(g_cancellable_new()) {}

// Cancelling comes first: callbacks still due then finish with the cancelled error and leave the
// freed object alone.
DesktopAppearance::~DesktopAppearance() {
  g_cancellable_cancel(m_cancellable);
  g_object_unref(m_cancellable);
  if (m_bus) {
    if (m_subscription)
      g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
    g_object_unref(m_bus);
  }
  if (m_settings) {
    // Must precede the resets below, whose property notifications would otherwise call
    // refresh_dark on an object being destroyed.
    g_signal_handlers_disconnect_by_data(m_settings, this);
    set_toolkit(PREFER_DARK, std::nullopt, m_prefer_dark_set);
    set_toolkit(ANIMATIONS, std::nullopt, m_animations_set);
    g_object_unref(m_settings);
  }
}

void DesktopAppearance::start() {
  // Null when GTK has no default screen; the code then still follows the bus, but set_toolkit does
  // nothing.
  m_settings = gtk_settings_get_default();
  if (m_settings) {
    g_object_ref(m_settings);
    // WebKit follows these two live; so does the answer to a page's question.
    g_signal_connect(m_settings, "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(&DesktopAppearance::on_toolkit_look), this);
    g_signal_connect(m_settings, "notify::gtk-theme-name",
                     G_CALLBACK(&DesktopAppearance::on_toolkit_look), this);
  }
  // Gives dark() GTK's own answer before any word from the bus, and the only one if none comes.
  refresh_dark();
  if (!session_bus_present()) {
    say_unavailable(nullptr);
    return;
  }
  g_bus_get(G_BUS_TYPE_SESSION, m_cancellable, &DesktopAppearance::on_bus, this);
}

void DesktopAppearance::on_bus(GObject*, GAsyncResult* result, gpointer data) noexcept {
  GErrorPtr error;
  GDBusConnection* bus = g_bus_get_finish(result, error.out());
  if (!bus && cancelled(error.get()))
    return; // the appearance is gone
  auto* self = static_cast<DesktopAppearance*>(data);
  try {
    if (!bus) {
      self->say_unavailable(error.get());
      return;
    }
    // Keeps the reference that g_bus_get_finish returned; the destructor releases it.
    self->m_bus = bus;
    // Only the service's owner is heard, whoever else is on the bus.
    self->m_subscription = g_dbus_connection_signal_subscribe(
        bus, SERVICE, INTERFACE, "SettingChanged", PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &DesktopAppearance::on_setting_changed, self, nullptr);
    // Read only after subscribing, so that a change made in between is announced rather than
    // missed.
    self->read(Setting::ColorScheme, false);
    self->read(Setting::Animations, false);
  } catch (...) {
    log::caught("appearance", "asking the desktop for its settings");
  }
}

void DesktopAppearance::read(Setting setting, bool legacy) {
  const Key key = key_of(setting);
  g_dbus_connection_call(m_bus, SERVICE, PATH, INTERFACE, legacy ? "Read" : "ReadOne",
                         g_variant_new("(ss)", key.name_space, key.key), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, m_answer_within_ms, m_cancellable,
                         &DesktopAppearance::on_read, new ReadCall{this, setting, legacy});
}

void DesktopAppearance::on_read(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  // Owned before the cancellation test, so the context is freed on that early return too.
  std::unique_ptr<ReadCall> call(static_cast<ReadCall*>(data));
  GErrorPtr error;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  if (!reply && cancelled(error.get()))
    return; // the appearance is gone
  try {
    call->self->read_answered(call->setting, call->legacy, reply.get(), error.get());
  } catch (...) {
    log::caught("appearance", "taking the desktop's settings");
  }
}

void DesktopAppearance::read_answered(Setting setting, bool legacy, GVariant* reply,
                                      const GError* error) {
  if (m_changed[int(setting)])
    return;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    GVariantPtr owned(value);
    take(setting, value);
    return;
  }
  // Falls back once at most: an unknown ReadOne leads to Read with legacy true, and if that is
  // unknown as well, the error goes on to say_unavailable.
  if (!legacy && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
    read(setting, true);
    return;
  }
  // A desktop that keeps no such setting says so; that is no fault.
  if (error && g_dbus_error_is_remote_error(error)) {
    std::unique_ptr<gchar, GFreeDeleter> name(g_dbus_error_get_remote_error(error));
    if (g_strcmp0(name.get(), NOT_FOUND) == 0)
      return;
  }
  say_unavailable(error);
}

void DesktopAppearance::on_setting_changed(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant* parameters,
                                           gpointer data) noexcept {
  // g_variant_get needs a value that fits its format string, so a signal of another shape is
  // dropped first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
    return;
  auto* self = static_cast<DesktopAppearance*>(data);
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The two strings are borrowed from parameters and not freed; the variant comes with a reference
  // of its own, which owned releases.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  GVariantPtr owned(value);
  try {
    for (Setting setting : {Setting::ColorScheme, Setting::Animations}) {
      const Key wanted = key_of(setting);
      if (g_strcmp0(name_space, wanted.name_space) == 0 && g_strcmp0(key, wanted.key) == 0) {
        // Marked before the value is looked at, so even a change of the wrong kind makes a late
        // read answer void.
        self->m_changed[int(setting)] = true;
        self->take(setting, value);
      }
    }
  } catch (...) {
    log::caught("appearance", "following a change of the desktop's settings");
  }
}

void DesktopAppearance::take(Setting setting, GVariant* value) {
  GVariantPtr inner = unwrap(value);
  if (setting == Setting::ColorScheme) {
    std::optional<platform::ColorSchemePreference> preference;
    if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32))
      preference = platform::color_scheme_preference(g_variant_get_uint32(inner.get()));
    if (!preference)
      log::debug("appearance", "the desktop's colour scheme is of no known kind; GTK's own look "
                               "stands");
    set_toolkit(PREFER_DARK, platform::prefer_dark_setting(preference), m_prefer_dark_set);
    refresh_dark();
    return;
  }
  std::optional<bool> enabled;
  if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN))
    enabled = g_variant_get_boolean(inner.get()) != FALSE;
  else
    log::debug("appearance", "the desktop's animations setting is not a yes or no; GTK's own "
                             "setting stands");
  set_toolkit(ANIMATIONS, platform::animations_setting(enabled), m_animations_set);
}

// No value means no override: the property is reset only if this object had set it, so a setting
// it never touched is left alone. For example, true sets the property and the flag, a following
// nullopt resets both, and a second nullopt does nothing.
void DesktopAppearance::set_toolkit(const char* property, std::optional<bool> value,
                                    bool& overridden) {
  if (!m_settings)
    return;
  if (value) {
    // Notifies at once: for the dark preference, on_toolkit_look runs inside this call, before
    // overridden is updated.
    g_object_set(m_settings, property, gboolean(*value), nullptr);
    overridden = true;
  } else if (overridden) {
    // Back to the value of the user's GTK configuration, which then follows
    // its own changes again.
    gtk_settings_reset_property(m_settings, property);
    overridden = false;
  }
}

void DesktopAppearance::on_toolkit_look(GObject*, GParamSpec*, gpointer self) noexcept {
  try {
    static_cast<DesktopAppearance*>(self)->refresh_dark();
  } catch (...) {
    log::caught("appearance", "reading GTK's look");
  }
}

void DesktopAppearance::refresh_dark() {
  platform::ToolkitLook look;
  if (m_settings) {
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(m_settings, PREFER_DARK, &prefer_dark, THEME_NAME, &theme_name, nullptr);
    // g_object_get hands out a copy of the string, freed here; a null name becomes an empty one.
    std::unique_ptr<gchar, GFreeDeleter> owned(theme_name);
    look.prefer_dark = prefer_dark != FALSE;
    look.theme_name = theme_name ? theme_name : "";
  }
  if (const char* forced = g_getenv("GTK_THEME"))
    look.forced_theme = forced;
  m_dark = platform::look_is_dark(look);
}

void DesktopAppearance::say_unavailable(const GError* error) {
  if (m_said_unavailable)
    return;
  // One flag for all causes: if both reads time out, only the first is logged.
  m_said_unavailable = true;
  log::debug("appearance", std::string("no word from the desktop's settings service, so GTK's "
                                       "own look and animations setting stand: ") +
                               (error ? error->message : "the session has no bus"));
}

} // namespace zv::platform::gtk
