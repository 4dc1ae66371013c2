#pragma once

// What an archive's signed comment says about the release it belongs to, and
// the rules that decide whether this build installs it. The global signature
// of a minisign file covers the comment, so once that signature holds the
// comment is the release key's own word: an update service can replay any
// archive the key ever signed, under any version number, but it cannot change
// what that archive's comment says.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/release/minisign.h"
#include "update/release/version.h"
#include "util/result.h"

namespace zv::update {

// The fields of a signed comment that bind an archive to a release.
struct SignedRelease {
  std::optional<Version> version;
  std::optional<std::string> platform;
  std::optional<std::int64_t> timestamp; // signing time, Unix seconds
};

// The longest comment a release may carry. The release tool writes about a
// hundred and fifty bytes; the signature, comment and all, travels as one
// argument of the privileged helper, which the system caps at 128 KiB.
inline constexpr std::size_t MAX_SIGNED_COMMENT_BYTES = 4096;

// A comment is a list of `key:value` fields. They are separated by tabs when
// the comment holds a tab (minisign's own comment reads
// "timestamp:<seconds>\tfile:<name>\thashed", and a file name may hold
// spaces), and by spaces otherwise. Keys other than `timestamp`, `version`
// and `platform`, and words without a colon, are skipped. Refused: a comment
// longer than MAX_SIGNED_COMMENT_BYTES, then, in this order for each field, a
// known key given twice, a timestamp that is not a number of seconds, a
// version that is not a semantic version (leading "v"s are dropped, as the
// manifest's are).
Result<SignedRelease> parse_signed_comment(std::string_view comment);

// What the running build accepts.
struct ReleaseRules {
  Version offered;                        // the manifest's version
  std::vector<std::string> platform_keys; // the platform keys this build answers to
  std::int64_t not_before = 0;            // the earliest signing time (the build's floor)
};

// Checks, in this order: the comment must name a version and a platform (the
// release tool's comment does; minisign's default one names only the signing
// time, which would let any archive signed since then pass as any newer
// version for any platform); the version must be exactly the offered one; the
// platform one of this build's keys; a signing time, when given, no earlier
// than the floor.
Status check_signed_release(const SignedRelease& release, const ReleaseRules& rules);

// Verifies the archive's signature (verify_update_signature, its order and
// messages unchanged) and then its signed comment against `rules`.
Status verify_release(std::string_view data, std::string_view signature_text,
                      std::string_view pubkey_text, const ReleaseRules& rules);

// The same for bytes whose digest the download already computed (see
// ReceivedArchive).
Status verify_release(std::string_view data, const ArchiveDigest& digest,
                      std::string_view signature_text, std::string_view pubkey_text,
                      const ReleaseRules& rules);

} // namespace zv::update
