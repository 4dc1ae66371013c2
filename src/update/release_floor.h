#pragma once

// The floor of a running build: the earliest signing time an update archive
// may carry. Nothing older than the running build's own release is installed,
// whatever version number the update service puts on it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/version.h"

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

// The later of own.source_epoch and one second after the signing time of the
// signature kept in the bundle's release record. That signature counts only
// when it verifies with the compiled-in key and its comment names no other
// version than own.version and no platform but this build's; anything else
// (no record, an edited one, one copied from another release) leaves the
// compiled-in floor, which no file can lower.
std::int64_t release_floor(const std::filesystem::path& bundle, const OwnBuild& own);

} // namespace zv::update
