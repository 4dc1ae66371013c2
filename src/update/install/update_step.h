#pragma once

// The update strand of the boot: check once, install a newer build, and start
// it at once if the main window has not been shown yet. Every failure ends
// the strand with one line in the log (util/log.h) saying why, in the words
// of its error, and nothing shown to the user; the next launch checks again.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "update/check/http.h"
#include "update/check/updater.h"
#include "update/install/install.h"
#include "util/result.h"

namespace zv::update {

// Every operation the step calls, so that it can run without a network.
struct UpdateStepSeams {
  // False when this build leaves updates to a package manager: the step then
  // ends before it asks anything.
  bool enabled = true;
  std::function<Result<Updater>()> make_updater;
  std::function<Result<std::optional<UpdateOffer>>(const Updater&)> find_update;
  // Shows a stage line on the splash page; drops it once revealed.
  std::function<void(std::string_view script)> splash_stage;
  // Downloads, verifies and installs, showing no progress.
  std::function<Status(const UpdateOffer&)> fetch_and_apply;
  // Reads `revealed` (acquire).
  std::function<bool()> is_revealed;
  // The platform layer's restart; does not return in the real shell.
  std::function<void()> relaunch;
};

void update_step(const UpdateStepSeams& seams);

using HttpClientFactory = std::function<std::unique_ptr<HttpClient>()>;

// The real operations: the configured updater, the given HTTP client (one per
// request; make_curl_client in the shell), the bundle of the running
// executable, whose new build must hold `program`. The caller supplies what
// belongs to the platform layer and the boot sequence.
UpdateStepSeams make_update_step_seams(const core::UpdaterSettings& settings,
                                       HttpClientFactory make_http,
                                       std::function<void(std::string_view)> splash_stage,
                                       std::function<bool()> is_revealed, ProgramFiles program,
                                       std::function<void()> relaunch);

} // namespace zv::update
