/*
 * Decides whether an archive is the release this build was offered, from the comment its signature
 * covers. Both verify_release overloads first have the signatures verified, and only the trusted
 * comment that comes back is split into fields and parsed. The parsed release is then held against
 * the caller's rules. The first failure at any stage is returned as it is, so a signature error
 * wins over a comment error, and that over a broken rule.
 */
#include "update/release/signed_release.h"

#include <charconv>

namespace zv::update {
namespace {

// The fields this build reads, by their keys.
enum class Key { Timestamp, Version, Platform };

struct KnownKey {
  std::string_view name;
  Key key;
};

// The position in this table is also the index into `seen` in parse_signed_comment, which takes
// its size from here. A new key needs an enum value, a row here and a case in the switch there.
constexpr KnownKey KNOWN_KEYS[] = {
    {"timestamp", Key::Timestamp}, {"version", Key::Version}, {"platform", Key::Platform}};

// One tab anywhere makes tabs the only separator, so a space inside a file name does not cut its
// field. Repeated separators yield no empty fields. The views returned point into `comment` and
// must not outlive its text.
std::vector<std::string_view> split_fields(std::string_view comment) {
  const char separator = comment.find('\t') != std::string_view::npos ? '\t' : ' ';
  std::vector<std::string_view> fields;
  while (!comment.empty()) {
    const auto end = comment.find(separator);
    const std::string_view field = comment.substr(0, end);
    if (!field.empty())
      fields.push_back(field);
    if (end == std::string_view::npos)
      break;
    comment.remove_prefix(end + 1);
  }
  return fields;
}

Result<std::int64_t> parse_seconds(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The empty test must come first, because front() needs a character. from_chars would accept a
  // minus sign and would stop quietly at the "a" of "12a"; the sign test and the end test refuse
  // both. A value too large for 64 bits is caught through `ec`.
  if (text.empty() || text.front() == '-' || ec != std::errc() ||
      end != text.data() + text.size()) {
    return make_error("the signed comment's timestamp \"" + std::string(text) +
                      "\" is not a time in seconds");
  }
  return value;
}

std::string joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& key : keys)
    out += (out.empty() ? "" : ", ") + key;
  return out;
}

} // namespace

Result<SignedRelease> parse_signed_comment(std::string_view comment) {
  if (comment.size() > MAX_SIGNED_COMMENT_BYTES) {
    return make_error("the signed comment is " + std::to_string(comment.size()) +
                      " bytes long, more than the " + std::to_string(MAX_SIGNED_COMMENT_BYTES) +
                      " a release's comment may have");
  }
  SignedRelease release;
  bool seen[std::size(KNOWN_KEYS)] = {};
  for (const std::string_view field : split_fields(comment)) {
    // Only the first colon splits a field, so later ones stay in the value. Names are compared
    // exactly, case included.
    const auto colon = field.find(':');
    if (colon == std::string_view::npos)
      continue;
    const std::string_view name = field.substr(0, colon);
    const std::string_view value = field.substr(colon + 1);
    for (std::size_t i = 0; i < std::size(KNOWN_KEYS); ++i) {
      if (KNOWN_KEYS[i].name != name)
        continue;
      // Two values for one key would leave the reader to pick one; the
      // comment is refused instead.
      if (seen[i])
        return make_error("the signed comment names its " + std::string(name) + " twice");
      seen[i] = true;
      switch (KNOWN_KEYS[i].key) {
      case Key::Timestamp: {
        auto seconds = parse_seconds(value);
        if (!seconds)
          return seconds.error();
        release.timestamp = *seconds;
        break;
      }
      case Key::Version: {
        // An empty value fails here, since the parser refuses an empty text.
        auto version = parse_release_version(value);
        if (!version) {
          return make_error("the signed comment's version \"" + std::string(value) +
                            "\" is not a semantic version");
        }
        release.version = std::move(*version);
        break;
      }
      case Key::Platform:
        // The name is copied because `value` only views the caller's comment, while the result may
        // outlive it.
        release.platform = std::string(value);
        break;
      }
    }
  }
  return release;
}

Status check_signed_release(const SignedRelease& release, const ReleaseRules& rules) {
  // Without both, the comment does not say which release the archive is: an
  // archive signed for one platform, or as one version, could be offered as
  // another, and the record of its failure would then hide the real one.
  if (!release.version || !release.platform) {
    const char* missing = !release.version && !release.platform ? "version and platform"
                          : !release.version                    ? "version"
                                                                : "platform";
    return make_error(std::string("the signed comment names no ") + missing +
                      "; sign release archives with tools/release-update, whose comment names "
                      "the release's version and platform");
  }
  // Both optionals are known to be set from here on, which is what makes dereferencing them below
  // valid.
  if (!(*release.version == rules.offered)) {
    return make_error("the archive was signed as version " + release.version->to_string() +
                      ", not as the offered " + rules.offered.to_string());
  }
  // With an empty key list `ours` stays false, so every archive is refused.
  bool ours = false;
  for (const auto& key : rules.platform_keys)
    ours = ours || key == *release.platform;
  if (!ours) {
    return make_error("the archive was signed for " + *release.platform + ", not for this build (" +
                      joined(rules.platform_keys) + ")");
  }
  // A signing time equal to the floor passes; with a floor of 1000, 999 is refused and 1000 is
  // accepted.
  if (release.timestamp && *release.timestamp < rules.not_before) {
    return make_error("the archive was signed at " + std::to_string(*release.timestamp) +
                      ", before the running build's own release (" +
                      std::to_string(rules.not_before) + ")");
  }
  return {};
}

namespace {

// The comment is read only once the global signature over it holds.
Status check_verified(const Result<std::string>& comment, const ReleaseRules& rules) {
  if (!comment)
    return comment.error();
  auto release = parse_signed_comment(*comment);
  if (!release)
    return release.error();
  return check_signed_release(*release, rules);
}

} // namespace

Status verify_release(std::string_view data, std::string_view signature_text,
                      std::string_view pubkey_text, const ReleaseRules& rules) {
  return check_verified(verify_signed_archive(data, signature_text, pubkey_text), rules);
}

Status verify_release(std::string_view data, const ArchiveDigest& digest,
                      std::string_view signature_text, std::string_view pubkey_text,
                      const ReleaseRules& rules) {
  // Differs from the overload above only in passing on the digest computed during the download;
  // the comment goes through the same rules.
  return check_verified(verify_signed_archive(data, digest, signature_text, pubkey_text), rules);
}

} // namespace zv::update
