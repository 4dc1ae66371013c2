#include "shell_wiring.h"

#include <utility>

#include "bridge/bridge.h"
#include "bridge/command_name.h"
#include "bridge/core_commands.h"
#include "bridge/invoke_key.h"
#include "bridge/page_script.h"
#include "build_settings.h"
#include "component_commands.h"
#include "core/boot.h"
#include "core/main_window.h"
#include "core/navigation.h"
#include "core/routing.h"
#include "desktop/deep_link.h"
#include "desktop/menu_model.h"
#include "desktop/opener_script.h"
#include "desktop/scheme_registration.h"
#include "desktop/second_instance.h"
#include "desktop/window_state.h"
#include "pages/local_scheme.h"
#include "update/http_curl.h"
#include "update/relaunch.h"
#include "update/update_step.h"
#include "url/url.h"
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
  return window_spec;
}

// State shared by the hooks for the life of the process.
struct Shell {
  core::ShellConfig config;
  std::vector<std::string> args;
  std::string rendezvous;
  std::shared_ptr<desktop::SingleInstanceListener> listener;
  core::BootStatePtr boot;
  core::NavigationRule navigation;
  core::RouteSettings routes;
  desktop::DeepLinkComponent deep_links;
  std::shared_ptr<desktop::WindowStateComponent> window_state;
  Result<std::string> invoke_key = std::string();
  std::unique_ptr<bridge::Bridge> bridge;
  std::weak_ptr<platform::App> app;
  WiringSeams seams;
};

void real_update_step(const platform::AppPtr& app, const core::BootStatePtr& boot,
                      const core::ShellConfig& config) {
  update::update_step(update::make_update_step_seams(
      config.updater, [] { return update::make_curl_client(); },
      [app, boot](std::string_view script) { core::splash_stage(*app, *boot, script); },
      [boot] { return boot->is_revealed(); }, update::run_on_main_via(app),
      [app] { app->relaunch(); }));
}

WiringSeams with_defaults(WiringSeams seams) {
  if (!seams.register_schemes) {
    seams.register_schemes = [](const std::vector<std::string>& schemes,
                                const std::string& product_name) {
      std::vector<std::string_view> views(schemes.begin(), schemes.end());
      (void)desktop::register_schemes(views, product_name);
    };
  }
  if (!seams.update_step)
    seams.update_step = real_update_step;
  if (!seams.start_watchdog)
    seams.start_watchdog = core::start_offline_watchdog;
  return seams;
}

Status setup(const std::shared_ptr<Shell>& shell) {
  auto app = shell->app.lock();
  if (!app)
    return make_error("the application is gone");
  if (!shell->invoke_key)
    return shell->invoke_key.error();

  // 1. The hosted origin must parse.
  auto origin = url::parse(shell->config.hosted_origin);
  if (!origin)
    return origin.error();

  // 2. The main window, hidden, already loading the hosted application.
  platform::WindowSpec main = core::main_window_spec(shell->config, shell->navigation);
  if (auto created = app->create_window(main); !created)
    return created.error();

  // 3. Scheme registration with the desktop; its result does not matter. It
  // runs desktop tools and waits for them, so it goes to a worker.
  {
    std::vector<std::string> schemes(shell->config.deep_link_schemes.begin(),
                                     shell->config.deep_link_schemes.end());
    std::string name(shell->config.identity.product_name);
    app->spawn([register_schemes = shell->seams.register_schemes, schemes, name] {
      register_schemes(schemes, name);
    });
  }
  // 4. Links of the shell's scheme all end in the main window.
  app->listen(desktop::DEEP_LINK_EVENT, [shell](const std::string& payload) {
    auto a = shell->app.lock();
    if (!a)
      return;
    desktop::route_deep_link_payload(
        payload, [&](const url::Url& link) { core::navigate_main(*a, shell->routes, link); });
  });

  // 5. The update step, on the asynchronous runtime; nothing waits for it.
  app->spawn([app, shell] { shell->seams.update_step(app, shell->boot, shell->config); });

  // 6. The offline watchdog, on a plain thread of its own.
  shell->seams.start_watchdog(app, shell->boot);

  // Links among this launch's own arguments arrive as one open-URL event once
  // the loop runs, like a link that started the shell on any desktop.
  std::vector<std::string_view> schemes(shell->config.deep_link_schemes.begin(),
                                        shell->config.deep_link_schemes.end());
  auto first_links = desktop::scheme_urls_in_args(shell->args, schemes);
  if (!first_links.empty()) {
    app->post([shell, first_links] {
      if (auto a = shell->app.lock())
        shell->deep_links.handle_open_urls(*a, first_links);
    });
  }
  return {};
}

} // namespace

