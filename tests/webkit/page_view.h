#pragma once

// A real WebKit view in a real (Xvfb) window that serves the shell's local
// scheme from the compiled-in page store through the backend's own scheme
// handling. Tests load a page, evaluate script in it and spin the main loop
// until a condition holds; every wait is bounded. The view, its window and
// its web context must be gone once the test ends (see leak_watch.h).

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.h"

namespace zv::webkit_test {

// The local origin of the shell, e.g. "duvidozad-shell://localhost".
std::string local_origin();

struct ViewOptions {
  int width = 800;
  int height = 600;
  // Scripts that run at the start of every top-level document, before the
  // page's own script.
  std::vector<std::string> user_scripts;
};

class PageView {
public:
  // Answers one local-scheme request in place of the page store; nullopt
  // passes the request on to the store.
  using Responder =
      std::function<std::optional<platform::SchemeResponse>(const platform::SchemeRequest&)>;
  // Sees every response before it is delivered and may change it.
  using ResponseFilter = std::function<void(const std::string& url, platform::SchemeResponse&)>;
  // Decides whether a navigation to a URI is cancelled.
  using NavigationBlock = std::function<bool(const std::string& uri)>;

  explicit PageView(ViewOptions options = {});
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  void set_responder(Responder responder) { m_responder = std::move(responder); }
  void set_response_filter(ResponseFilter filter) { m_filter = std::move(filter); }
  void block_navigations(NavigationBlock block) { m_block = std::move(block); }

  // Starts a load and waits until it has finished; false when it failed or
  // did not finish in time.
  bool load(const std::string& uri, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Evaluates an expression in the page and returns its value as JSON (null
  // when the value is undefined or the evaluation failed).
  nlohmann::json eval(const std::string& expression);
  // Spins the main loop until the expression is truthy; false on time-out.
  bool wait_for(const std::string& expression, std::chrono::milliseconds timeout);
  // Spins the main loop until the predicate holds; false on time-out.
  bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void spin_for(std::chrono::milliseconds duration);

  std::string uri() const;
  // Every URI a navigation asked permission for, cancelled or not, in order.
  const std::vector<std::string>& navigations() const { return m_navigations; }
  // When the navigation at index i asked for permission.
  std::chrono::steady_clock::time_point navigation_time(std::size_t i) const {
    return m_navigation_times.at(i);
  }
  int finished_loads() const { return m_finished_loads; }

  WebKitWebView* view() const { return m_view; }
  GtkWidget* window() const { return m_window; }

private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept;
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) noexcept;
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept;
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer data) noexcept;

  platform::SchemeResponse respond(const platform::SchemeRequest& request);

  WebKitWebContext* m_context = nullptr;
  WebKitWebView* m_view = nullptr; // owned by m_window
  GtkWidget* m_window = nullptr;
  Responder m_responder;
  ResponseFilter m_filter;
  NavigationBlock m_block;
  std::vector<std::string> m_navigations;
  std::vector<std::chrono::steady_clock::time_point> m_navigation_times;
  int m_finished_loads = 0;
  int m_failed_loads = 0;
};

// Records, inside the page, every change of the elements the shell's pages
// expose (the status line, the mark, the rule, the countdown) with its time in
// milliseconds, so that a test can read a precise timeline afterwards. The
// log is window.__zvLog; window.__zvT0 is when the page finished parsing,
// which for these pages is right after their script ran.
extern const char* const DOM_RECORDER_SCRIPT;

} // namespace zv::webkit_test
