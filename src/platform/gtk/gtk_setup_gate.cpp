// When setup runs. It builds the hidden main window, whose web process and
// page load compete for the processor with the splash page's; started at
// once, they hold the splash page's first frame back by about half of its
// time. So setup waits until the configured windows' first pages have
// loaded (their first frame follows within a frame), bounded so that a slow
// machine delays the rest of the boot by no more than SETUP_WAIT_MS. The
// boot's clocks are not affected: the minimum splash time counts from the
// launch instant, the offline watchdog from setup.

#include "platform/gtk/gtk_shell.h"

namespace zv::platform::gtk {

namespace {

constexpr guint SETUP_WAIT_MS = 2000;
// A moment after the load, for the page's first frame to be painted.
constexpr guint AFTER_LOAD_MS = 30;

} // namespace

void GtkShellApp::run_setup_after_first_pages() {
  if (!m_options.setup)
    return;
  bool any_visible = false;
  for (const auto& spec : m_options.configured_windows)
    any_visible = any_visible || spec.visible;
  // Without a window on screen there is nothing to wait for, and without a
  // window the loop does not run at all.
  if (!any_visible || m_windows.empty()) {
    if (auto ok = m_options.setup(); !ok)
      m_setup_failure = ok.error().message;
    return;
  }
  m_setup_pending = true;
  m_setup_timer = g_timeout_add(
      SETUP_WAIT_MS,
      [](gpointer data) noexcept -> gboolean {
        auto* self = static_cast<GtkShellApp*>(data);
        self->m_setup_timer = 0; // this source ends now
        self->first_page_loaded();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShellApp::first_page_loaded() {
  if (!m_setup_pending)
    return;
  if (m_setup_timer)
    g_source_remove(m_setup_timer);
  m_setup_timer = 0;
  m_setup_pending = false;
  g_timeout_add(
      AFTER_LOAD_MS,
      [](gpointer self) noexcept -> gboolean {
        static_cast<GtkShellApp*>(self)->run_deferred_setup();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShellApp::run_deferred_setup() noexcept {
  try {
    if (auto ok = m_options.setup(); !ok)
      m_setup_failure = ok.error().message;
  } catch (...) {
    m_setup_failure = "setup failed";
  }
  if (m_setup_failure && m_loop_running)
    gtk_main_quit();
}

} // namespace zv::platform::gtk
