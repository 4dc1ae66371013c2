#include "update/install/update_step.h"

#include "core/boot.h"
#include "update/check/check.h"
#include "url/url.h"
#include "util/log.h"

namespace zv::update {
namespace {

constexpr char TOPIC[] = "update";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty())
    return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// An address as a log line may show it: without a user, password, query or
// fragment, any of which may carry a token.
std::string shown_address(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed)
    return "(an address)";
  parsed->username.clear();
  parsed->password.clear();
  parsed->query.reset();
  parsed->fragment.reset();
  return parsed->href();
}

// An error of the update as a log line carries it: the error texts say what
// failed in the words the product uses, but a few of them quote what they
// were given, and neither the signature, nor the key, nor the token an
// archive's address may hold ever reaches the log.
std::string loggable(std::string text, const Updater& updater, const UpdateOffer* offer) {
  replace_all(text, updater.pubkey, "(the update key)");
  if (offer) {
    replace_all(text, offer->signature, "(the offered signature)");
    replace_all(text, offer->download_url, shown_address(offer->download_url));
  }
  return text;
}

} // namespace

void update_step(const UpdateStepSeams& seams) {
  if (!seams.enabled)
    return;
  auto updater = seams.make_updater();
  if (!updater) {
    // A copy that is not a self-updating install (a build run where it was
    // made, a program copied by hand) is no failure of the update.
    log::info(TOPIC, "no update check: " + updater.error().message);
    return;
  }
  auto offer = seams.find_update(*updater);
  if (!offer) {
    log::warning(TOPIC,
                 "the update check failed: " + loggable(offer.error().message, *updater, nullptr));
    return;
  }
  // No offer: the check wrote why.
  if (!*offer)
    return;
  const UpdateOffer& found = **offer;
  log::message(TOPIC, "version " + found.version + " is offered to this build (" +
                          found.current_version + "); installing it");
  seams.splash_stage(core::STAGE_UPDATING_SCRIPT);
  if (Status installed = seams.fetch_and_apply(found); !installed) {
    log::warning(TOPIC, "version " + found.version + " was not installed: " +
                            loggable(installed.error().message, *updater, &found));
    return;
  }
  // After the reveal the new build simply runs from the next launch on.
  if (seams.is_revealed()) {
    log::message(TOPIC, "version " + found.version + " is installed; it runs from the next start");
    return;
  }
  log::message(TOPIC, "version " + found.version + " is installed; restarting into it");
  seams.relaunch();
}

UpdateStepSeams make_update_step_seams(const core::UpdaterSettings& settings,
                                       HttpClientFactory make_http,
                                       std::function<void(std::string_view)> splash_stage,
                                       std::function<bool()> is_revealed, ProgramFiles program,
                                       std::function<void()> relaunch) {
  UpdateStepSeams s;
  s.enabled = settings.enabled;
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
