#pragma once

// A private session bus for one test process and a fake desktop notification
// service on it (org.freedesktop.Notifications), which records every notice
// it is sent and can act for the user: click a notice or one of its actions.
// The bus must be started before anything of the process connects to the
// session bus; it ends with the process.

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zv::webkit_test {

// Starts dbus-daemon on a fresh address and points DBUS_SESSION_BUS_ADDRESS
// at it; false when it cannot.
bool start_private_session_bus();

class FakeNotificationService {
public:
  struct Notice {
    std::uint32_t id = 0;
    std::string app_name;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions; // id, label, id, label, ...
    std::map<std::string, std::string> string_hints;
  };

  FakeNotificationService() = default;
  ~FakeNotificationService();
  FakeNotificationService(const FakeNotificationService&) = delete;
  FakeNotificationService& operator=(const FakeNotificationService&) = delete;

  // Owns the service's name on the session bus; spins the main loop until it
  // does. False when it cannot.
  bool start();

  const std::vector<Notice>& notices() const { return m_notices; }
  const std::vector<std::uint32_t>& closed() const { return m_closed; }
  // What the desktop sends when the user picks an action ("default" is a
  // click on the notice).
  void invoke(std::uint32_t id, const std::string& action);

private:
  static void on_method(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self) noexcept;

  GDBusConnection* m_bus = nullptr;
  guint m_registration = 0;
  guint m_owner = 0;
  bool m_owned = false;
  bool m_lost = false;
  std::uint32_t m_next_id = 1;
  std::vector<Notice> m_notices;
  std::vector<std::uint32_t> m_closed;
};

} // namespace zv::webkit_test
