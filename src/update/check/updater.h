#pragma once

// The updater of one launch and the offer a successful check hands on.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "update/bundle/bundle_files.h"
#include "update/release/pub_date.h"
#include "update/release/signed_release.h"
#include "update/release/version.h"
#include "util/result.h"

namespace zv::update {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Packaging tools may mark an executable with its package kind; this build
// carries no mark, which means a plain application bundle.
inline constexpr char BUNDLE_KIND[] = "app";

// How requests reach the update service; none of it is set in this shell,
// but an offer carries it from the check to the download unchanged.
struct Transport {
  Headers headers;
  std::optional<std::string> proxy;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  bool insecure_transport = false;
};

struct Updater {
  std::vector<std::string> endpoints;
  // The running build's release: the compiled-in version, or the one its
  // bundle was installed as when that is later (see own_release).
  Version current_version;
  std::string os_token;
  std::string arch_token;
  std::string bundle_kind;
  std::filesystem::path bundle_path;
  std::filesystem::path executable_path;
  std::string pubkey;
  Transport transport;
  std::optional<long> timeout_ms;
  // Replaces the computed platform keys when set.
  std::optional<std::string> target;
  // The earliest signing time an archive may carry (see release_floor).
  std::int64_t floor = 0;
  // The update that was installed before and could not start.
  std::optional<FailedUpdate> failed;
  // The signature line of the archive the running build was installed from:
  // that archive is never offered to it again.
  std::optional<std::string> installed_signature_id;

  // The platform keys this build answers to.
  std::vector<std::string> platform_keys() const;
};

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::optional<PubDate> date;
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;
  // The manifest text as received. It is known to be a JSON object; it is
  // kept as text because a tree of a large manifest costs many times its size.
  std::string raw_manifest;
  std::string pubkey;
  Transport transport;
  std::filesystem::path bundle_path;
  std::filesystem::path executable_path;
  // What the archive's signed comment must say for it to be installed.
  ReleaseRules rules;
};

// What make_updater learns from the running process; tests replace it.
struct UpdaterEnvironment {
  std::string current_version;
  std::string os_token;
  std::string arch_token;
  std::function<Result<std::filesystem::path>()> executable_path;
  // The time of the source the build was made from (see release_floor).
  std::int64_t source_epoch = 0;
};

// The environment of this build: its version, its target tokens and the
// executable path of the launch (see util/executable_path.h).
UpdaterEnvironment process_environment();

// The directory an update replaces, derived from the executable's path: the
// folder the executable lives in, when that folder carries the bundle marker
// (see bundle_files.h). A program anywhere else (a shared bin folder, a copy
// put somewhere by hand) has no bundle and never updates itself.
Result<std::filesystem::path> bundle_path_for(const std::filesystem::path& executable);

Result<Updater> make_updater(const core::UpdaterSettings& settings,
                             const UpdaterEnvironment& env = process_environment());

} // namespace zv::update
