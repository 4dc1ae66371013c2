#pragma once

// The shell configuration: one immutable record of every setting, fixed at
// build time. Built once at start-up; lives for the whole process.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace zv::core {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
};

struct Identity {
  std::string_view product_name; // "The Zarvio"
  SemVer version;
  std::string_view version_text; // "0.5.0"
  std::string_view identifier;
  std::string_view package_name;
  std::string_view package_description;
  std::string_view package_author;
};

// The configured window table entry; every property the platform layer knows.
struct ConfiguredWindow {
  std::string_view label;
  std::string_view page; // a page of the local scheme
  std::string_view title;
  double width = 0, height = 0;
  bool center = true;
  bool create = true;
  bool visible = true;
  bool resizable = false;
  bool decorations = false;
  bool always_on_top = false;
  bool focus = true;
  bool maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool transparent = false;
  bool shadow = true;
  bool always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false;
  bool hidden_title = false, accept_first_mouse = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false, browser_extensions = false, incognito = false;
  bool javascript = true;
  bool link_previews = true;
  bool autofill = true;
};

struct UpdaterSettings {
  // False in builds for a package manager, which updates the shell itself.
  bool enabled = true;
  std::vector<std::string_view> endpoints;
  std::string_view pubkey;
  bool dangerous_insecure_transport = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
};

struct ShellConfig {
  Identity identity;
  std::vector<ConfiguredWindow> windows;
  std::string_view csp;
  std::string_view frontend_dist; // "../shell-ui"
  std::array<std::string_view, 5> bundle_icons;
  std::span<const std::uint8_t> window_icon_rgba; // 32 x 32 x 4
  std::uint32_t window_icon_size = 32;
  std::vector<std::string_view> deep_link_schemes;
  UpdaterSettings updater;
  std::string_view hosted_origin;
  std::string_view product_domain;
  std::array<std::string_view, 3> sign_in_hosts;
  std::string_view local_scheme;
  std::string_view launcher_program;
};

// Builds the record from the compiled-in values and validates it: unless the
// insecure-transport flag is set, every update endpoint must be https.
Result<ShellConfig> build_shell_config();

// Checks the update endpoints the way configuration loading does.
Status validate_updater_settings(const UpdaterSettings& settings);

} // namespace zv::core
