#pragma once

// The GTK 3 + WebKitGTK platform layer.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_options.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_appearance.h"
#include "util/started_process.h"
#include "util/worker_pool.h"

namespace zv::platform::gtk {

class GtkPlatformApp;
class NotificationService;

class GtkPlatformWindow final : public Window,
                                public std::enable_shared_from_this<GtkPlatformWindow> {
public:
  GtkPlatformWindow(GtkPlatformApp& app, WindowSpec window_spec);
  ~GtkPlatformWindow() override;

  // Builds the toolkit objects and starts loading the first page at once,
  // whether the window is shown or hidden. Main thread.
  Status create();

  std::string label() const override { return m_window_spec.label; }
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status activate(const std::string& activation_token) override;
  Status close() override;
  Status navigate(const std::string& url) override;
  Status reload() override;
  Status eval(const std::string& script) override;
  void ask(const Question& question, AnswerHandler answered) override;

  Result<WindowSnapshot> snapshot() override;

  Status set_outer_position(PhysicalPosition position) override;
  Status set_inner_size(PhysicalSize size) override;
  Status maximize() override;
  Status unmaximize() override;
  Status toggle_maximize() override;
  Status toggle_devtools() override;

  void on_event(std::function<void(const WindowEvent&)> listener) override;

  WebKitWebView* web_view() const { return m_view; }
  GtkWidget* gtk_window() const { return m_window; }
  // The first page the window was created with.
  const std::string& first_url() const { return m_window_spec.url; }
  // The address of the top-level document on show; main thread.
  const std::string& committed_uri() const { return m_committed_uri; }
  // A window a page opened: its web view is related to the opener's (one
  // session, window.opener, postMessage) and WebKit loads its first page.
  // Set before create().
  void open_from(WebKitWebView* opener_view) { m_opener_view = opener_view; }

  // Toolkit callbacks; noexcept at the C boundary.
  void handle_load_changed(WebKitLoadEvent event) noexcept;
  gboolean handle_decide_policy(WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type) noexcept;
  gboolean handle_script_message(JSCValue* value, WebKitScriptMessageReply* reply) noexcept;
  gboolean handle_load_failed(WebKitLoadEvent event, const char* uri, GError* error) noexcept;
  gboolean handle_delete() noexcept;
  void handle_destroy() noexcept;
  gboolean handle_configure(GdkEventConfigure* event) noexcept;
  gboolean handle_window_state(GdkEventWindowState* event) noexcept;
  void handle_web_process_terminated() noexcept;
  gboolean handle_permission_request(WebKitPermissionRequest* request) noexcept;
  gboolean handle_show_notification(WebKitNotification* notification) noexcept;
  GtkWidget* handle_create(WebKitNavigationAction* action) noexcept;
  // A press of the user's (mouse button, key, touch) reached the web view.
  gboolean handle_user_press(GdkEvent* event) noexcept;
  void handle_ready_to_show() noexcept;
  void handle_page_close() noexcept;
  gboolean handle_key_press(GdkEventKey* event) noexcept;
  // Carries out a menu item's command on this window. Main thread.
  void perform(MenuRole role);

private:
  // Every request and the snapshot: main thread only (checked in debug
  // builds), and an error once the window is gone.
  Status usable_on_loop(const char* call) const;
  void emit_event(const WindowEvent& event);
  void document_committed() noexcept;
  static bool made_by_user(WebKitNavigationAction* action) noexcept;
  // A link clicked in a way that asks a browser for a new window (Control or
  // Shift held), which WebKit reports as an ordinary navigation.
  static bool asks_for_new_window(WebKitNavigationAction* action) noexcept;
  NewWindowRequest new_window_request(WebKitNavigationAction* action) const;
  void open_in_new_window(WebKitNavigationAction* action) noexcept;
  gboolean rule_response(WebKitResponsePolicyDecision* decision) noexcept;
  bool allow_navigation(const std::string& uri) noexcept;
  void hand_over_token() noexcept;
  void build_menu(GtkWidget* box);
  // The steps of create(), in order. The web view with its scripts, bridge
  // channel and signals comes first; then the top-level window (the one the
  // launcher prepared, when there is one, which the return value tells) gets
  // the window's settings, the view and its own signals; last the content is
  // shown and the page starts loading.
  void create_web_view();
  bool adopt_or_make_toplevel();
  void apply_window_spec(bool prepared);
  void put_view_in_window();
  void show_content_and_load();
  // The handlers of what pages ask of the desktop, each in its own file.
  void connect_page_requests();
  void apply_web_settings();
  void connect_menu_keys();

  GtkPlatformApp& m_app;
  WindowSpec m_window_spec;
  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  WebKitWebView* m_opener_view = nullptr; // only while create() runs
  GObjectPtr<WebKitUserContentManager> m_content;
  // The current top-level document: the URI it committed with and the token
  // it was handed. Main thread only.
  std::string m_committed_uri;
  std::string m_document_token;
  std::string m_token_script;
  bool m_destroyed = false;
  GdkWindowState m_state = GdkWindowState(0);
  // Under Wayland the window's position is neither known nor settable: the
  // position last asked for stands in for it, so a remembered position
  // survives a Wayland session unchanged instead of being read back as 0,0.
  bool m_wayland = false;
  PhysicalPosition m_wayland_position;
  bool m_have_position = false;
  bool m_load_failed = false;
  bool m_opened_by_page = false;
  // The user's presses in the web view so far (see NewWindowRequest), and
  // the last key press counted, which WebKit may hand back once more.
  std::uint64_t m_user_presses = 0;
  guint32 m_last_key_time = 0;
  guint16 m_last_keycode = 0;
  PhysicalPosition m_last_position;
  PhysicalSize m_last_size;
  std::vector<std::function<void(const WindowEvent&)>> m_listeners;
  // Calls that must go unanswered are held so WebKit sends no automatic
  // reply; the oldest is let go once the bound is reached.
  std::deque<ScriptReplyPtr> m_unanswered;
};

// Starts the check that bubblewrap can make the web pages' sandbox here,
// unless the user turned the sandbox off; see gtk_sandbox.cpp.
std::optional<Result<StartedProcess>> start_sandbox_probe();

class GtkPlatformApp final : public App, public std::enable_shared_from_this<GtkPlatformApp> {
public:
  explicit GtkPlatformApp(AppOptions options);
  ~GtkPlatformApp() override;

