#pragma once

// What the shell hands the window shell when it builds the application: the
// hooks, the local scheme, the scripts every page gets and the configured
// windows. Each backend provides build_app() for its toolkit.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/shell.h"

namespace zv::platform {

using PageLoadHook =
    std::function<void(const std::string& webview_label, PageLoadEvent, const std::string& url)>;

struct AppOptions {
  std::string app_name;     // shown by the About dialog and the menu
  std::string app_version;  // shown by the About dialog
  std::string program_name; // the toolkit's program / class name

  // The private page scheme (host "localhost") and its handler.
  std::string local_scheme;
  std::function<SchemeResponse(const SchemeRequest&)> scheme_handler;

  // Where the web views keep website data (cookies, local storage, databases)
  // and caches, so that a sign-in outlives the process. Both empty: the
  // toolkit's defaults.
  std::string website_data_dir;
  std::string website_cache_dir;

  // Scripts for every top-level document of every web view, at document start.
  std::vector<std::string> global_init_scripts;

  // The command bridge: the page-side channel name and the native handler.
  std::string bridge_channel;
  std::function<void(const BridgeCall&, BridgeReply)> bridge_handler;
  // Called when a new top-level document has committed in a web view; draws
  // that document's token. The backend evaluates the script in the document
  // and fills BridgeCall::document_token with the token of the current one.
  std::function<DocumentToken(const std::string& webview_label)> bridge_document_token;
  // Receives every emitted event after the in-process listeners ran, so the
  // bridge can deliver it to the pages that subscribed.
  std::function<void(const std::string& event, const std::string& payload_json)> page_event_sink;

  std::vector<WindowSpec> configured_windows; // created before setup runs
  PageLoadHook on_page_load;
  std::vector<std::function<void(const WindowPtr&)>> on_window_created;
  std::vector<std::function<void()>> on_exit; // run once when the loop ends
  std::function<Status()> setup;

  // The menu bar of the main window; empty means none.
  MenuBar menu;
  std::string menu_window_label = "main";

  // Default window icon, RGBA.
  std::span<const std::uint8_t> icon_rgba;
  std::uint32_t icon_size = 0;

  // Starts the new process for relaunch(); its failure is ignored.
  std::function<void()> restart;
};

// Why the loop could not run: the window shell failed (a configured window
// could not be created) or the setup hook failed.
enum class RunFailure { None, Shell, Setup };

struct RunOutcome {
  int exit_code = 0;
  RunFailure failure = RunFailure::None;
  std::string message; // the failure's error text
};

// Builds the application. The returned handle is valid until the process
// ends; run_app() runs the event loop on the calling thread.
Result<AppPtr> build_app(AppOptions options);
// Runs the loop: creates the configured windows, calls setup, and returns the
// exit code once the loop ends, or why it could not run.
RunOutcome run_app(const AppPtr& app);

} // namespace zv::platform

namespace zv::platform {
// Adds a script for every top-level document of every web view; only before
// run_app() creates the first window.
void add_global_init_script(const AppPtr& app, std::string source);
} // namespace zv::platform