ShellParts assemble(const core::ShellConfig& config,
                    std::chrono::steady_clock::time_point launch_instant,
                    std::vector<std::string> args,
                    std::shared_ptr<desktop::SingleInstanceListener> listener,
                    std::string rendezvous_path, WiringSeams seams) {
  auto shell = std::make_shared<Shell>();
  shell->seams = with_defaults(std::move(seams));
  shell->config = config;
  shell->args = std::move(args);
  shell->rendezvous = std::move(rendezvous_path);
  shell->listener = std::move(listener);
  shell->routes = core::RouteSettings::from_config(config);
  shell->navigation = core::NavigationRule::from_config(config);
  shell->boot = core::make_boot_state(launch_instant, std::string(config.product_domain),
                                      core::offline_url(shell->routes));

  ShellParts parts;
  auto& o = parts.options;
  o.app_name = std::string(config.identity.product_name);
  o.app_version = std::string(config.identity.version_text);
  o.program_name = std::string(config.identity.package_name);
  o.local_scheme = std::string(config.local_scheme);
  o.scheme_handler = [shell](const platform::SchemeRequest& request) {
    return pages::serve_local(shell->config, request);
  };
  o.menu = desktop::build_menu_bar(config.identity.product_name);
  o.menu_window_label = std::string(core::MAIN_LABEL);
  o.icon_rgba = config.window_icon_rgba;
  // The executable's path is taken now: once an update has replaced the
  // bundle, the running image's own path names the removed file.
  (void)update::current_executable_path();
  std::vector<std::string> restart_args(
      shell->args.size() > 1 ? shell->args.begin() + 1 : shell->args.end(), shell->args.end());
  o.restart = [restart_args] {
    if (auto exe = update::current_executable_path()) {
      (void)update::relaunch_installed(*exe, restart_args);
    }
  };
  o.icon_size = config.window_icon_size;
  // Website data is kept per application identifier, so that two flavours of
  // the shell never share a sign-in.
  const std::string identifier(config.identity.identifier);
  if (auto data = zv::data_home(), cache = zv::cache_home(); data && cache) {
    o.website_data_dir = (*data / identifier).string();
    o.website_cache_dir = (*cache / identifier).string();
  }

  const std::string origin = pages::local_origin(config.local_scheme);
  for (const auto& w : config.windows) {
    if (w.create)
      o.configured_windows.push_back(configured_window_spec(w, origin));
  }

  // The page-load hook of every web view.
  o.on_page_load = [shell](const std::string& label, platform::PageLoadEvent event,
                           const std::string& url) {
    if (auto app = shell->app.lock())
      core::on_main_page_load(app, shell->boot, label, event, url);
  };
  o.setup = [shell] { return setup(shell); };

  // The command bridge: one invoke key per launch, the page channel, and the
  // events that pages subscribed to.
  shell->invoke_key = bridge::generate_invoke_key();
  if (shell->invoke_key) {
    o.global_init_scripts.push_back(bridge::build_page_script(*shell->invoke_key));
    // The opener's link-click script runs in every page and asks through the
    // bridge; the grant decides whether the page may.
    o.global_init_scripts.push_back(desktop::opener_click_script(
        std::string("window.") + std::string(bridge::PAGE_GLOBAL) + ".invoke",
        bridge::family_command("opener", "open_url")));
  }
  o.bridge_channel = std::string(bridge::MESSAGE_HANDLER_NAME);
  o.bridge_handler = [shell](const platform::BridgeCall& call, platform::BridgeReply reply) {
    if (shell->bridge)
      shell->bridge->handle(call, reply);
  };
  o.bridge_document_token = [shell](const std::string& label) -> platform::DocumentToken {
    if (!shell->bridge)
      return {};
    // A new document in a web view ends the subscriptions of the old one. A
    // load that starts but never commits (a foreign address ruled at its
    // response) leaves the running document as it was.
    shell->bridge->page_changed(label);
    return shell->bridge->new_document_token();
  };
  o.on_window_created.push_back([shell](const platform::WindowPtr& window) {
    std::string label = window->label();
    window->on_event([shell, label](const platform::WindowEvent& event) {
      if (event.kind == platform::WindowEvent::Kind::Destroyed && shell->bridge) {
        shell->bridge->page_changed(label);
      }
    });
  });
  o.page_event_sink = [shell](const std::string& event, const std::string& payload) {
    if (shell->bridge)
      shell->bridge->page_events().deliver(event, payload);
  };

  // Window geometry: restored when a window is created, saved once at exit.
  shell->window_state =
      std::make_shared<desktop::WindowStateComponent>(desktop::WindowStateSettings::for_shell(
          config.identity.identifier, {core::MAIN_MIN_WIDTH, core::MAIN_MIN_HEIGHT}));
  o.on_window_created.push_back([shell](const platform::WindowPtr& window) {
    shell->window_state->on_window_created(window);
  });
  o.on_exit.push_back([shell] {
    if (auto app = shell->app.lock())
      (void)shell->window_state->save(*app, 7);
  });
  o.on_exit.push_back([shell] {
    if (shell->listener) {
      shell->listener->stop();
      desktop::remove_rendezvous(shell->rendezvous);
    }
  });

  parts.attach = [shell](const platform::AppPtr& app) {
    shell->app = app;
    shell->window_state->set_app(app);
    if (shell->invoke_key) {
      shell->bridge = std::make_unique<bridge::Bridge>(*app, *shell->invoke_key,
                                                       std::string(shell->config.local_scheme));
      bridge::register_core_commands(*shell->bridge, {bridge::app_info_from(shell->config)});
      register_component_commands(*shell->bridge, {&shell->config, &shell->deep_links,
                                                   shell->window_state, shell->seams.show_items});
    }
    if (shell->listener) {
      // The accept loop occupies one worker for the life of the process; the
      // second-instance callback runs there.
      app->spawn([shell] {
        shell->listener->run([shell](const std::vector<std::string>& argv, const std::string& cwd) {
          auto a = shell->app.lock();
          if (!a)
            return;
          desktop::on_second_instance(*a, argv, cwd, [&](const url::Url& link) {
            core::navigate_main(*a, shell->routes, link);
          });
        });
      });
    }
  };
  return parts;
}

} // namespace zv::wiring
