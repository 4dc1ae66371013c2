#include "shell_wiring.h"

#include <utility>

#include "bridge/command_name.h"
#include "bridge/core_commands.h"
#include "bridge/invoke_key.h"
#include "bridge/page_script.h"
#include "component_commands.h"
#include "core/main_window.h"
#include "desktop/downloads.h"
#include "desktop/menu_model.h"
#include "desktop/opener_script.h"
#include "desktop/permission_file.h"
#include "desktop/scheme_registration.h"
#include "desktop/second_instance.h"
#include "desktop/user_languages.h"
#include "desktop/window_state_file.h"
#include "pages/local_scheme.h"
#include "program_files.h"
#include "update/check/http_curl.h"
#include "update/install/relaunch.h"
#include "update/install/update_step.h"
#include "update/trial/start_attempts.h"
#include "url/url.h"
#include "util/executable_path.h"
#include "util/log.h"
#include "util/xdg.h"

namespace zv::wiring {

namespace {

platform::WindowSpec configured_window_spec(const core::ConfiguredWindow& w,
                                            const std::string& local_origin) {
  platform::WindowSpec window_spec;
  window_spec.label = std::string(w.label);
  window_spec.url = local_origin + "/" + std::string(w.page);
  window_spec.title = std::string(w.title);
  window_spec.width = w.width;
  window_spec.height = w.height;
  window_spec.center = w.center;
  window_spec.visible = w.visible;
  window_spec.focused = w.focus;
  window_spec.resizable = w.resizable;
  window_spec.decorations = w.decorations;
  window_spec.always_on_top = w.always_on_top;
  window_spec.maximizable = w.maximizable;
  window_spec.minimizable = w.minimizable;
  window_spec.closable = w.closable;
  window_spec.skip_taskbar = w.skip_taskbar;
  window_spec.shadow = w.shadow;
  window_spec.drag_drop = w.drag_drop;
  window_spec.zoom_hotkeys = w.zoom_hotkeys;
  window_spec.javascript = w.javascript;
  // Configured windows show the shell's own small pages, whose first frame
  // matters more than GPU compositing.
  window_spec.gpu_compositing = false;
  return window_spec;
}

void real_update_step(const platform::AppPtr& app, const core::BootStatePtr& boot,
                      const core::ShellConfig& config) {
  auto exe = executable_path();
  if (!exe) {
    log::warning("update", "no update check: " + exe.error().message);
    return;
  }
  update::update_step(update::make_update_step_seams(
      config.updater, [] { return update::make_curl_client(); },
      // The step runs on a worker; the stage goes to the splash page from the
      // loop.
      [app, boot](std::string_view script) {
        app->post(
            [app, boot, script = std::string(script)] { core::splash_stage(*app, *boot, script); });
      },
      [boot] { return boot->is_revealed(); }, program_files(exe->filename().string()),
      [app] { app->relaunch(); }));
}

std::optional<std::filesystem::path> permissions_file(const core::ShellConfig& config) {
  auto dir = desktop::state_dir(config.identity.identifier);
  if (!dir)
    return std::nullopt;
  return *dir / desktop::PERMISSIONS_FILENAME;
}

std::optional<update::RunningTrial> running_trial(std::string_view identifier) {
  // The executable's path is taken now, before an update can move the
  // running bundle: a relaunch needs the path the application was started
  // from, and the kernel's name for the running image changes with it.
  auto exe = executable_path();
  if (!exe)
    return std::nullopt;
  return update::running_trial(*exe, identifier);
}

// The trial passed: the main window of the updated build was shown.
std::function<void()> end_of_trial(const std::optional<update::RunningTrial>& trial) {
  if (!trial)
    return {};
  return [trial = *trial] { update::note_revealed(trial.bundle, trial.trial, trial.record); };
}

WiringSeams with_defaults(WiringSeams seams) {
  if (!seams.register_schemes) {
    seams.register_schemes = [](const std::vector<std::string>& schemes,
                                const std::string& product_name) {
      std::vector<std::string_view> views(schemes.begin(), schemes.end());
      // The shell runs on without: its links then reach it only once the
      // desktop has another way to know it.
      if (auto registered = desktop::register_schemes(views, product_name); !registered) {
        log::warning("deep-link", "the shell's links could not be registered with the desktop: " +
                                      registered.error().message);
      }
    };
  }
  if (!seams.update_step)
    seams.update_step = real_update_step;
  if (!seams.start_watchdog)
    seams.start_watchdog = core::start_offline_watchdog;
  if (!seams.download_dir)
    seams.download_dir = [] { return zv::download_dir(); };
  return seams;
}

} // namespace

platform::AppOptions app_options(const core::ShellConfig& config) {
  platform::AppOptions o;
  o.app_name = std::string(config.identity.product_name);
  o.app_version = std::string(config.identity.version_text);
  o.program_name = std::string(config.identity.package_name);
  // The desktop entry and the icon the packages install carry the package's
  // name.
  o.desktop_entry = std::string(config.identity.package_name);
  o.icon_name = std::string(config.identity.package_name);
  o.spelling_languages = desktop::user_languages(zv::process_env);
  o.spelling_fallback = desktop::FALLBACK_SPELLING_LANGUAGE;
  o.local_scheme = std::string(config.local_scheme);
  // Website data is kept per application identifier, so that two flavours of
  // the shell never share a sign-in.
  const std::string identifier(config.identity.identifier);
  if (auto data = zv::data_home(), cache = zv::cache_home(); data && cache) {
    o.website_data_dir = (*data / identifier).string();
    o.website_cache_dir = (*cache / identifier).string();
  }
  o.bridge_channel = std::string(bridge::MESSAGE_HANDLER_NAME);
  const std::string origin = pages::local_origin(config.local_scheme);
  for (const auto& w : config.windows) {
    if (w.create)
      o.configured_windows.push_back(configured_window_spec(w, origin));
  }
  o.menu = desktop::platform_menu_bar(config.identity.product_name);
  o.menu_style = desktop::menu_style_for(zv::current_desktops());
  o.menu_window_label = std::string(core::MAIN_LABEL);
  o.icon_rgba = config.window_icon_rgba;
  o.icon_size = config.window_icon_size;
  return o;
}

Result<std::shared_ptr<AppWiring>> AppWiring::create(const platform::AppPtr& app,
                                                     core::ShellConfig config, Launch launch,
                                                     WiringSeams seams) {
  // One invoke key per launch; only the bridge and the page script hold it.
  auto key = bridge::generate_invoke_key();
  if (!key)
    return key.error();
  auto shell = std::make_shared<AppWiring>(Key{}, app, std::move(config), std::move(launch),
                                           with_defaults(std::move(seams)), std::move(*key));
  shell->start_accept_loop();
  return shell;
}

AppWiring::AppWiring(Key, const platform::AppPtr& app, core::ShellConfig config, Launch launch,
                     WiringSeams seams, std::string invoke_key)
    : m_app(app), m_config(std::move(config)), m_launch(std::move(launch)),
      m_seams(std::move(seams)), m_routes(core::RouteSettings::from_config(m_config)),
      m_navigation(core::NavigationRule::from_config(m_config)),
      m_trial(running_trial(m_config.identity.identifier)),
      m_boot(core::make_boot_state(m_launch.instant, std::string(m_config.product_domain),
                                   core::offline_url(m_routes), end_of_trial(m_trial))),
      m_window_state(
          std::make_shared<desktop::WindowStateComponent>(desktop::WindowStateSettings::for_shell(
              m_config.identity.identifier, {core::MAIN_MIN_WIDTH, core::MAIN_MIN_HEIGHT}))),
      m_invoke_key(std::move(invoke_key)),
      m_bridge(*app, m_events, m_invoke_key, std::string(m_config.local_scheme)),
      m_popups(core::NavigationRule::from_config(m_config),
               std::string(m_config.identity.product_name) + ".", {core::desktop_marker_script()}),
      m_permissions(make_permission_broker()) {
  // The updater: a relaunch starts the installed executable again with this
  // launch's arguments.
  if (m_launch.args.size() > 1)
    m_restart_args.assign(m_launch.args.begin() + 1, m_launch.args.end());
  // Window geometry: restored when a window is created, saved once at exit.
  m_window_state->set_app(app);
  // The bridge's commands: the core set and those of the components.
  bridge::register_core_commands(m_bridge, {bridge::app_info_from(m_config)});
  register_component_commands(m_bridge,
                              {&m_config, &m_deep_links, m_window_state, m_seams.show_items});
  auto opener = desktop::OpenerEnv::for_this_process();
  opener.show_items = m_seams.show_items;
  m_opener_env = std::make_shared<const desktop::OpenerEnv>(std::move(opener));
}

desktop::PermissionBroker AppWiring::make_permission_broker() {
  const auto file = permissions_file(m_config);
  auto keeper = std::make_shared<desktop::PermissionFileKeeper>(file);
  desktop::PermissionBrokerSeams seams;
  // Questions go to the main window; without one there is nobody to ask.
  seams.ask = [weak = m_app](const platform::Question& question, platform::AnswerHandler answered) {
    auto app = weak.lock();
    auto main = app ? app->get_window(core::MAIN_LABEL) : nullptr;
    if (!main) {
      answered(platform::Answer::Dismissed);
      return;
    }
    main->ask(question, std::move(answered));
  };
  seams.keep = [weak = m_app, keeper](const desktop::PermissionAnswers& answers) {
    if (auto app = weak.lock())
      keeper->keep(answers, [&app](std::function<void()> write) { app->spawn(std::move(write)); });
  };
  return desktop::PermissionBroker(
      core::PermissionPolicy::from_config(m_config), std::string(m_config.identity.product_name),
      file ? desktop::load_permissions(*file) : desktop::PermissionAnswers{}, std::move(seams));
}

void AppWiring::start_accept_loop() {
  if (!m_launch.listener)
    return;
  // The accept loop occupies one worker for the life of the process; the
  // second-instance callback runs there.
  desktop::start_accept_loop(
      app(), m_launch.listener,
      [self = shared_from_this()](const url::Url& link) { self->navigate_main(link); });
}

platform::AppPtr AppWiring::app() const {
  return m_app.lock();
}

std::vector<std::string> AppWiring::page_scripts() {
  return {
      bridge::build_page_script(m_invoke_key),
      // The opener's link-click script runs in every page and asks through
      // the bridge; the grant decides whether the page may.
      desktop::opener_click_script(std::string("window.") + std::string(bridge::PAGE_GLOBAL) +
                                       ".invoke",
                                   bridge::family_command("opener", "open_url")),
  };
}

void AppWiring::window_created(const platform::WindowPtr& window) {
  // A popup opens where and as large as its page asks; only the shell's own
  // windows are remembered.
  if (!m_popups.is_popup(window->label()))
    m_window_state->on_window_created(window);
  // A window that goes away takes its page's subscriptions with it.
  window->on_event(
      [self = shared_from_this(), label = window->label()](const platform::WindowEvent& event) {
        if (event.kind == platform::WindowEvent::Kind::Destroyed) {
          self->m_bridge.page_changed(label);
          self->m_popups.closed(label);
        }
      });
}

Status AppWiring::setup() {
  auto app = this->app();

  // 1. The hosted origin must parse.
  auto origin = url::parse(m_config.hosted_origin);
  if (!origin)
    return origin.error();

  // 2. The main window, hidden, already loading the hosted application.
  platform::WindowSpec main = core::main_window_spec(m_config, m_navigation);
  if (auto created = app->create_window(main); !created)
    return created.error();

  // 3. Scheme registration with the desktop; its result does not matter. It
  // runs desktop tools and waits for them, so it goes to a worker.
  {
    std::vector<std::string> schemes(m_config.deep_link_schemes.begin(),
                                     m_config.deep_link_schemes.end());
    std::string name(m_config.identity.product_name);
    app->spawn([register_schemes = m_seams.register_schemes, schemes, name] {
      register_schemes(schemes, name);
    });
  }
  // 4. Links of the shell's scheme all end in the main window.
  // The bus is the shell's own, so its listeners may hold the shell bare.
  m_events.listen(desktop::DEEP_LINK_EVENT, [this](const std::string& payload) {
    desktop::route_deep_link_payload(payload,
                                     [this](const url::Url& link) { navigate_main(link); });
  });

  // 5. The update step, on the asynchronous runtime; nothing waits for it.
  app->spawn([app, self = shared_from_this()] {
    self->m_seams.update_step(app, self->m_boot, self->m_config);
  });

  // 6. The offline watchdog, a timer on the loop.
  m_seams.start_watchdog(app, m_boot);

  // Links among this launch's own arguments arrive as one open-URL event once
  // the loop runs, like a link that started the shell on any desktop.
  std::vector<std::string_view> schemes(m_config.deep_link_schemes.begin(),
                                        m_config.deep_link_schemes.end());
  auto first_links = desktop::scheme_urls_in_args(m_launch.args, schemes);
  if (!first_links.empty()) {
    app->post([self = shared_from_this(), first_links] { self->open_urls(first_links); });
  }
  return {};
}

void AppWiring::open_urls(const std::vector<url::Url>& links) {
  m_deep_links.handle_open_urls(m_events, links);
}

void AppWiring::navigate_main(const url::Url& link) {
  if (auto app = this->app())
    core::navigate_main(*app, m_routes, link);
}

void AppWiring::page_load(const std::string& webview_label, platform::PageLoadEvent event,
                          const std::string& url) {
  core::on_main_page_load(app(), m_boot, webview_label, event, url);
}

platform::SchemeResponse AppWiring::local_scheme_request(const platform::SchemeRequest& request) {
  return pages::serve_local(m_config, request);
}

platform::DocumentToken AppWiring::document_committed(const std::string& webview_label) {
  // A new document in a web view ends the subscriptions of the old one. A
  // load that starts but never commits (a foreign address ruled at its
  // response) leaves the running document as it was.
  m_bridge.page_changed(webview_label);
  return m_bridge.new_document_token();
}

void AppWiring::bridge_call(const platform::BridgeCall& call, platform::BridgeReply reply) {
  m_bridge.handle(call, reply);
}

void AppWiring::exiting() {
  if (auto app = this->app()) {
    if (auto saved = m_window_state->save(*app, desktop::STATE_DEFAULT); !saved) {
      log::warning("window-state",
                   "the windows' places could not be saved: " + saved.error().message);
    }
  }
  // Ending before the main window came is no failed start of a build on
  // trial; the launcher counts only starts that end otherwise.
  if (m_trial && !m_boot->is_revealed())
    update::note_clean_exit(m_trial->bundle, m_trial->trial, m_trial->record);
  if (m_launch.listener) {
    m_launch.listener->stop();
    desktop::remove_rendezvous(m_launch.rendezvous);
  }
}

void AppWiring::restart() {
  auto exe = executable_path();
  Status started = exe ? update::relaunch_installed(*exe, m_restart_args) : Status(exe.error());
  if (!started)
    log::warning("update", "cannot start the installed build again: " + started.error().message);
}

void AppWiring::web_process_ended(const std::string& webview_label) {
  auto app = this->app();
  if (!app)
    return;
  const auto action = m_crashes.on_process_ended(webview_label, m_boot->clock().now());
  core::recover_window(*app, action, webview_label, core::offline_url(m_routes));
}

void AppWiring::permission_requested(const platform::PermissionRequest& request,
                                     platform::PermissionReply reply) {
  m_permissions.request(request, std::move(reply));
}

platform::NotificationOrigins AppWiring::notification_origins() {
  return m_permissions.notification_origins();
}

void AppWiring::notification_activated(const std::string& webview_label) {
  auto app = this->app();
  if (auto window = app ? app->get_window(webview_label) : nullptr) {
    (void)window->show();
    (void)window->set_focus();
  }
}

std::optional<platform::WindowSpec>
AppWiring::new_window_requested(const platform::NewWindowRequest& request) {
  auto answer = m_popups.answer(request);
  using Kind = core::NewWindowAnswer::Kind;
  switch (answer.kind) {
  case Kind::Popup:
    return std::move(answer.popup);
  case Kind::Desktop:
    if (m_navigation.launcher)
      m_navigation.launcher(answer.url);
    break;
  case Kind::MainWindow:
    // The shell has no tabs: the main window takes the page, and comes
    // forward when the link was in one of its popups.
    if (auto main = app() ? app()->get_window(core::MAIN_LABEL) : nullptr) {
      (void)main->navigate(answer.url);
      if (request.opener_label != core::MAIN_LABEL)
        (void)main->set_focus();
    }
    break;
  case Kind::Nothing:
    // Said only when asked for: a page may ask for windows in a loop.
    log::debug("new-window",
               "a page's request for a new window was refused: " + std::string(answer.why));
    break;
  }
  return std::nullopt;
}

} // namespace zv::wiring
