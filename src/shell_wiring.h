#pragma once

// The shell of a running copy: its components, attached in a fixed order,
// and the hooks the platform layer calls by name while its loop runs. Nothing
// here knows the toolkit; the unit tests run it against a fake platform layer.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "core/boot.h"
#include "core/config.h"
#include "core/crash_recovery.h"
#include "core/navigation.h"
#include "core/popups.h"
#include "core/routing.h"
#include "desktop/deep_link.h"
#include "desktop/opener.h"
#include "desktop/permission_broker.h"
#include "desktop/single_instance.h"
#include "desktop/window_state.h"
#include "platform/app_options.h"
#include "update/install/relaunch.h"

namespace zv::wiring {

// What setup starts beside the main window, replaceable so the shell can be
// run against a fake platform layer. Empty members take the real ones.
struct WiringSeams {
  // Registers the configured schemes with the desktop; runs on a worker, as
  // it waits for desktop tools.
  std::function<void(const std::vector<std::string>& schemes, const std::string& product_name)>
      register_schemes;
  // The update step; runs on a worker and may wait on the network.
  std::function<void(const platform::AppPtr& app, const core::BootStatePtr& boot,
                     const core::ShellConfig& config)>
      update_step;
  // Starts the offline watchdog on a plain thread of its own.
  std::function<void(const platform::AppPtr& app, const core::BootStatePtr& boot)> start_watchdog;
  // Shows items in the desktop's file manager, for the opener.
  std::function<Status(const std::vector<std::string>& file_urls)> show_items;
  // The folder downloads are saved in; the user's download folder when empty.
  std::function<std::optional<std::filesystem::path>()> download_dir;
};

// This launch, as the launcher saw it.
struct Launch {
  std::chrono::steady_clock::time_point instant;
  std::vector<std::string> args;
  // The single-instance socket this copy listens on; null when it runs alone.
  std::shared_ptr<desktop::SingleInstanceListener> listener;
  std::string rendezvous;
};

// What the platform layer is built from: the product's names, the private
// scheme, the website data folders of the identifier, the bridge's channel,
// the windows the record marks for creation, the menu and the icon.
platform::AppOptions app_options(const core::ShellConfig& config);

class AppWiring final : public platform::AppDelegate,
                        public std::enable_shared_from_this<AppWiring> {
public:
  // Attaches the components in their fixed order (single-instance hand-off,
  // updater, deep links, opener, window geometry) and the command bridge with
  // every command, and starts the hand-off's accept loop. Fails only when the
  // launch's invoke key cannot be drawn.
  static Result<std::shared_ptr<AppWiring>> create(const platform::AppPtr& app,
                                                   core::ShellConfig config, Launch launch,
                                                   WiringSeams seams = {});

  // The hooks, in the order the platform layer first calls them.
  std::vector<std::string> page_scripts() override;
  void window_created(const platform::WindowPtr& window) override;
  Status setup() override;
  void page_load(const std::string& webview_label, platform::PageLoadEvent event,
                 const std::string& url) override;
  platform::SchemeResponse local_scheme_request(const platform::SchemeRequest& request) override;
  platform::DocumentToken document_committed(const std::string& webview_label) override;
  void bridge_call(const platform::BridgeCall& call, platform::BridgeReply reply) override;
  void exiting() override;
  void restart() override;
  void web_process_ended(const std::string& webview_label) override;
  void permission_requested(const platform::PermissionRequest& request,
                            platform::PermissionReply reply) override;
  platform::NotificationOrigins notification_origins() override;
  void notification_activated(const std::string& webview_label) override;
  std::optional<platform::WindowSpec>
  new_window_requested(const platform::NewWindowRequest& request) override;
  void download_started(const platform::DownloadRequest& request,
                        platform::DownloadReply reply) override;
  void download_ended(const platform::DownloadResult& result) override;

  // An open-URL event: the system hands the shell links of its schemes. They
  // go out as one deep-link notification. Main thread.
  void open_urls(const std::vector<url::Url>& links);

private:
  struct Key {};

public:
  AppWiring(Key, const platform::AppPtr& app, core::ShellConfig config, Launch launch,
            WiringSeams seams, std::string invoke_key);

private:
  void start_accept_loop();
  desktop::PermissionBroker make_permission_broker();
  // Routes a link of the shell's scheme into the main window.
  void navigate_main(const url::Url& link);
  platform::AppPtr app() const;
  // Makes the file for a download that may go ahead, within the bound of
  // downloads at once; none when it cannot.
  std::optional<std::string> reserve_download(const platform::DownloadRequest& request);

  // Held weakly: the application holds the shell through its listeners, and
  // tasks that outlive the loop find the application gone.
  std::weak_ptr<platform::App> m_app;
  const core::ShellConfig m_config;
  Launch m_launch;
  WiringSeams m_seams;
  core::RouteSettings m_routes;
  core::NavigationRule m_navigation;
  // The trial this build is on after an update, read before anything can
  // change the bundle; the reveal ends it.
  const std::optional<update::RunningTrial> m_trial;
  core::BootStatePtr m_boot;
  std::vector<std::string> m_restart_args;
  desktop::DeepLinkComponent m_deep_links;
  std::shared_ptr<desktop::WindowStateComponent> m_window_state;
  const std::string m_invoke_key;
  // The shell's in-process events; the bridge hands them on to pages.
  EventBus m_events;
  bridge::Bridge m_bridge;
  // What pages ask of the desktop; main thread only.
  core::CrashRecovery m_crashes;
  core::Popups m_popups;
  desktop::PermissionBroker m_permissions;
  std::shared_ptr<const desktop::OpenerEnv> m_opener_env;
  std::size_t m_active_downloads = 0;
  // A question about a download of another site is on screen; more such
  // downloads are refused meanwhile, so a page cannot pile questions up.
  bool m_download_question_open = false;
};

} // namespace zv::wiring
