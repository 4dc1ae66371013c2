#pragma once

// The page commands of the desktop and update components. They are
// registered with the bridge like any command; whether a page may call them
// is the access grant's decision (this build grants none of them).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "core/config.h"
#include "desktop/deep_link.h"
#include "desktop/window_state.h"

namespace zv::wiring {

struct ComponentParts {
  const core::ShellConfig* config = nullptr;
  desktop::DeepLinkComponent* deep_links = nullptr;
  std::shared_ptr<desktop::WindowStateComponent> window_state;
  // Shows items in the desktop's file manager (the platform layer's service).
  std::function<Status(const std::vector<std::string>& file_urls)> show_items;
};

void register_component_commands(bridge::Bridge& bridge, const ComponentParts& parts);

} // namespace zv::wiring
