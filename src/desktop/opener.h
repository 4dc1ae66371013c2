#pragma once

// Handing URLs and files to the desktop: the opener's page commands and the
// launcher behind them.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/opener_scope.h"
#include "util/process.h"
#include "util/result.h"

namespace zv::desktop {

// A `with` value that means "no particular application".
inline constexpr char IN_APP_BROWSER[] = "inAppBrowser";

struct OpenerEnv {
  // Starts the build's launcher program on the target, detached from the shell.
  std::function<Status(const std::string& target)> launch_detached;
  // Runs a program to completion (a named application).
  std::function<Result<ProcessOutcome>(const std::vector<std::string>&, bool)> run = run_quietly;
  // Shows files selected in the file manager, given their file URLs. The
  // desktop's file-manager service is reached from the platform layer, which
  // fills this in; when it is empty or fails, the parent folders are opened.
  std::function<Status(const std::vector<std::string>& file_urls)> show_items;

  // The launcher program of this build, run through zv::launch_detached.
  static OpenerEnv for_this_process();
};

// The scope of one call, from the grant's allow and deny entries; malformed
// entries are left out.
OpenerScope opener_scope_from_json(const std::vector<nlohmann::json>& allow,
                                   const std::vector<nlohmann::json>& deny);

Status open_url(const OpenerEnv& env, const OpenerScope& scope, const std::string& url,
                const std::optional<std::string>& with);
Status open_path(const OpenerEnv& env, const OpenerScope& scope, const std::string& path,
                 const std::optional<std::string>& with);
Status reveal_item_in_dir(const OpenerEnv& env, const std::vector<std::string>& paths);

// Without an application the target goes to the launcher program, detached.
// With one, the application itself is run on the target (the desktop's
// launcher has no way to name an application) and waited for; a non-zero
// status gives "Launcher {} failed with {}".
Status launch(const OpenerEnv& env, const std::string& target,
              const std::optional<std::string>& app);

// What the launch with a named application runs on this desktop.
std::vector<std::string> app_launch_arguments(const std::string& target, const std::string& app);
// The same launch on macOS: "/usr/bin/open T [-a A]"; kept for that backend.
std::vector<std::string> macos_open_arguments(const std::string& target,
                                              const std::optional<std::string>& app);

// "file://" and the absolute path, percent-encoded where a URL path needs it.
std::string file_url(const std::string& absolute_path);

} // namespace zv::desktop
