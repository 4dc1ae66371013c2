#pragma once

// The platform layer: every window, web view and desktop facility the shell
// needs, with no toolkit type in it. The GTK + WebKitGTK backend implements it
// here; a Cocoa backend implements the same interface on macOS.
//
// Threading: one thread owns the windows. Every Window member and every App
// member but post(), spawn(), on_main_thread(), exit() and relaunch() is for
// the main thread only (debug builds stop on a call from elsewhere). A worker
// hands its result back with post(); a wait is a timer (post_after()), never
// a sleeping thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web_content.h"
#include "util/result.h"

namespace zv::platform {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  // The part of the monitor that windows may use (without panels and docks).
  // A zero size means the whole monitor.
  PhysicalPosition work_position;
  PhysicalSize work_size;
};

enum class PageLoadEvent { Started, Finished };

// A window as it is at one moment: what pages may read of it and what the
// window-state component remembers. Sizes and positions are physical pixels.
struct WindowSnapshot {
  std::string title;
  // The address of the web view's page (empty before its first load).
  std::string url;
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  double scale_factor = 1.0;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool visible = false;
  bool focused = false;
  bool always_on_top = false;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool enabled = true;
};

struct WindowEvent {
  enum class Kind { Moved, Resized, CloseRequested, Destroyed, Focused, Unfocused };
  Kind kind = Kind::Moved;
  PhysicalPosition position; // Moved: new outer position
  PhysicalSize size;         // Resized: new inner size
};

// Everything a window is created from; the backend maps each field onto what
// its toolkit can express.
struct WindowSpec {
  std::string label;
  std::string url; // first page, loaded at once
  std::string title;
  double width = 800; // logical inner size
  double height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  bool center = true;
  bool visible = true;
  bool focused = true;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool maximizable = true, minimizable = true, closable = true;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool javascript = true;
  // Whether the web view may composite its page with the GPU. A small page
  // of the shell's own paints its first frame sooner without: there is no GL
  // context to set up in its web process first.
  bool gpu_compositing = true;
  // Scripts run at document start in top-level documents only.
  std::vector<std::string> init_scripts;
  // Asked for every navigation of the web view's main frame, and for every
  // new window it would open; false cancels it before anything of the page is
  // shown. Loads inside frames are not asked.
  std::function<bool(const std::string& url)> on_navigation;
};

class Window {
public:
  virtual ~Window() = default;

  virtual std::string label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  // Brings the window forward for another launch of the application, with the
  // activation token the desktop gave that launch (an XDG activation token or
  // a startup-notification id), so that the window manager lets it take the
  // focus. set_focus() is the same without a token.
  virtual Status activate(const std::string& activation_token) = 0;
  virtual Status close() = 0;
  virtual Status navigate(const std::string& url) = 0;
  // Loads the window's current page again from the network, not the cache
  // (its first page when nothing has been loaded yet), as after its web
  // process ended.
  virtual Status reload() = 0;
  virtual Status eval(const std::string& script) = 0;
  // Puts the question to the user in a dialog of this window; `answered`
  // runs once, on the main thread. Main thread only.
  virtual void ask(const Question& question, AnswerHandler answered) = 0;

  // The window's state now; an error once the window is gone.
  virtual Result<WindowSnapshot> snapshot() = 0;

  virtual Status set_outer_position(PhysicalPosition position) = 0;
  virtual Status set_inner_size(PhysicalSize size) = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status toggle_maximize() = 0;
  virtual Status toggle_devtools() = 0;

  // Window events, delivered on the main thread. One listener list per window.
  virtual void on_event(std::function<void(const WindowEvent&)> listener) = 0;
};

using WindowPtr = std::shared_ptr<Window>;

// One request from a page through the command bridge. Who called is taken
// from the web view that delivered the call, never from the page. The backend
// reports facts only: what is local and what may be called is decided above.
struct BridgeCall {
  std::string window_label;
  std::string webview_label;
  // The URI that the web view's current top-level document committed with.
  // It never follows a load that has started but not committed, since the
  // document that made the call keeps running until then.
  std::string page_url;
  // The token handed to that document after it committed (empty until the
  // first commit). A call whose body names another token comes from a
  // document that has already been replaced, or from a frame.
  std::string document_token;
  std::string body; // the message as the page sent it (JSON text)
};

// A fresh token for a newly committed top-level document and the script that,
// evaluated in that document, hands the token to the page side of the bridge.
struct DocumentToken {
  std::string token;
  std::string script;
};

// Answers a bridge call exactly once: ok=true with a JSON result, or an error
// text. A call that must go unanswered is simply never replied to.
using BridgeReply = std::function<void(bool ok, const std::string& json_or_error)>;

struct SchemeRequest {
  std::string url;
  // The first page the requesting web view was created with (empty when the
  // request comes from no known web view).
  std::string webview_url;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class App;
using AppPtr = std::shared_ptr<App>;

// The product as the platform layer sees it: what every page gets, and the hooks
// the backend calls by name. The backend calls them on the main thread, while
// App::run() runs, except where a hook says otherwise.
class AppDelegate {
public:
  virtual ~AppDelegate() = default;

