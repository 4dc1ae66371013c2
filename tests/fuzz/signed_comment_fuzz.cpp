// Feeds a signed comment, as a verified signature hands it over, to the
// reader of its fields and to the rules a 1.4.0 build holds an archive to.
// Nothing longer than the cap is read; a version read is one the version
// parser gives back unchanged; and only a comment that names the offered
// release and one of this build's platforms, signed no earlier than the
// floor, passes the rules.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/release/signed_release.h"
#include "update/release/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::update;
  const std::string_view comment(reinterpret_cast<const char*>(data), size);
  const auto release = parse_signed_comment(comment);
  if (!release)
    return 0;
  if (size > MAX_SIGNED_COMMENT_BYTES)
    std::abort();
  if (release->version) {
    const auto again = parse_version(release->version->to_string());
    if (!again || !(*again == *release->version))
      std::abort();
  }
  if (release->timestamp && *release->timestamp < 0)
    std::abort();

  const ReleaseRules rules{
      *parse_version("1.4.0"), {"linux-x86_64-app", "linux-x86_64"}, 1797000000};
  if (!check_signed_release(*release, rules))
    return 0;
  const bool ours =
      release->platform && std::find(rules.platform_keys.begin(), rules.platform_keys.end(),
                                     *release->platform) != rules.platform_keys.end();
  if (!release->version || !(*release->version == rules.offered) || !ours ||
      (release->timestamp && *release->timestamp < rules.not_before))
    std::abort();
  return 0;
}
