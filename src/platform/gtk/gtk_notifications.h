#pragma once

// The desktop's notification service (org.freedesktop.Notifications on the
// session bus), spoken to as this application: its name, its icon and its
// desktop entry go with every notice, so the desktop files the notices under
// the application and its per-application switch applies. A notice's text is
// plain text, whoever wrote it: the summary is plain text to every service,
// and the body is escaped for a service that reads markup there. Main thread
// only.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/web_content.h"

namespace zv::platform::gtk {

struct NotifierIdentity {
  std::string app_name;
  std::string icon_name;
  std::string desktop_entry;
};

class NotificationService {
public:
  explicit NotificationService(NotifierIdentity identity);
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  // Shows the notice. `on_action` runs with the id of an action the user
  // picks; `on_closed` once the notice is gone from the desktop (or could
  // not be shown). Returns a handle for close().
  std::uint64_t show(const DesktopNotice& notice, NoticeActionHandler on_action,
                     std::function<void()> on_closed);
  // Takes a notice off the desktop; its on_closed does not run.
  void close(std::uint64_t handle);

private:
  struct Shown {
    std::uint32_t id = 0; // the service's id, once it has answered
    NoticeActionHandler on_action;
    std::function<void()> on_closed;
    bool close_when_known = false;
  };

  GDBusConnection* bus();
  void call_close(std::uint32_t id);
  void shown(std::uint64_t handle, std::uint32_t id);
  void failed(std::uint64_t handle);
  Shown* find_by_id(std::uint32_t id, std::uint64_t* handle);
  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* signal, GVariant* parameters,
                        gpointer self) noexcept;
  static void on_notify_done(GObject* source, GAsyncResult* result, gpointer data) noexcept;
  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) noexcept;

  NotifierIdentity m_identity;
  GDBusConnection* m_bus = nullptr;
  bool m_bus_tried = false;
  guint m_subscription = 0;
  // Whether the service reads the body as markup. Until it has said, the
  // body is taken to be markup, as nearly every service does: a page's text
  // then shows escaped at worst, never as links or images of the app's.
  bool m_body_markup = true;
  std::uint64_t m_next_handle = 1;
  std::map<std::uint64_t, Shown> m_shown;
  // Shared with calls in flight, so an answer that comes after the service
  // is gone finds nothing to update.
  std::shared_ptr<NotificationService*> m_alive;
};

} // namespace zv::platform::gtk