  // Scripts for every top-level document of every web view, at document
  // start. Asked once, before the first window is created.
  virtual std::vector<std::string> page_scripts() = 0;
  // A window and its web view exist; its first page is loading.
  virtual void window_created(const WindowPtr& window) = 0;
  // Called once the configured windows exist; a failure ends the run.
  virtual Status setup() = 0;
  // A load in a web view started or finished.
  virtual void page_load(const std::string& webview_label, PageLoadEvent event,
                         const std::string& url) = 0;
  // A request of the private page scheme; the response is sent as returned.
  virtual SchemeResponse local_scheme_request(const SchemeRequest& request) = 0;
  // A new top-level document has committed in a web view. The backend
  // evaluates the returned script in that document and stamps later calls
  // from the web view with the returned token.
  virtual DocumentToken document_committed(const std::string& webview_label) = 0;
  // A call through the command bridge; see BridgeReply.
  virtual void bridge_call(const BridgeCall& call, BridgeReply reply) = 0;
  // The loop has ended (quit, last window closed, or before a relaunch);
  // called once.
  virtual void exiting() = 0;
  // Starts the new process for App::relaunch(); its failure is ignored.
  virtual void restart() = 0;

  // What pages ask of the desktop. A shell that leaves one of these out
  // refuses: no permission, no new window, no download.

  // The web process that ran the web view's page has ended (a crash, the
  // memory limit, a kill); the view shows nothing until it loads again.
  virtual void web_process_ended(const std::string& webview_label) { (void)webview_label; }
  // A page requests a permission; `reply` runs once, now or later.
  virtual void permission_requested(const PermissionRequest& request, PermissionReply reply) {
    (void)request;
    reply(false);
  }
  // Asked whenever a new web process starts, so that it knows the answers.
  virtual NotificationOrigins notification_origins() { return {}; }
  // The user clicked a notification that a page of this web view showed.
  virtual void notification_activated(const std::string& webview_label) { (void)webview_label; }
  // A page asks for a new window: the window to open, related to the
  // opener's page (it shares its session, window.opener and postMessage), or
  // none. The backend creates it hidden and shows it once the page is ready.
  virtual std::optional<WindowSpec> new_window_requested(const NewWindowRequest& request) {
    (void)request;
    return std::nullopt;
  }
  // A download starts; `reply` says where it goes, or cancels it.
  virtual void download_started(const DownloadRequest& request, DownloadReply reply) {
    (void)request;
    reply(std::nullopt);
  }
  // A download that download_started() gave a path has ended.
  virtual void download_ended(const DownloadResult& result) { (void)result; }
};

// Why the loop could not run: the platform layer failed (a configured window
// could not be created) or the setup hook failed.
enum class RunFailure { None, Platform, Setup };

struct RunOutcome {
  int exit_code = 0;
  RunFailure failure = RunFailure::None;
  std::string message; // the failure's error text
};

// The light or dark style the web views show, which is what a page's
// `prefers-color-scheme` media query sees.
enum class Theme { Light, Dark };

class App {
public:
  virtual ~App() = default;

  // Looks a window up by label; nullptr when none exists.
  virtual WindowPtr get_window(std::string_view label) = 0;
  virtual std::vector<WindowPtr> windows() = 0;
  // Main thread only.
  virtual Result<WindowPtr> create_window(const WindowSpec& window_spec) = 0;

  virtual bool on_main_thread() const = 0;
  // Runs work on the event loop, after what is already queued; false when the
  // loop is gone. Any thread: it is how workers hand their results back. Work
  // that was accepted runs, even when the loop is ending.
  virtual bool post(std::function<void()> work) = 0;
  // Runs work on the event loop once `delay` has passed. Main thread only; a
  // timer still waiting when the loop ends never runs.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  // Runs work on the worker pool of the asynchronous runtime.
  virtual void spawn(std::function<void()> work) = 0;

  virtual std::vector<Monitor> available_monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual PhysicalPosition cursor_position() = 0;
  // The style the web views show now: the desktop's dark-style preference
  // where it states one, else the toolkit's own look. Any thread.
  virtual Theme theme() = 0;

  // Shows a notice through the desktop's notification service as this
  // application; `on_action` runs on the main thread when the user picks one
  // of its actions. A desktop without the service shows nothing.
  virtual void notify(const DesktopNotice& notice, NoticeActionHandler on_action) = 0;

  // Ends the event loop; the exit handlers run, then run() returns. Any
  // thread.
  virtual void exit(int code) = 0;
  // Runs the exit handlers, starts the executable again and ends the process
  // with status 0. Any thread.
  [[noreturn]] virtual void relaunch() = 0;

  // Runs the loop on the calling thread with `delegate` taking its hooks: creates
  // the configured windows, calls setup, and returns the exit code once the
  // loop ends, or why it could not run. `delegate` must outlive the call.
  virtual RunOutcome run(AppDelegate& delegate) = 0;
};

} // namespace zv::platform
