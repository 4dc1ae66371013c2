#include "core/routing.h"

#include "build_settings.h"
#include "core/window_labels.h"

namespace zv::core {

RouteSettings RouteSettings::from_config(const ShellConfig& config) {
  return RouteSettings{std::string(config.hosted_origin), std::string(config.local_scheme)};
}

RouteSettings RouteSettings::built_in() {
  return RouteSettings{build::HOSTED_ORIGIN, build::LOCAL_SCHEME};
}

std::optional<std::string> route_target(const RouteSettings& settings, const url::Url& link) {
  auto origin = url::parse(settings.hosted_origin);
  if (!origin || !origin->host)
    return std::nullopt;

  std::string target = origin->scheme_host_port();

  if (link.host) {
    target += '/';
    target += *link.host;
  }

  if (link.has_opaque_path) {
    if (!link.opaque_path.empty()) {
      target += '/';
      target += link.opaque_path;
    }
  } else {
    const std::string path = link.pathname();
    if (path != "/")
      target += path;
  }

  if (link.query) {
    target += '?';
    target += *link.query;
  }
  return target;
}

void navigate_main(platform::App& app, const RouteSettings& settings, const url::Url& link) {
  const auto target = route_target(settings, link);
  if (!target)
    return;

  const platform::WindowPtr main = app.get_window(MAIN_LABEL);
  if (!main)
    return;

  // Parsing the text again gives the web view a normalised URL and keeps a
  // malformed one away from it.
  if (auto parsed = url::parse(*target)) {
    (void)main->navigate(parsed->href());
  }
  // A link is a request to see the application, so the window comes forward
  // even when the link led nowhere.
  (void)main->show();
  (void)main->set_focus();
}

void navigate_main(platform::App& app, const url::Url& link) {
  navigate_main(app, RouteSettings::built_in(), link);
}

std::string offline_url(const RouteSettings& settings) {
  return settings.local_scheme + "://localhost/offline.html?to=" + settings.hosted_origin;
}

std::string offline_url() {
  return offline_url(RouteSettings::built_in());
}

} // namespace zv::core
