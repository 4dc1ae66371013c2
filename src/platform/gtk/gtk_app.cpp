#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_scheme.h"
#include "platform/main_thread.h"
#include "util/exit_now.h"
#include "util/log.h"

namespace zv::platform::gtk {

namespace {

// One piece of work posted to the loop, and the app that counts it until it
// has run.
struct Posted {
  GtkPlatformApp* app;
  std::function<void()> work;
};

void run_work(const std::function<void()>& work, const char* what) noexcept {
  try {
    work();
  } catch (...) {
    // Posted work never throws into the loop.
    log::caught("shell", what);
  }
}

gboolean run_posted(gpointer data) noexcept {
  auto* posted = static_cast<Posted*>(data);
  run_work(posted->work, "work posted to the main loop");
  posted->app->posted_ran();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) noexcept {
  delete static_cast<Posted*>(data);
}

gboolean run_timer(gpointer data) noexcept {
  run_work(*static_cast<std::function<void()>*>(data), "a timer of the main loop");
  return G_SOURCE_REMOVE;
}

void free_timer(gpointer data) noexcept {
  delete static_cast<std::function<void()>*>(data);
}

// the delegate until run() is given the real one: pages get nothing, the
// local scheme answers nothing, and bridge calls are refused.
class NoDelegate final : public AppDelegate {
public:
  std::vector<std::string> page_scripts() override { return {}; }
  void window_created(const WindowPtr&) override {}
  Status setup() override { return {}; }
  void page_load(const std::string&, PageLoadEvent, const std::string&) override {}
  SchemeResponse local_scheme_request(const SchemeRequest&) override {
    return SchemeResponse{500, {{"Content-Type", "text/plain"}}, "no handler"};
  }
  DocumentToken document_committed(const std::string&) override { return {}; }
  void bridge_call(const BridgeCall&, BridgeReply reply) override {
    reply(false, "invalid bridge message");
  }
  void exiting() override {}
  void restart() override {}
};

NoDelegate no_delegate;

// A request to terminate (a session ending, a service manager) is a quit like
// any other: the loop ends and the exit handlers save what they keep.
gboolean on_terminate(gpointer self) noexcept {
  static_cast<GtkPlatformApp*>(self)->exit(0);
  return G_SOURCE_CONTINUE;
}

} // namespace

GtkPlatformApp::GtkPlatformApp(AppOptions options)
    : m_options(std::move(options)), m_delegate(&no_delegate),
      m_main_thread(std::this_thread::get_id()), m_pool(new WorkerPool()),
      // It runs while the rest of the shell is set up, and is asked for its
      // answer just before the first web process starts.
      m_sandbox_probe(start_sandbox_probe()) {
  // Started before any window, so that the desktop's answer usually arrives
  // before the first page paints; it never holds the start up.
  m_appearance.start();
}

GtkPlatformApp::~GtkPlatformApp() = default;

WindowPtr GtkPlatformApp::get_window(std::string_view label) {
  main_thread_only("App::get_window");
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second;
}

std::vector<WindowPtr> GtkPlatformApp::windows() {
  main_thread_only("App::windows");
  std::vector<WindowPtr> out;
  for (auto& [label, window] : m_windows)
    out.push_back(window);
  return out;
}

std::shared_ptr<GtkPlatformWindow> GtkPlatformApp::find_by_view(WebKitWebView* view) {
  for (auto& [label, window] : m_windows) {
    if (window->web_view() == view)
      return window;
  }
  return nullptr;
}

Result<WindowPtr> GtkPlatformApp::create_window(const WindowSpec& window_spec) {
  if (!on_main_thread())
    return make_error("windows are created on the main thread");
  if (get_window(window_spec.label)) {
    return make_error("a window with the label `" + window_spec.label + "` already exists");
  }
  auto window = std::make_shared<GtkPlatformWindow>(*this, window_spec);
  m_windows.emplace(window_spec.label, window);
  if (auto created = window->create(); !created) {
    m_windows.erase(window_spec.label);
    return created.error();
  }
  try {
    delegate().window_created(window);
  } catch (...) {
    log::caught("window", "setting up window `" + window_spec.label + "`");
  }
  return WindowPtr(window);
}

void GtkPlatformApp::window_destroyed(const std::string& label) {
  m_windows.erase(label);
  const bool last = m_windows.empty();
  // Like any desktop app, the shell quits when its last window is gone.
  if (last && m_loop_running)
    gtk_main_quit();
}

bool GtkPlatformApp::on_main_thread() const {
  return std::this_thread::get_id() == m_main_thread;
}

bool GtkPlatformApp::post(std::function<void()> work) {
  return post_at(G_PRIORITY_DEFAULT, std::move(work));
}

bool GtkPlatformApp::post_at(int priority, std::function<void()> work) {
  // Counted under the lock that run() takes to mark the loop done, so that
  // work accepted while the loop ends is still run before run() returns.
  std::lock_guard lock(m_posted_mutex);
  if (m_loop_done)
    return false;
  ++m_posted_waiting;
  g_idle_add_full(priority, run_posted, new Posted{this, std::move(work)}, free_posted);
  return true;
}

void GtkPlatformApp::posted_ran() {
  std::lock_guard lock(m_posted_mutex);
  --m_posted_waiting;
}

void GtkPlatformApp::run_accepted_posts() {
  {
    std::lock_guard lock(m_posted_mutex);
    m_loop_done = true;
  }
  for (;;) {
    {
      std::lock_guard lock(m_posted_mutex);
      if (m_posted_waiting == 0)
        return;
    }
    // Posted work is an idle source, always ready, so this never waits.
    g_main_context_iteration(nullptr, TRUE);
  }
}

void GtkPlatformApp::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  main_thread_only("App::post_after");
  const auto ms = delay.count() < 0 ? 0 : delay.count();
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), run_timer,
                     new std::function<void()>(std::move(work)), free_timer);
}

