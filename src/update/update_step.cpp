/*
 * Makes one update attempt as a chain of steps, each of which can stop it: make the updater, find
 * an offer, install it, relaunch. update_step reaches the outside only through the functions in
 * UpdateStepSeams, which make_update_step_seams binds to the real ones. Nothing is returned, so
 * after a stop the caller simply goes on with the running build.
 */
#include "update/update_step.h"

#include "core/boot.h"
#include "update/check.h"

namespace zv::update {

void update_step(const UpdateStepSeams& seams) {
  if (!seams.enabled)
    return;
  auto updater = seams.make_updater();
  if (!updater)
    return;
  auto offer = seams.find_update(*updater);
  // Either the check failed or it succeeded with nothing to offer; both end the step before the
  // splash changes.
  if (!offer || !*offer)
    return;
  seams.splash_stage(core::STAGE_UPDATING_SCRIPT);
  if (!seams.fetch_and_apply(**offer))
    return;
  // After the reveal the new build simply runs from the next launch on.
  if (seams.is_revealed())
    return;
  seams.relaunch();
}

UpdateStepSeams make_update_step_seams(const core::UpdaterSettings& settings,
                                       HttpClientFactory make_http,
                                       std::function<void(std::string_view)> splash_stage,
                                       std::function<bool()> is_revealed, ProgramFiles program,
                                       std::function<void()> relaunch) {
  UpdateStepSeams s;
  s.enabled = settings.enabled;
  // Settings are captured by value, because the closure outlives this call's reference.
  s.make_updater = [settings] { return make_updater(settings); };
  s.find_update = [make_http](const Updater& updater) {
    auto http = make_http();
    return find_update(updater, *http);
  };
  s.splash_stage = std::move(splash_stage);
  s.fetch_and_apply = [make_http, program = std::move(program)](const UpdateOffer& offer) {
    auto http = make_http();
    // The shell shows no progress of the download.
    return fetch_and_apply_update(
        offer, *http, [](std::size_t, std::optional<std::uint64_t>) {}, [] {},
        default_install_options(offer, program));
  };
  s.is_revealed = std::move(is_revealed);
  s.relaunch = std::move(relaunch);
  return s;
}

} // namespace zv::update
