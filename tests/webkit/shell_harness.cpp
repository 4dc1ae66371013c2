/*
 * Builds the shell over a scratch home and a given origin, then stands between the platform layer
 * and the shell as the delegate, so that a test can watch and bend what passes. Construction
 * prepares environment, configuration, platform app and shell in that order and stops at the first
 * failure with a message and no shell, so ok() has to hold before run(). run() hands this object
 * to the app, setup() queues the test body as an idle callback, and the body's waits iterate the
 * main context that called it. Page loads and process ends go into m_loads, which the counting and
 * journal methods read.
 */
#include "webkit/shell_harness.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "url/url.h"

namespace zv::webkit_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

ShellHarness::ShellHarness(const std::string& hosted_origin,
                           const std::function<void(platform::AppOptions&)>& adjust) {
  // mkdtemp writes the generated name over the X's, so the template has to be a writable array.
  char scratch[] = "/tmp/zv-webkit-shell-XXXXXX";
  if (::mkdtemp(scratch) == nullptr) {
    m_error = "no scratch folder";
    return;
  }
  m_home = scratch;
  // Set before the configuration and the platform app are built, so that whatever reads these
  // variables from here on finds the scratch home.
  m_env.set("HOME", m_home);
  m_env.set("XDG_DATA_HOME", m_home / ".local/share");
  m_env.set("XDG_CACHE_HOME", m_home / ".cache");
  m_env.set("XDG_CONFIG_HOME", m_home / ".config");
  m_env.set("XDG_STATE_HOME", m_home / ".local/state");

  auto config = core::build_shell_config();
  auto origin = url::parse(hosted_origin);
  if (!config || !origin || !origin->host) {
    m_error = "no configuration";
    return;
  }
  m_config = *config;
  // The record holds views of texts that live as long as this harness.
  static std::vector<std::unique_ptr<std::string>> texts;
  // Each text has its own heap allocation, so growth of the vector moves pointers and not
  // characters. A short string held by value keeps its characters inside itself, and the second
  // push_back could leave hosted_origin dangling.
  texts.push_back(std::make_unique<std::string>(hosted_origin));
  m_config.hosted_origin = *texts.back();
  texts.push_back(std::make_unique<std::string>(*origin->host));
  m_config.product_domain = *texts.back();
  // Addresses for the desktop are written down, never opened.
  m_config.launcher_program = ZV_LAUNCHER_RECORDER;
  m_env.set("ZV_LAUNCHER_LOG", m_home / "launched.log");

  auto options = wiring::app_options(m_config);
  if (adjust)
    adjust(options);
  auto app = platform::build_app(std::move(options));
  if (!app) {
    m_error = app.error().message;
    return;
  }
  m_app = *app;
  // The cast is unchecked: it relies on build_app making the GTK app in this build.
  m_gtk_app = static_cast<platform::gtk::GtkPlatformApp*>(m_app.get());

  wiring::WiringSeams seams;
  seams.register_schemes = [](const std::vector<std::string>&, const std::string&) {};
  seams.update_step = [](const platform::AppPtr&, const core::BootStatePtr&,
                         const core::ShellConfig&) {};
  seams.start_watchdog = [](const platform::AppPtr&, const core::BootStatePtr&) {};
  // The lambda shares ownership of the list, so it stays valid even if the shell keeps the seam
  // longer than the harness lives.
  seams.show_items = [shown = m_shown](const std::vector<std::string>& urls) -> Status {
    shown->insert(shown->end(), urls.begin(), urls.end());
    return {};
  };
  auto shell = wiring::AppWiring::create(
      m_app, m_config, {Clock::now(), {"webkit-test"}, nullptr, ""}, std::move(seams));
  if (!shell) {
    m_error = shell.error().message;
    return;
  }
  // Assigned last, so a non-null m_shell means that every step before it succeeded.
  m_shell = *shell;
}

// The folder goes while the app and the shell still exist, since members are destroyed after this
// body. The path is empty when no folder was made, and the error code keeps a failed removal from
// throwing out of the destructor.
ShellHarness::~ShellHarness() {
  std::error_code ignored;
  if (!m_home.empty())
    fs::remove_all(m_home, ignored);
}

platform::RunOutcome ShellHarness::run(const std::function<void(ShellHarness&)>& body,
                                       std::chrono::seconds limit) {
  m_body = body;
  // The deadline has its own thread, so it also counts while the body blocks the loop. The weak
  // pointer keeps this sleeping thread from extending the app's life or touching it once it is
  // gone.
  std::thread([weak = std::weak_ptr<platform::App>(m_app), limit] {
    std::this_thread::sleep_for(limit);
    if (auto a = weak.lock())
      a->exit(1);
  }).detach();
  return m_app->run(*this);
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout. The iteration does not block, so an idle loop cannot sleep past the deadline; a slow
// callback or predicate can still overrun it.
bool ShellHarness::spin_until(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= end)
      return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void ShellHarness::spin_for(std::chrono::milliseconds duration) {
  const auto end = Clock::now() + duration;
  // The extra second lets the predicate end the wait: for 500 ms it holds at 500, well before the
  // time-out at 1500.
  spin_until([&] { return Clock::now() >= end; }, duration + std::chrono::seconds(1));
}

std::string ShellHarness::eval(const std::string& label, const std::string& expression) {
  auto w = window(label);
  if (!w || !w->web_view())
    return "null";
  struct State {
    bool done = false;
    std::string json = "null";
  } state;
  webkit_web_view_evaluate_javascript(
      w->web_view(), ("JSON.stringify(" + expression + ")").c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        // JSON.stringify gives undefined, not a string, for undefined or a function, and a script
        // that throws gives no value; both leave "null". A page string comes back with its JSON
        // quotes.
        if (value && jsc_value_is_string(value)) {
          char* text = jsc_value_to_string(value);
          s->json = text;
          g_free(text);
        }
        if (value)
          g_object_unref(value);
        s->done = true;
      },
      &state);
  spin_until([&] { return state.done; }, std::chrono::seconds(10));
  return state.json;
}

