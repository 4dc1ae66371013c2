#pragma once

// What the shell adds to the main web view: the desktop marker that tells
// the hosted application it runs inside the shell, and the navigation rule
// that keeps the main window on the hosted application and its sign-in
// providers while every other web address goes to the default browser.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "url/url.h"

namespace zv::core {

inline constexpr std::string_view DESKTOP_TOKEN = "DuvIdozadDesktop/2.0";

// "window.__DUVIDOZAD_DESKTOP__='DuvIdozadDesktop/2.0';". The script runs
// anew at the start of every top-level document, before the page's own
// scripts, so whatever a page does to the global ends with that page.
std::string desktop_marker_script();

// Hands a URL to the desktop's default handler without waiting for it.
using UrlLauncher = std::function<void(const std::string& url)>;

struct NavigationRule {
  std::string product_domain;
  std::string local_scheme;
  // In order: matched as a suffix, as a suffix, exactly.
  std::array<std::string, 3> sign_in_hosts;
  UrlLauncher launcher;

  // The launcher starts the configured launcher program detached.
  static NavigationRule from_config(const ShellConfig& config);
};

// True when `host` (as the URL parser serialises it) stays in the main
// window.
bool host_is_allowed(const NavigationRule& rule, std::string_view host);

// Where the rule sends an address: into the window, to the desktop's default
// handler, or nowhere at all.
enum class Destination { Window, Desktop, Nowhere };

// The rule's verdict on `url` without acting on it. A file: address goes
// nowhere; other non-web schemes stay in the window (the web view deals with
// them); a web address stays when its host is allowed and goes to the desktop
// otherwise.
Destination destination_of(const NavigationRule& rule, const url::Url& url);

// The navigation handler of the main web view: true lets the web view load
// `url_text`. A file: address is refused and handed to nobody. Other non-web
// schemes (the local scheme, about:, data:, mailto:...) are let through. A web address outside the
// allowed hosts is handed to the launcher and refused. Text that is no URL at all is refused and
// not handed on: neither the web view nor the desktop can do anything sound with it.
bool allow_navigation(const NavigationRule& rule, const std::string& url_text);

} // namespace zv::core
