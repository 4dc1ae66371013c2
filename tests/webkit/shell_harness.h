#pragma once

// The shell's own assembly in the real platform layer, on a hosted app served
// from this machine: the configuration of this build with the hosted origin
// and product domain pointed at a loopback server, website data and the
// user's folders in a scratch home, and nothing that reaches the desktop or
// the network (no scheme registration, no update step, no watchdog, no file
// manager). A test body runs inside the loop and spins it while it waits.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "platform/app_options.h"
#include "platform/gtk/gtk_platform.h"
#include "shell_wiring.h"
#include "support/scoped_env.h"

namespace zv::webkit_test {

class ShellHarness final : public platform::AppDelegate {
public:
  // `hosted_origin` with its root path ("http://localhost:1234/"); the
  // product domain is its host. `adjust` may change the options (and the
  // environment, before they are made) of the platform layer.
  ShellHarness(const std::string& hosted_origin,
               const std::function<void(platform::AppOptions&)>& adjust = {});
  ~ShellHarness() override;

  bool ok() const { return m_shell != nullptr; }
  // Ends the test process with the verdict so far, leaving no scratch folder:
  // web processes and blocked workers are not torn down one by one.
  [[noreturn]] void end_process();
  const std::string& error() const { return m_error; }

  // Runs the loop: the shell's setup, then `body` once the loop runs, then
  // the end. A body that does not end within `limit` fails the run.
  platform::RunOutcome run(const std::function<void(ShellHarness&)>& body,
                           std::chrono::seconds limit = std::chrono::seconds(90));

  // Spins the loop until `done` holds; false on time-out.
  static bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  static void spin_for(std::chrono::milliseconds duration);
  // Evaluates `expression` in the window's page; its value as JSON text.
  std::string eval(const std::string& label, const std::string& expression);

  platform::gtk::GtkPlatformApp& app() const { return *m_gtk_app; }
  std::shared_ptr<platform::gtk::GtkPlatformWindow> window(const std::string& label) const;
  const std::filesystem::path& home() const { return m_home; }
  const core::ShellConfig& config() const { return m_config; }
  // "label started|finished url", in order.
  const std::vector<std::string>& loads() const { return m_loads; }
  int finished_loads(const std::string& label, const std::string& url) const;
  // The loads, one to a line, for a failure's message.
  std::string journal() const;
  // Files shown in the file manager (file URLs).
  const std::vector<std::string>& shown_in_folder() const { return *m_shown; }
  // What the shell handed to the desktop's launcher, in order: the harness's
  // launcher writes each address down and opens nothing.
  std::vector<std::string> launched() const;
  // A mouse button pressed and let go at a point of the web view, with the
  // modifier keys of `state` held, as the user's own click.
  static void click(WebKitWebView* view, double x, double y, guint button, guint state = 0);

  // While set, the hosted app's finished loads in the main window do not
  // reach the boot sequence, as if its page never finished: the main window
  // stays hidden until something else reveals it.
  bool hold_app_loads = false;
  // When set, sees and may change every response of the shell's own pages.
  std::function<void(const platform::SchemeRequest&, platform::SchemeResponse&)> local_filter;

  // The hooks: the shell's own, with page loads recorded on the way.
  std::vector<std::string> page_scripts() override;
  void window_created(const platform::WindowPtr& window) override;
  Status setup() override;
  void page_load(const std::string& label, platform::PageLoadEvent event,
                 const std::string& url) override;
  platform::SchemeResponse local_scheme_request(const platform::SchemeRequest& request) override;
  platform::DocumentToken document_committed(const std::string& label) override;
  void bridge_call(const platform::BridgeCall& call, platform::BridgeReply reply) override;
  void exiting() override;
  void restart() override {}
  void web_process_ended(const std::string& label) override;
  void permission_requested(const platform::PermissionRequest& request,
                            platform::PermissionReply reply) override;
  platform::NotificationOrigins notification_origins() override;
  void notification_activated(const std::string& label) override;
  std::optional<platform::WindowSpec>
  new_window_requested(const platform::NewWindowRequest& request) override;
  void download_started(const platform::DownloadRequest& request,
                        platform::DownloadReply reply) override;
  void download_ended(const platform::DownloadResult& result) override;

private:
  test::ScopedEnv m_env;
  std::filesystem::path m_home;
  core::ShellConfig m_config;
  std::string m_error;
  platform::AppPtr m_app;
  platform::gtk::GtkPlatformApp* m_gtk_app = nullptr;
  std::shared_ptr<wiring::AppWiring> m_shell;
  std::vector<std::string> m_loads;
  std::shared_ptr<std::vector<std::string>> m_shown = std::make_shared<std::vector<std::string>>();
  std::function<void(ShellHarness&)> m_body;
};

} // namespace zv::webkit_test
