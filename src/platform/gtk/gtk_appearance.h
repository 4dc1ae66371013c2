#pragma once

// The desktop's style in every web view of the shell. GTK 3 does not read the
// desktop's dark-style switch by itself: desktops publish it through the
// settings service on the session bus (`color-scheme` in
// org.freedesktop.appearance), and some publish their wish for less motion
// only there too (`enable-animations` in org.gnome.desktop.interface).
// WebKit derives a page's `prefers-color-scheme` from GTK's "prefer dark"
// setting and theme name, and `prefers-reduced-motion` from GTK's animations
// setting, live; so the shell sets those toolkit settings from the desktop's
// words and every web view (splash, main window, popups) follows at once.
//
// Nothing here waits on the bus: the calls are asynchronous and bounded, and
// until (or unless) the desktop answers, GTK's own settings stand. A session
// without a bus or without the service costs one debug line.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <atomic>
#include <optional>

#include "platform/appearance.h"

namespace zv::platform::gtk {

class DesktopAppearance {
public:
  // `answer_within_ms` bounds each call to the settings service.
  explicit DesktopAppearance(int answer_within_ms = 3000);
  // Stops listening and gives GTK its own settings back.
  ~DesktopAppearance();
  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;

  // Starts reading the desktop's settings and following their changes.
  // Main thread, after GTK is initialised; returns at once.
  void start();

  // Whether the web views show the dark style now. Any thread.
  bool dark() const { return m_dark.load(); }

  // The two settings read from the service.
  enum class Setting { ColorScheme, Animations };

private:
  static void on_bus(GObject* source, GAsyncResult* result, gpointer data) noexcept;
  static void on_read(GObject* source, GAsyncResult* result, gpointer data) noexcept;
  static void on_setting_changed(GDBusConnection*, const gchar* sender, const gchar* path,
                                 const gchar* interface, const gchar* signal, GVariant* parameters,
                                 gpointer self) noexcept;
  static void on_toolkit_look(GObject*, GParamSpec*, gpointer self) noexcept;

  // Asks the service for one setting: ReadOne, or Read from a service that
  // predates it.
  void read(Setting setting, bool legacy);
  void read_answered(Setting setting, bool legacy, GVariant* reply, const GError* error);
  // Takes the desktop's value of a setting (a variant, possibly wrapped in
  // more variants); a value of the wrong kind counts as no word.
  void take(Setting setting, GVariant* value);
  void set_toolkit(const char* property, std::optional<bool> value, bool& overridden);
  void refresh_dark();
  void say_unavailable(const GError* error);

  int m_answer_within_ms;
  GCancellable* m_cancellable = nullptr;
  GDBusConnection* m_bus = nullptr;
  guint m_subscription = 0;
  GtkSettings* m_settings = nullptr;
  bool m_prefer_dark_set = false;
  bool m_animations_set = false;
  // A change the service announced is newer than any answer still on its
  // way, which then no longer counts.
  bool m_changed[2] = {false, false};
  bool m_said_unavailable = false;
  std::atomic<bool> m_dark{false};
};

} // namespace zv::platform::gtk
