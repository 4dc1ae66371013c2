#pragma once

// The publication instant of a release, read from RFC 3339 text.

#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace zv::update {

struct PubDate {
  std::int64_t unix_seconds = 0; // the instant, in UTC
  std::uint32_t nanoseconds = 0;
  std::int32_t offset_minutes = 0; // the offset the text was written in

  friend bool operator==(const PubDate&, const PubDate&) = default;
};

// "2024-05-01T12:30:00Z", "2024-05-01t12:30:00.25+02:00", ... Calendar dates
// that do not exist (2024-02-30) fail; "t" and "z" are read like "T" and "Z".
Result<PubDate> parse_pub_date(std::string_view text);

} // namespace zv::update