std::shared_ptr<platform::gtk::GtkPlatformWindow>
ShellHarness::window(const std::string& label) const {
  return std::static_pointer_cast<platform::gtk::GtkPlatformWindow>(m_app->get_window(label));
}

int ShellHarness::finished_loads(const std::string& label, const std::string& url) const {
  int n = 0;
  // The whole entry must match, so the URL has to be spelled as it was reported, trailing slash
  // included. The additions bind first, then the comparison, then the choice of 1 or 0.
  for (const auto& load : m_loads)
    n += load == label + " finished " + url ? 1 : 0;
  return n;
}

std::string ShellHarness::journal() const {
  std::string text;
  for (const auto& load : m_loads)
    text += "\n  " + load;
  return text;
}

std::vector<std::string> ShellHarness::launched() const {
  std::ifstream in(m_home / "launched.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Feeds the events straight to GTK, without the display server. The view must be realized, as its
// GdkWindow is the target and x and y are relative to it.
void ShellHarness::click(WebKitWebView* view, double x, double y, guint button, guint state) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops a reference to the window, so the event needs one of its own.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.x = x;
    event->button.y = y;
    event->button.button = button;
    event->button.state = state;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

std::vector<std::string> ShellHarness::page_scripts() {
  return m_shell->page_scripts();
}
void ShellHarness::window_created(const platform::WindowPtr& window) {
  m_shell->window_created(window);
}
Status ShellHarness::setup() {
  // A failed setup returns before the body is queued, so the body does not run on a half-built
  // shell.
  auto ok = m_shell->setup();
  if (!ok)
    return ok;
  // The body runs once the loop does, and spins it while it waits.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<ShellHarness*>(data);
        // An exception must not unwind through GLib's C frames, so it becomes a test failure here.
        try {
          self->m_body(*self);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "the test body threw: " << e.what();
        }
        // Reached after a throw as well, so exit code 0 means the body ended, not that it passed.
        // GLib does not re-enter a source being dispatched, so the body's own spinning cannot
        // start it twice.
        self->m_app->exit(0);
        return G_SOURCE_REMOVE;
      },
      this);
  return {};
}
void ShellHarness::page_load(const std::string& label, platform::PageLoadEvent event,
                             const std::string& url) {
  const bool finished = event == platform::PageLoadEvent::Finished;
  // Logged before the hold below, so a held load still counts in finished_loads().
  m_loads.push_back(label + (finished ? " finished " : " started ") + url);
  if (finished && hold_app_loads && label == "main" &&
      url.rfind(std::string(m_config.hosted_origin), 0) == 0) {
    return;
  }
  m_shell->page_load(label, event, url);
}
platform::SchemeResponse ShellHarness::local_scheme_request(const platform::SchemeRequest& r) {
  auto response = m_shell->local_scheme_request(r);
  // Runs after the shell has answered, so its changes are what the platform layer receives.
  if (local_filter)
    local_filter(r, response);
  return response;
}
platform::DocumentToken ShellHarness::document_committed(const std::string& label) {
  return m_shell->document_committed(label);
}
void ShellHarness::bridge_call(const platform::BridgeCall& call, platform::BridgeReply reply) {
  m_shell->bridge_call(call, std::move(reply));
}
void ShellHarness::exiting() {
  m_shell->exiting();
}
void ShellHarness::web_process_ended(const std::string& label) {
  m_loads.push_back(label + " process-ended");
  m_shell->web_process_ended(label);
}
void ShellHarness::permission_requested(const platform::PermissionRequest& request,
                                        platform::PermissionReply reply) {
  m_shell->permission_requested(request, std::move(reply));
}
platform::NotificationOrigins ShellHarness::notification_origins() {
  return m_shell->notification_origins();
}
void ShellHarness::notification_activated(const std::string& label) {
  m_shell->notification_activated(label);
}
std::optional<platform::WindowSpec>
ShellHarness::new_window_requested(const platform::NewWindowRequest& request) {
  return m_shell->new_window_requested(request);
}
void ShellHarness::download_started(const platform::DownloadRequest& r,
                                    platform::DownloadReply reply) {
  m_shell->download_started(r, std::move(reply));
}
void ShellHarness::download_ended(const platform::DownloadResult& result) {
  m_shell->download_ended(result);
}

void ShellHarness::end_process() {
  std::error_code ignored;
  // _Exit runs no destructors and need not flush stdio, so the folder and the buffered output are
  // dealt with here first.
  fs::remove_all(m_home, ignored);
  std::fflush(nullptr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

} // namespace zv::webkit_test
