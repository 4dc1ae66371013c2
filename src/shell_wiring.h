#pragma once

// The assembly of the shell: which components are attached, in which order,
// with which hooks. main() builds these parts, hands the options to the window
// shell, then attaches what needs the running application.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/config.h"
#include "desktop/single_instance.h"
#include "platform/app_options.h"

namespace zv::wiring {

// What setup starts beside the main window, replaceable so the assembly can
// be run against a fake window shell. Empty members take the real ones.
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
};

struct ShellParts {
  platform::AppOptions options;
  // Finishes the wiring once the application exists (before its loop runs).
  std::function<void(const platform::AppPtr&)> attach;
};

ShellParts assemble(const core::ShellConfig& config,
                    std::chrono::steady_clock::time_point launch_instant,
                    std::vector<std::string> args,
                    std::shared_ptr<desktop::SingleInstanceListener> listener,
                    std::string rendezvous_path, WiringSeams seams = {});

} // namespace zv::wiring
