#pragma once

// Semantic versions (SemVer 2.0.0) and the order the update check uses to
// decide whether an offered build is newer than the running one.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace zv::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;   // dot-separated pre-release identifiers
  std::vector<std::string> build; // dot-separated build metadata identifiers

  // The normalised text: "1.2.3", "1.2.3-rc.1", "1.2.3+build.7".
  std::string to_string() const;
};

// Strict SemVer 2.0.0: three numbers without leading zeros, an optional
// pre-release and optional build metadata, nothing around them.
Result<Version> parse_version(std::string_view text);

// A version as a release names it: every leading "v" is dropped ("v1.2.3",
// "vv1.2.3"), then the rest must be a strict semantic version.
Result<Version> parse_release_version(std::string_view text);

// Precedence of SemVer 2.0.0, extended by an order on build metadata so that a
// rebuild ("0.5.0+1") counts as newer than the plain release ("0.5.0").
std::strong_ordering compare_versions(const Version& a, const Version& b);

inline bool operator==(const Version& a, const Version& b) {
  return compare_versions(a, b) == std::strong_ordering::equal;
}
inline std::strong_ordering operator<=>(const Version& a, const Version& b) {
  return compare_versions(a, b);
}

} // namespace zv::update
