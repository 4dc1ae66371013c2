#pragma once

// The update manifest: the JSON document the update service answers a check
// with, read under the rules and with the messages the service relies on.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update/release/pub_date.h"
#include "update/release/version.h"
#include "util/result.h"

namespace zv::update {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<PubDate> pub_date;
  // Static form: every entry of "platforms", in document order. A deque, so
  // that a manifest with very many entries is never copied while it grows.
  std::optional<std::deque<std::pair<std::string, PlatformEntry>>> platforms;
  // Dynamic form: the one archive, whichever platform asked.
  std::optional<PlatformEntry> dynamic;
};

// Deepest nesting of arrays and objects a manifest may have. Deeper text is
// refused like a syntax error rather than read.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

// A manifest text that is JSON; whether it is a valid manifest is a separate
// outcome, because the check treats the two failures differently.
struct ManifestDocument {
  Result<Manifest> manifest;
};

// Reads a manifest text in one pass, without building a tree of the document:
// the outer error is the JSON reader's (syntax, or nesting deeper than
// MAX_JSON_DEPTH) and wins over any manifest error. The manifest is read key
// by key in document order (the first bad value ends the reading, a key given
// twice is an error), then the missing version, then "pub_date", then the
// fields of the dynamic form. Members the manifest does not use are skipped,
// so the memory used stays close to the size of the fields that are kept.
Result<ManifestDocument> parse_manifest(std::string_view text);

struct PlatformKeys {
  std::string os_token;
  std::string arch_token;
  std::string bundle_kind;
  std::optional<std::string> target; // custom key; replaces the fallbacks

  // The keys this build answers to, in the order they are tried: the custom
  // key alone, or "<os>-<arch>-<kind>" then "<os>-<arch>".
  std::vector<std::string> keys() const;
};

// The archive for this platform: the dynamic entry, the custom key, or the
// first of "<os>-<arch>-<kind>" and "<os>-<arch>" that the manifest names.
Result<PlatformEntry> choose_platform(const Manifest& manifest, const PlatformKeys& keys);

} // namespace zv::update
