#include "update/release/release_floor.h"

#include <algorithm>
#include <limits>

#include "update/bundle/bundle_files.h"
#include "update/release/minisign.h"
#include "update/release/signed_release.h"

namespace zv::update {

OwnRelease own_release(const std::filesystem::path& bundle, const OwnBuild& own) {
  OwnRelease compiled{own.version, own.source_epoch, std::nullopt};
  const auto record = read_release_record(bundle);
  if (!record)
    return compiled;
  auto comment = verify_signature_comment(record->signature, own.pubkey);
  if (!comment)
    return compiled;
  auto release = parse_signed_comment(*comment);
  if (!release)
    return compiled;
  // The record must be this build's own: a signature of another platform's
  // release, or of an older release than this build, copied in or left
  // behind, says nothing about this one.
  if (release->platform && std::find(own.platform_keys.begin(), own.platform_keys.end(),
                                     *release->platform) == own.platform_keys.end()) {
    return compiled;
  }
  if (release->version && *release->version < own.version)
    return compiled;
  OwnRelease result = compiled;
  if (release->version)
    result.version = *release->version;
  // The same archive signed again in the same second is not a newer release;
  // a signing time at the very end of time leaves the floor there.
  if (release->timestamp) {
    const std::int64_t after = *release->timestamp == std::numeric_limits<std::int64_t>::max()
                                   ? *release->timestamp
                                   : *release->timestamp + 1;
    result.floor = std::max(own.source_epoch, after);
  }
  result.installed_signature_id = signature_id(record->signature);
  return result;
}

std::int64_t release_floor(const std::filesystem::path& bundle, const OwnBuild& own) {
  return own_release(bundle, own).floor;
}

} // namespace zv::update
