#pragma once

// Registers the handlers of the platform layer's core families (app, event,
// image, menu, path, resources, tray, webview, window) on a bridge.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "bridge/bridge.h"
#include "bridge/directories.h"
#include "bridge/image.h"
#include "core/config.h"

namespace zv::bridge {

struct AppInfo {
  std::string name;       // product name
  std::string version;    // product version
  std::string identifier; // reverse-domain application identifier
  // Version of the platform layer itself, answered by "core.app::runtime_version".
  std::string runtime_version;
  // The package format the running copy came from, when the platform has one.
  std::optional<std::string> bundle_type;
};

struct CoreCommandOptions {
  AppInfo app;
  PathEnvironment paths = PathEnvironment::system();
  // Turns encoded image bytes (PNG and the like) into RGBA. Without it the
  // image family's from_bytes and from_path answer that they cannot decode.
  ImageDecoder decode_image;
};

void register_core_commands(Bridge& bridge, CoreCommandOptions options);

// The app family's answers from the shell configuration. The platform layer is
// built with the product, so its own version is the product's.
AppInfo app_info_from(const core::ShellConfig& config);

} // namespace zv::bridge
