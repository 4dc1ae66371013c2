#pragma once

// A fake of the desktop's settings service (org.freedesktop.portal.Desktop,
// interface org.freedesktop.portal.Settings) on the test's private session
// bus: it answers ReadOne and Read from the values a test gives it, and
// announces a change the way a desktop's dark-style switch does.

#include <gio/gio.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zv::webkit_test {

class FakeSettingsPortal {
public:
  // `read_one`: whether the service knows ReadOne, which older ones lack.
  explicit FakeSettingsPortal(bool read_one = true) : m_read_one(read_one) {}
  ~FakeSettingsPortal();
  FakeSettingsPortal(const FakeSettingsPortal&) = delete;
  FakeSettingsPortal& operator=(const FakeSettingsPortal&) = delete;

  // Sets a value before start(); a floating value is taken over.
  void preset(const std::string& name_space, const std::string& key, GVariant* value);
  // Owns the service's name; spins the main loop until it does.
  bool start();
  // Changes a value and announces the change.
  void change(const std::string& name_space, const std::string& key, GVariant* value);
  // How many reads (of either kind) were answered.
  int reads() const { return m_reads; }
  // From now on reads go unanswered, as from a service that hangs; they
  // are let go when the fake ends.
  void hang() { m_hang = true; }
  int held() const { return int(m_held.size()); }

private:
  static void on_method(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self) noexcept;

  bool m_read_one;
  std::map<std::pair<std::string, std::string>, GVariant*> m_values;
  GDBusConnection* m_bus = nullptr;
  guint m_registration = 0;
  guint m_owner = 0;
  bool m_owned = false;
  bool m_lost = false;
  int m_reads = 0;
  bool m_hang = false;
  std::vector<GDBusMethodInvocation*> m_held;
};

} // namespace zv::webkit_test
