#include "core/navigation.h"

#include "core/host_match.h"
#include "url/url.h"
#include "util/log.h"
#include "util/process.h"

namespace zv::core {

namespace {

constexpr std::string_view MARKER_TEMPLATE_HEAD = "window.__DUVIDOZAD_DESKTOP__='";
constexpr std::string_view MARKER_TEMPLATE_TAIL = "';";

} // namespace

std::string desktop_marker_script() {
  std::string script(MARKER_TEMPLATE_HEAD);
  script += DESKTOP_TOKEN;
  script += MARKER_TEMPLATE_TAIL;
  return script;
}

NavigationRule NavigationRule::from_config(const ShellConfig& config) {
  NavigationRule rule;
  rule.product_domain = config.product_domain;
  rule.local_scheme = config.local_scheme;
  for (std::size_t i = 0; i < rule.sign_in_hosts.size(); ++i) {
    rule.sign_in_hosts[i] = config.sign_in_hosts[i];
  }
  rule.launcher = [program = std::string(config.launcher_program)](const std::string& url) {
    // The page stays where it was whether or not the launcher started. The
    // address stays out of the log: it may carry a page's data.
    if (auto launched = launch_detached(program, url); !launched) {
      log::warning("navigation",
                   "an address could not be handed to the desktop: " + launched.error().message);
    }
  };
  return rule;
}

bool host_is_allowed(const NavigationRule& rule, std::string_view host) {
  // Empty entries must never match: an unset setting would otherwise admit
  // every host ending in ".".
  const auto equals = [host](std::string_view entry) { return !entry.empty() && host == entry; };
  return is_in_domain(host, rule.product_domain) || host == "localhost" ||
         (!rule.local_scheme.empty() && host == rule.local_scheme + ".localhost") ||
         is_subdomain_of(host, rule.sign_in_hosts[0]) ||
         is_subdomain_of(host, rule.sign_in_hosts[1]) || equals(rule.sign_in_hosts[2]);
}

Destination destination_of(const NavigationRule& rule, const url::Url& url) {
  // A local file never replaces the hosted application, whatever started it
  // (a file dropped where the page takes none, a link): the window would be
  // left on a page with no way back. Nor is it handed to the desktop, which
  // would open or even run it.
  if (url.scheme == "file")
    return Destination::Nowhere;
  if (url.scheme != "https" && url.scheme != "http")
    return Destination::Window;
  if (url.host && host_is_allowed(rule, *url.host))
    return Destination::Window;
  return Destination::Desktop;
}

bool allow_navigation(const NavigationRule& rule, const std::string& url_text) {
  auto parsed = url::parse(url_text);
  if (!parsed)
    return false;
  const Destination destination = destination_of(rule, *parsed);
  // The serialised form is what the desktop gets: it always starts with the
  // scheme, so the launcher can never take it for an option.
  if (destination == Destination::Desktop && rule.launcher)
    rule.launcher(parsed->href());
  return destination == Destination::Window;
}

} // namespace zv::core
