#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace zv::url {

// An absolute URL as the WHATWG URL Standard defines it. Every component is
// held in its serialized (percent-encoded) form.
struct Url {
  std::string scheme; // lower case, without the trailing ':'
  std::string username;
  std::string password;
  // Serialized host; present but empty for an empty host (as in "file:///x"
  // or "custom:///x"), absent when the URL has no host at all.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port; // absent when default or not given
  bool has_opaque_path = false;
  std::string opaque_path;             // used when has_opaque_path
  std::vector<std::string> path;       // segments, used otherwise
  std::optional<std::string> query;    // without '?'; present-but-empty counts
  std::optional<std::string> fragment; // without '#'

  bool is_special() const;
  // "/a/b" for list paths, the opaque path as it stands otherwise.
  std::string pathname() const;
  std::string href() const;
  // The ASCII serialization of the origin ("null" for opaque origins).
  std::string origin() const;
  // "scheme://host[:port]" for any URL with a host, special or not; empty
  // without a host. Web engines give pages of a registered custom scheme this
  // origin where the Standard would call it opaque.
  std::string scheme_host_port() const;

  friend bool operator==(const Url&, const Url&) = default;
};

// Parses input against an optional base, as the Standard's basic URL parser
// does with no state override. Failure carries a short description.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// The Standard's domain-to-ASCII with beStrict false; failure when the host
// is not valid.
Result<std::string> domain_to_ascii(std::string_view domain);

// Percent-decodes bytes ("%41" -> "A"); malformed escapes stay as they are.
std::string percent_decode(std::string_view input);

} // namespace zv::url