  WindowPtr get_window(std::string_view label) override;
  std::vector<WindowPtr> windows() override;
  Result<WindowPtr> create_window(const WindowSpec& window_spec) override;
  bool on_main_thread() const override;
  bool post(std::function<void()> work) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  void spawn(std::function<void()> work) override;
  std::vector<Monitor> available_monitors() override;
  std::optional<Monitor> primary_monitor() override;
  PhysicalPosition cursor_position() override;
  Theme theme() override { return m_appearance.dark() ? Theme::Dark : Theme::Light; }
  void notify(const DesktopNotice& notice, NoticeActionHandler on_action) override;
  void exit(int code) override;
  [[noreturn]] void relaunch() override;

  RunOutcome run(AppDelegate& delegate) override;

  const AppOptions& options() const { return m_options; }
  // The delegate of the running loop; before run() one that does nothing.
  AppDelegate& delegate() const { return *m_delegate; }
  // The scripts every top-level document gets, fixed when run() starts.
  const std::vector<std::string>& page_scripts() const { return m_page_scripts; }
  WebKitWebContext* context() const { return m_context; }
  void window_destroyed(const std::string& label);
  void show_about();
  std::shared_ptr<GtkPlatformWindow> find_by_view(WebKitWebView* view);
  // Creates the window a page of `opener` opens, hidden; nullptr when it
  // cannot be made. Main thread.
  std::shared_ptr<GtkPlatformWindow> create_popup(GtkPlatformWindow& opener,
                                                  const WindowSpec& popup);
  NotificationService& notifications();
  // Turns spell checking on, once, when the loop is next idle. Called when a
  // window is shown: nothing is typed before that, and loading the
  // dictionaries holds the main thread for tens of milliseconds, which
  // start-up cannot spare while the first web processes start and the
  // splash page paints through this thread.
  void start_spell_checking();

  // A posted piece of work has run.
  void posted_ran();
  // In debug builds, stops the process when `call` is made off the main
  // thread.
  void main_thread_only(const char* call) const;

private:
  // post() at a GLib priority of the caller's choosing.
  bool post_at(int priority, std::function<void()> work);
  // Refuses posts from now on and runs those already accepted.
  void run_accepted_posts();
  void run_exit_handlers();
  WebKitWebContext* make_context();
  static void handle_scheme_request(WebKitURISchemeRequest* request, gpointer self) noexcept;
  // What the web context does for every page: downloads and the
  // notification answers a new web process starts with.
  void connect_context();
  void apply_spell_checking();
  // Puts every web process of the context in WebKit's sandbox, before the
  // first one starts; fails (having said why, to the log and the user) when
  // this system cannot make the sandbox. See gtk_sandbox.cpp.
  Status confine_web_processes();
  void show_sandbox_refusal(const std::string& why);
  static void handle_download_started(WebKitWebContext* context, WebKitDownload* download,
                                      gpointer self) noexcept;
  static void handle_notification_origins(WebKitWebContext* context, gpointer self) noexcept;

  AppOptions m_options;
  AppDelegate* m_delegate;
  std::vector<std::string> m_page_scripts;
  std::thread::id m_main_thread;
  WebKitWebContext* m_context = nullptr;
  std::map<std::string, std::shared_ptr<GtkPlatformWindow>, std::less<>> m_windows;
  WorkerPool* m_pool; // lives for the process: blocked workers cannot be joined
  bool m_loop_running = false;
  std::mutex m_posted_mutex;
  bool m_loop_done = false;         // guarded by m_posted_mutex
  std::size_t m_posted_waiting = 0; // guarded by m_posted_mutex
  std::once_flag m_exit_once;
  // Set by exit() from any thread, read once the loop has ended.
  std::atomic<int> m_exit_code{0};
  // Made on first use, on the main thread; lives for the process.
  NotificationService* m_notifications = nullptr;
  bool m_spell_checking_started = false; // main thread
  // The check that the sandbox can be made, started with the platform layer
  // and asked for its answer when the first web process is about to start.
  std::optional<Result<StartedProcess>> m_sandbox_probe;
  // The desktop's dark style and its wish for less motion, passed to GTK's
  // settings, which every web view follows.
  DesktopAppearance m_appearance;
};

} // namespace zv::platform::gtk
