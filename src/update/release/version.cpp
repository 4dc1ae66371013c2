/*
 * Reads semantic version texts and puts them in a total order. Parsing cuts the text into core,
 * pre-release and build parts, checks each part strictly and keeps the identifiers as they were
 * written. Comparison walks the same parts from most to least significant and stops at the first
 * difference. Unlike semantic versioning's own precedence, build metadata counts too, so a rebuild
 * ranks above the release it repeats: 1.4.0-rc.1 < 1.4.0 < 1.4.0+1.
 */
#include "update/release/version.h"

#include <algorithm>
#include <charconv>

namespace zv::update {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// `what` only names the field in the messages. Emptiness and stray characters are ruled out before
// the conversion, so what remains for it to report is a number too large for 64 bits.
Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (s.empty()) {
    return make_error("empty string, expected a semver version (missing " + std::string(what) +
                      " version number)");
  }
  if (!is_digits(s)) {
    return make_error("unexpected character in " + std::string(what) + " version number: \"" +
                      std::string(s) + "\"");
  }
  // A lone "0" is valid, while "01" is not.
  if (s.size() > 1 && s[0] == '0') {
    return make_error("invalid leading zero in " + std::string(what) + " version number");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) {
    return make_error("value of " + std::string(what) + " version number exceeds u64::MAX");
  }
  return value;
}

// "rc.1" gives {"rc", "1"}. A successful result holds at least one identifier, so an empty list in
// a parsed Version means that the part was absent.
Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
  const std::string what = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Also catches a trailing dot: after "rc." `start` equals the length, and the next piece is
    // empty. An empty `s`, as from "1.0.0-", fails here on the first round.
    if (id.empty()) {
      return make_error("empty identifier segment in " + what);
    }
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return make_error("unexpected character in " + what + " identifier \"" + std::string(id) +
                        "\"");
    }
    // Only pre-release numbers are forbidden a leading zero; build metadata
    // may carry them (and the order below gives them meaning).
    if (pre_release && id.size() > 1 && id[0] == '0' && is_digits(id)) {
      return make_error("invalid leading zero in pre-release identifier");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos)
      break;
    start = dot + 1;
  }
  return out;
}

std::strong_ordering compare_u64(std::uint64_t a, std::uint64_t b) {
  return a <=> b;
}

// Byte order, which for identifier characters means '-', then digits, then capitals, then small
// letters.
std::strong_ordering compare_text(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

// Numbers of any length: strip leading zeros, compare by length then digits.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // A text of zeros alone has no other character to find, so std::min turns npos into the size and
  // leaves an empty view; "0" and "00" are thus equal. Working on text avoids a 64-bit limit,
  // which identifiers do not have. "010" against "9" becomes "10" against "9", and the longer one
  // wins.
  std::string_view sa = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  std::string_view sb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  if (sa.size() != sb.size())
    return sa.size() <=> sb.size();
  return compare_text(sa, sb);
}

// Dot-separated identifiers in order: numbers below words, numbers by value,
// words by text, and a shorter list below a longer one that it begins.
// `zeros_break_ties` ranks the spelling with more leading zeros higher at
// equal value, so that two different texts never compare equal.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b, bool zeros_break_ties) {
  // For "rc.2" and "rc.10" the words tie, and then 2 is below 10 by value. With
  // `zeros_break_ties`, "1" ranks below "01"; without it they tie and the next identifier decides.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    bool na = is_digits(a[i]), nb = is_digits(b[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (na && nb) {
      c = compare_numeric(a[i], b[i]);
      if (c == 0 && zeros_break_ties)
        c = a[i].size() <=> b[i].size();
    } else if (na != nb) {
      c = na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = compare_text(a[i], b[i]);
    }
    if (c != 0)
      return c;
  }
  return a.size() <=> b.size();
}

std::strong_ordering compare_pre(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b) {
  // A release outranks every pre-release of the same numbers.
  if (a.empty() || b.empty())
    return b.size() <=> a.size();
  return compare_identifiers(a, b, false);
}

// No special case for an empty list is needed, unlike in compare_pre: the loop does not run and
// the sizes decide, so a version without build metadata ranks below the same version with some.
std::strong_ordering compare_build(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  return compare_identifiers(a, b, true);
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i)
      out += '.';
    out += ids[i];
  }
  return out;
}

} // namespace

// For a parsed version this gives back the text that parse_version read, because leading zeros in
// the three numbers are refused and identifiers are stored unchanged.
std::string Version::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty())
    out += "-" + join(pre);
  if (!build.empty())
    out += "+" + join(build);
  return out;
}

Result<Version> parse_version(std::string_view text) {
  if (text.empty())
    return make_error("empty string, expected a semver version");
  std::string_view core = text;
  std::string_view build;
  bool has_build = false;
  // The '+' must be looked for before the '-', because build metadata may contain dashes: in
  // "1.0.0+a-b" the dash does not start a pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  std::string_view pre;
  bool has_pre = false;
  // Only the first dash splits, so "1.0.0-rc-1" has the single pre-release identifier "rc-1". The
  // flag tells "1.0.0-", which is an error, from "1.0.0", which has no pre-release.
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  Version v;
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    // A missing dot is reported as the number that should follow it: "1" lacks its minor number,
    // "1.2" its patch number.
    if (i < 2 && dot == std::string_view::npos) {
      return make_error(std::string("unexpected end of input while parsing ") +
                        (i == 0 ? "minor" : "patch") + " version number");
    }
    parts[i] = i < 2 ? core.substr(0, dot) : core;
    if (i < 2)
      core = core.substr(dot + 1);
  }
  const char* names[3] = {"major", "minor", "patch"};
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(parts[i], names[i]);
    if (!n)
      return n.error();
    *fields[i] = *n;
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids)
      return ids.error();
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids)
      return ids.error();
    v.build = std::move(*ids);
  }
  return v;
}

// Drops every leading small "v", so "vv1.2.3" reads as 1.2.3. A text of nothing but "v"s becomes
// empty and gets the empty-string error.
Result<Version> parse_release_version(std::string_view text) {
  return parse_version(text.substr(std::min(text.find_first_not_of('v'), text.size())));
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = compare_u64(a.major, b.major); c != 0)
    return c;
  if (auto c = compare_u64(a.minor, b.minor); c != 0)
    return c;
  if (auto c = compare_u64(a.patch, b.patch); c != 0)
    return c;
  if (auto c = compare_pre(a.pre, b.pre); c != 0)
    return c;
  return compare_build(a.build, b.build);
}

} // namespace zv::update