void GtkPlatformApp::main_thread_only(const char* call) const {
  check_main_thread(on_main_thread(), call);
}

void GtkPlatformApp::spawn(std::function<void()> work) {
  m_pool->spawn(std::move(work));
}

std::vector<Monitor> GtkPlatformApp::available_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display)
    return out;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    out.push_back(Monitor{model ? model : "",
                          {geometry.x * scale, geometry.y * scale},
                          {static_cast<std::uint32_t>(geometry.width * scale),
                           static_cast<std::uint32_t>(geometry.height * scale)},
                          double(scale),
                          {work.x * scale, work.y * scale},
                          {static_cast<std::uint32_t>(work.width * scale),
                           static_cast<std::uint32_t>(work.height * scale)}});
  }
  return out;
}

std::optional<Monitor> GtkPlatformApp::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display)
    return std::nullopt;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  auto all = available_monitors();
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count && i < static_cast<int>(all.size()); ++i) {
    if (gdk_display_get_monitor(display, i) == primary)
      return all[static_cast<std::size_t>(i)];
  }
  if (!all.empty())
    return all.front();
  return std::nullopt;
}

PhysicalPosition GtkPlatformApp::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display)
    return {};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer)
    gdk_device_get_position(pointer, nullptr, &x, &y);
  return {x, y};
}

void GtkPlatformApp::run_exit_handlers() {
  std::call_once(m_exit_once, [this] {
    try {
      delegate().exiting();
    } catch (...) {
      log::caught("shell", "the exit handlers");
    }
  });
}

void GtkPlatformApp::exit(int code) {
  m_exit_code = code;
  if (on_main_thread()) {
    if (m_loop_running)
      gtk_main_quit();
  } else {
    post([this] {
      if (m_loop_running)
        gtk_main_quit();
    });
  }
}

