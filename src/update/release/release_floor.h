#pragma once

// What a running build knows of its own release: the version it is, and its
// floor, the earliest signing time an update archive may carry. Nothing older
// than the running build's own release is installed, whatever version number
// the update service puts on it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "update/release/version.h"

namespace zv::update {

// What a build knows of itself without reading anything a user could edit.
struct OwnBuild {
  std::string pubkey;                     // the update key compiled in
  Version version;                        // the version compiled in
  std::vector<std::string> platform_keys; // the keys it answers to
  // The time of the source the build was made from, compiled in. A release
  // is always signed after its source exists, so no newer release can carry
  // an earlier signing time.
  std::int64_t source_epoch = 0;
};

struct OwnRelease {
  // The compiled-in version, or the version the bundle was installed as
  // when that is later: a build the update service released under a new
  // number (a rebuild "1.4.0+1", a candidate promoted as it is) is that
  // release, and must not be offered it again.
  Version version;
  std::int64_t floor = 0;
  // The signature line of the archive the bundle was installed from (see
  // signature_id), when its record counts.
  std::optional<std::string> installed_signature_id;
};

// The release of the build in `bundle`. The signature kept in the bundle's
// release record counts only when it verifies with the compiled-in key,
// names no platform but this build's, and names no version older than the
// compiled-in one (a record left from before a newer build was put there by
// hand); then its version, when later, is the build's, and the floor rises to
// one second after its signing time. Anything else (no record, an edited one,
// one copied from an older release) leaves what is compiled in, which no file
// can lower.
OwnRelease own_release(const std::filesystem::path& bundle, const OwnBuild& own);

// The floor alone.
std::int64_t release_floor(const std::filesystem::path& bundle, const OwnBuild& own);

} // namespace zv::update
