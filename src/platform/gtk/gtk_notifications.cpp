#include "platform/gtk/gtk_notifications.h"

#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_platform.h"
#include "util/log.h"

namespace zv::platform::gtk {

namespace {

constexpr char SERVICE[] = "org.freedesktop.Notifications";
constexpr char PATH[] = "/org/freedesktop/Notifications";
// Notices the service never reports closed are forgotten beyond this many:
// their clicks no longer reach the page, and memory stays bounded.
constexpr std::size_t MAX_TRACKED = 256;
// A service that does not answer must not keep a notice waiting for long.
constexpr int CALL_TIMEOUT_MS = 5000;

struct NotifyCall {
  std::shared_ptr<NotificationService*> alive;
  std::uint64_t handle;
};

struct CapabilitiesCall {
  std::shared_ptr<NotificationService*> alive;
};

// The notice of a page's notification, to take off the desktop when the page
// closes it. The service lives for the process.
struct Closer {
  NotificationService* service;
  std::uint64_t handle;
};

void on_page_closed_notification(WebKitNotification*, gpointer data) noexcept {
  auto* closer = static_cast<Closer*>(data);
  try {
    closer->service->close(closer->handle);
  } catch (...) {
    log::caught("notifications", "withdrawing a page's notice");
  }
}

// The user has come to the window: it no longer wants attention. The handler
// runs once per mark.
gboolean on_focus_after_attention(GtkWidget* window, GdkEvent*, gpointer) noexcept {
  gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_focus_after_attention),
                                       nullptr);
  return FALSE;
}

// A notice that arrives while the user is elsewhere marks the page's window
// as wanting attention (on X11 the window manager's urgency hint, which the
// taskbar shows) until the user focuses it. A notice for the window the user
// is looking at marks nothing. GTK 3 has no such mark on Wayland, where this
// does nothing.
void ask_for_attention(GtkWindow* window) {
  if (gtk_window_is_active(window) || gtk_window_get_urgency_hint(window))
    return;
  gtk_window_set_urgency_hint(window, TRUE);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_after_attention), nullptr);
}

} // namespace

NotificationService::NotificationService(NotifierIdentity identity)
    : m_identity(std::move(identity)), m_alive(std::make_shared<NotificationService*>(this)) {}

NotificationService::~NotificationService() {
  *m_alive = nullptr;
  if (m_bus) {
    if (m_subscription)
      g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
    g_object_unref(m_bus);
  }
}

GDBusConnection* NotificationService::bus() {
  if (m_bus_tried)
    return m_bus;
  m_bus_tried = true;
  GErrorPtr error;
  m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (!m_bus) {
    log::warning("notifications", std::string("no session bus, so no notices: ") +
                                      (error ? error->message : "no reason given"));
    return nullptr;
  }
  // Signals are taken only from the service's owner, whoever else is on the
  // bus.
  m_subscription = g_dbus_connection_signal_subscribe(
      m_bus, SERVICE, SERVICE, nullptr, PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &NotificationService::on_signal, this, nullptr);
  // Whether the body is read as markup; the first notice does not wait.
  g_dbus_connection_call(m_bus, SERVICE, PATH, SERVICE, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr,
                         &NotificationService::on_capabilities, new CapabilitiesCall{m_alive});
  return m_bus;
}

void NotificationService::on_capabilities(GObject* source, GAsyncResult* result,
                                          gpointer data) noexcept {
  std::unique_ptr<CapabilitiesCall> call(static_cast<CapabilitiesCall*>(data));
  GErrorPtr error;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  NotificationService* self = *call->alive;
  if (!self || !reply)
    return;
  GVariantIter* names = nullptr;
  g_variant_get(reply.get(), "(as)", &names);
  bool markup = false;
  const gchar* name = nullptr;
  while (g_variant_iter_next(names, "&s", &name))
    markup = markup || g_strcmp0(name, "body-markup") == 0;
  g_variant_iter_free(names);
  self->m_body_markup = markup;
}