void GtkPlatformApp::relaunch() {
  // The exit clean-up runs as on quit: windows close normally, then the exit
  // handlers run, then the new process is started and this one ends.
  auto finish = [this] {
    for (auto& window : windows())
      (void)window->close();
    run_exit_handlers();
    try {
      delegate().restart();
    } catch (...) {
      log::caught("shell", "starting the new process");
    }
    exit_now(0);
  };
  if (on_main_thread())
    finish();
  if (post(finish)) {
    // Wait for the loop to end the process.
    for (;;)
      pause();
  }
  finish();
  exit_now(0);
}

void GtkPlatformApp::handle_scheme_request(WebKitURISchemeRequest* request,
                                           gpointer data) noexcept {
  auto* self = static_cast<GtkPlatformApp*>(data);
  std::string first_url;
  try {
    if (auto window = self->find_by_view(webkit_uri_scheme_request_get_web_view(request)))
      first_url = window->first_url();
  } catch (...) {
    // The request is then answered as one of no known web view.
    log::caught("pages", "finding the web view of a page request");
  }
  answer_scheme_request(request, std::move(first_url), [self](const SchemeRequest& r) {
    return self->delegate().local_scheme_request(r);
  });
}

WebKitWebContext* GtkPlatformApp::make_context() {
  const auto& data = m_options.website_data_dir;
  const auto& cache = m_options.website_cache_dir;
  if (data.empty() || cache.empty())
    return webkit_web_context_get_default();
  // One store for every web view of the shell: the splash page and the main
  // window share it, and the local scheme is registered on it once.
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // Without a file of their own, cookies live in memory only and a sign-in
  // ends with the process. Session cookies are never written to it.
  std::string cookies = data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // The context lives for the process, like the default one.
  return webkit_web_context_new_with_website_data_manager(manager.get());
}

RunOutcome GtkPlatformApp::run(AppDelegate& delegate) {
  if (!on_main_thread())
    return RunOutcome{0, RunFailure::Platform, "the loop runs on the main thread"};
  m_page_scripts = delegate.page_scripts();
  m_delegate = &delegate;
  m_context = make_context();
  if (auto confined = confine_web_processes(); !confined)
    return RunOutcome{0, RunFailure::Platform, confined.error().message};
  connect_context();
  if (!m_options.local_scheme.empty()) {
    register_local_scheme(m_context, m_options.local_scheme, &GtkPlatformApp::handle_scheme_request,
                          this);
  }
  m_loop_running = true;
  g_unix_signal_add(SIGTERM, on_terminate, this);
  g_unix_signal_add(SIGINT, on_terminate, this);
  for (const auto& window_spec : m_options.configured_windows) {
    if (auto created = create_window(window_spec); !created)
      return RunOutcome{0, RunFailure::Platform, created.error().message};
  }
  // The configured windows go to the display server before setup builds the
  // rest, so the splash window appears without waiting for it.
  if (GdkDisplay* display = gdk_display_get_default())
    gdk_display_flush(display);
  if (auto ok = delegate.setup(); !ok)
    return RunOutcome{0, RunFailure::Setup, ok.error().message};
  if (!m_windows.empty())
    gtk_main();
  m_loop_running = false;
  run_accepted_posts();
  run_exit_handlers();
  return RunOutcome{m_exit_code.load(), RunFailure::None, {}};
}

Result<AppPtr> build_app(AppOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return make_error("cannot open the display: is DISPLAY or WAYLAND_DISPLAY set?");
  }
  if (!options.program_name.empty())
    g_set_prgname(options.program_name.c_str());
  if (!options.app_name.empty())
    g_set_application_name(options.app_name.c_str());
  return AppPtr(std::make_shared<GtkPlatformApp>(std::move(options)));
}

} // namespace zv::platform::gtk

namespace zv::platform {
Result<AppPtr> build_app(AppOptions options) {
  return gtk::build_app(std::move(options));
}
} // namespace zv::platform
