#include "update/release_floor.h"

#include <algorithm>

#include "update/bundle_files.h"
#include "update/minisign.h"
#include "update/signed_release.h"

namespace zv::update {

std::int64_t release_floor(const std::filesystem::path& bundle, const OwnBuild& own) {
  const auto record = read_release_record(bundle);
  if (!record)
    return own.source_epoch;
  auto comment = verify_signature_comment(record->signature, own.pubkey);
  if (!comment)
    return own.source_epoch;
  auto release = parse_signed_comment(*comment);
  if (!release || !release->timestamp)
    return own.source_epoch;
  // The record must be this build's own: a signature of another release,
  // copied in, says nothing about when this one was signed.
  if (release->version && !(*release->version == own.version))
    return own.source_epoch;
  if (release->platform && std::find(own.platform_keys.begin(), own.platform_keys.end(),
                                     *release->platform) == own.platform_keys.end()) {
    return own.source_epoch;
  }
  // The same archive signed again in the same second is not a newer release.
  return std::max(own.source_epoch, *release->timestamp + 1);
}

} // namespace zv::update