std::uint64_t NotificationService::show(const DesktopNotice& notice, NoticeActionHandler on_action,
                                        std::function<void()> on_closed) {
  const std::uint64_t handle = m_next_handle++;
  GDBusConnection* connection = bus();
  if (!connection) {
    if (on_closed)
      on_closed();
    return handle;
  }
  while (m_shown.size() >= MAX_TRACKED)
    m_shown.erase(m_shown.begin());
  m_shown[handle] = Shown{0, std::move(on_action), std::move(on_closed), false};

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& action : notice.actions) {
    g_variant_builder_add(&actions, "s", action.id.c_str());
    g_variant_builder_add(&actions, "s", action.label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!m_identity.desktop_entry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(m_identity.desktop_entry.c_str()));
  }
  // The summary is plain text to every service (one that took markup there
  // would break the protocol, and GNOME's escapes it itself); the body is
  // markup to most, so a page's links and images would show as the app's.
  std::unique_ptr<gchar, GFreeDeleter> body(m_body_markup
                                                ? g_markup_escape_text(notice.body.c_str(), -1)
                                                : g_strdup(notice.body.c_str()));
  g_dbus_connection_call(connection, SERVICE, PATH, SERVICE, "Notify",
                         g_variant_new("(susssasa{sv}i)", m_identity.app_name.c_str(), 0u,
                                       m_identity.icon_name.c_str(), notice.title.c_str(),
                                       body.get(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr,
                         &NotificationService::on_notify_done, new NotifyCall{m_alive, handle});
  return handle;
}

void NotificationService::on_notify_done(GObject* source, GAsyncResult* result,
                                         gpointer data) noexcept {
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  GErrorPtr error;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  NotificationService* self = *call->alive;
  if (!self)
    return;
  try {
    if (!reply) {
      log::warning("notifications", std::string("the desktop did not show a notice: ") +
                                        (error ? error->message : "no reason given"));
      self->failed(call->handle);
      return;
    }
    std::uint32_t id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    self->shown(call->handle, id);
  } catch (...) {
    log::caught("notifications", "recording a shown notice");
  }
}

void NotificationService::shown(std::uint64_t handle, std::uint32_t id) {
  auto found = m_shown.find(handle);
  if (found == m_shown.end())
    return;
  found->second.id = id;
  if (found->second.close_when_known) {
    m_shown.erase(found);
    call_close(id);
  }
}

void NotificationService::failed(std::uint64_t handle) {
  auto found = m_shown.find(handle);
  if (found == m_shown.end())
    return;
  auto on_closed = std::move(found->second.on_closed);
  m_shown.erase(found);
  if (on_closed)
    on_closed();
}

void NotificationService::close(std::uint64_t handle) {
  auto found = m_shown.find(handle);
  if (found == m_shown.end())
    return;
  if (found->second.id == 0) {
    found->second.close_when_known = true;
    found->second.on_closed = nullptr;
    found->second.on_action = nullptr;
    return;
  }
  const std::uint32_t id = found->second.id;
  m_shown.erase(found);
  call_close(id);
}

void NotificationService::call_close(std::uint32_t id) {
  if (GDBusConnection* connection = bus()) {
    g_dbus_connection_call(connection, SERVICE, PATH, SERVICE, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           CALL_TIMEOUT_MS, nullptr, nullptr, nullptr);
  }
}

NotificationService::Shown* NotificationService::find_by_id(std::uint32_t id,
                                                            std::uint64_t* handle) {
  for (auto& [h, entry] : m_shown) {
    if (entry.id == id && id != 0) {
      *handle = h;
      return &entry;
    }
  }
  return nullptr;
}

void NotificationService::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* signal, GVariant* parameters,
                                    gpointer data) noexcept {
  auto* self = static_cast<NotificationService*>(data);
  try {
    const std::string name = signal ? signal : "";
    std::uint64_t handle = 0;
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      std::uint32_t id = 0;
      const gchar* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      if (Shown* entry = self->find_by_id(id, &handle); entry && entry->on_action) {
        auto on_action = entry->on_action;
        on_action(action ? action : "");
      }
    } else if (name == "NotificationClosed" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      std::uint32_t id = 0, reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      if (Shown* entry = self->find_by_id(id, &handle)) {
        auto on_closed = std::move(entry->on_closed);
        self->m_shown.erase(handle);
        if (on_closed)
          on_closed();
      }
    }
  } catch (...) {
    log::caught("notifications", "acting on the desktop's word about a notice");
  }
}

NotificationService& GtkPlatformApp::notifications() {
  if (!m_notifications) {
    m_notifications =
        new NotificationService({m_options.app_name, m_options.icon_name, m_options.desktop_entry});
  }
  return *m_notifications;
}

void GtkPlatformApp::notify(const DesktopNotice& notice, NoticeActionHandler on_action) {
  auto show = [self = shared_from_this(), notice, on_action = std::move(on_action)]() mutable {
    self->notifications().show(notice, std::move(on_action), nullptr);
  };
  if (on_main_thread()) {
    show();
  } else {
    post(std::move(show));
  }
}

// A page's notification goes out as this application's; a click on it is
// the page's click event and brings its window forward, and either side
// closing it closes it on the other. Shown while the user is in another
// window, it also marks its own window as wanting attention.
gboolean GtkPlatformWindow::handle_show_notification(WebKitNotification* notification) noexcept {
  try {
    using NotificationPtr = GObjectPtr<WebKitNotification>;
    auto held = NotificationPtr::ref(notification);
    DesktopNotice notice;
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    notice.title = title ? title : "";
    notice.body = body ? body : "";
    notice.actions = {{"default", "Open"}};
    std::weak_ptr<GtkPlatformWindow> weak = weak_from_this();
    auto& service = m_app.notifications();
    const std::uint64_t handle = service.show(
        notice,
        [held, weak](const std::string& action) {
          if (action != "default")
            return;
          webkit_notification_clicked(held.get());
          if (auto window = weak.lock())
            window->m_app.delegate().notification_activated(window->label());
        },
        [held] { webkit_notification_close(held.get()); });
    ask_for_attention(GTK_WINDOW(m_window));
    // The page closed it, or WebKit did for a newer one with the same tag.
    auto* closer = new Closer{&service, handle};
    g_signal_connect_data(
        notification, "closed", G_CALLBACK(on_page_closed_notification), closer,
        [](gpointer data, GClosure*) { delete static_cast<Closer*>(data); }, GConnectFlags(0));
  } catch (...) {
    log::caught("notifications", "showing a page's notice");
  }
  return TRUE;
}

} // namespace zv::platform::gtk
