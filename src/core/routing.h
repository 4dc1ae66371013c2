#pragma once

// Routing of the shell's own links into the main window, and the address of
// the local offline page.

#include <optional>
#include <string>

#include "core/config.h"
#include "platform/app.h"
#include "url/url.h"

namespace zv::core {

// What routing needs from the configuration.
struct RouteSettings {
  std::string hosted_origin; // absolute https URL with root path
  std::string local_scheme;  // the shell's private page scheme

  static RouteSettings from_config(const ShellConfig& config);
  // The values compiled into this build.
  static RouteSettings built_in();
};

// The text of the page in the hosted application that `link` names: the
// origin's scheme, host and port, then the link's host as the first path
// segment, its path (unless it is exactly "/") and its query. The fragment,
// user name, password and port of the link are dropped.
//
// A link without an authority ("duvidozad:chat") has an opaque path; it is
// taken as the first path segment, so it gives the same page as
// "duvidozad://chat". Pasting it straight after the origin's host would let
// the link choose the host ("duvidozad:@other.example" would leave the
// hosted application).
//
// Empty when the origin does not parse or has no host.
std::optional<std::string> route_target(const RouteSettings& settings, const url::Url& link);

// Opens the page `link` names in the main window, then shows and focuses the
// window even when nothing was navigated. Every failure is silent. Any
// thread; the shell posts the window requests to the event loop.
void navigate_main(platform::App& app, const RouteSettings& settings, const url::Url& link);
void navigate_main(platform::App& app, const url::Url& link);

// "<local scheme>://localhost/offline.html?to=<hosted origin>", the origin
// inserted as configured: ':' and '/' are allowed in a query and the offline
// page reads the parameter back with standard query parsing.
std::string offline_url(const RouteSettings& settings);
std::string offline_url();

} // namespace zv::core
