#pragma once

// Starting the application again after an update. The platform layer runs its
// exit clean-up, calls relaunch_installed and ends the process with status 0.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace zv::update {

// The program to start: inside X/Contents/MacOS, the executable that
// X/Contents/Info.plist names under CFBundleExecutable (the new bundle may
// have renamed it); otherwise, or without a readable name, the executable
// itself.
std::filesystem::path relaunch_target(const std::filesystem::path& executable);

// Starts relaunch_target(executable) with `args` (the process's arguments
// without the first) and does not wait for it. A build on trial (a fresh
// update) keeps its own trial: its launcher watches the start and puts the
// previous build back if the new one fails (see keep_trial.h).
Status relaunch_installed(const std::filesystem::path& executable,
                          const std::vector<std::string>& args);

// The trial the running build is on, as it was when the process started:
// its bundle, the trial's name and this user's attempt record.
struct RunningTrial {
  std::filesystem::path bundle;
  std::string trial;
  std::filesystem::path record;
};

std::optional<RunningTrial> running_trial(const std::filesystem::path& executable,
                                          std::string_view app_identifier);

} // namespace zv::update
