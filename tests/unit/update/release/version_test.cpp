/*
 * Pins down the version type: which texts parse_version accepts, that to_string gives the same
 * text back, and how two versions compare. Parsing follows SemVer strictly. The order goes further
 * than SemVer, which ignores build metadata when ranking, whereas here it decides between versions
 * that are otherwise equal.
 */
#include "update/release/version.h"

#include <gtest/gtest.h>

namespace zv::update {
namespace {

TEST(Version, ParsesStrictSemverAndPrintsItBack) {
  // Build identifiers may start with zeros, as in "007", and have to keep them when printed. The
  // last text holds the largest 64-bit unsigned number as its major version.
  for (const char* text : {"0.5.0", "1.2.3-rc.1", "1.2.3+build.007", "10.20.30-alpha-1.0+exp.sha",
                           "0.0.0-0", "18446744073709551615.0.0"}) {
    auto v = parse_version(text);
    ASSERT_TRUE(v) << text << ": " << v.error().message;
    EXPECT_EQ(v->to_string(), text);
  }
}

TEST(Version, RejectsWhatSemverDoesNotAllow) {
  // One more than that largest number is refused rather than wrapped round to 0. A numeric
  // pre-release identifier may not start with a zero, unlike a build identifier.
  for (const char* text :
       {"",          "0.6",    "1",      "1.2.3.4",  "01.2.3",     "1.02.3",
        "1.2.03",    "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3+a..b",
        "1.2.3-a_b", " 1.2.3", "1.2.3 ", "v1.2.3",   "1.2.x",      "18446744073709551616.0.0",
        "-1.2.3",    "1.2.3-é"}) {
    EXPECT_FALSE(parse_version(text)) << text;
  }
}

// Each row: a < b.
TEST(Version, OrderIncludesPreReleaseAndBuildMetadata) {
  const std::pair<const char*, const char*> rows[] = {
      {"0.4.9", "0.5.0"},
      {"0.5.0", "0.5.1-beta"},
      {"0.5.0-rc.1", "0.5.0"},
      {"0.5.0", "0.5.0+1"},
      {"0.5.0", "0.5.0+hotfix"},
      {"1.0.0", "2.0.0"},
      {"1.9.0", "1.10.0"},
      {"1.0.9", "1.0.10"},
      // Pre-release precedence of SemVer 2.0.0, in its own example order.
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta", "1.0.0-beta.2"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},
      // Pre-release outranks build metadata: it is compared first.
      {"1.0.0-rc.1+999", "1.0.0-rc.2"},
      // Build metadata: numeric by value, then the longer spelling above.
      {"1.0.0+2", "1.0.0+10"},
      {"1.0.0+1", "1.0.0+01"},
      {"1.0.0+01", "1.0.0+001"},
      {"1.0.0+999", "1.0.0+a"},
      {"1.0.0+A", "1.0.0+a"},
      {"1.0.0+a", "1.0.0+a.0"},
      {"1.0.0+a.b", "1.0.0+a.c"},
  };
  // Each pair is tried both ways round and for inequality, so the operators cannot disagree. "+1"
  // and "+01" have the same value, yet the longer spelling ranks higher and they are not equal.
  for (const auto& [lo, hi] : rows) {
    auto a = parse_version(lo), b = parse_version(hi);
    ASSERT_TRUE(a && b) << lo << " " << hi;
    EXPECT_TRUE(*a < *b) << lo << " < " << hi;
    EXPECT_TRUE(*b > *a) << hi << " > " << lo;
    EXPECT_FALSE(*a == *b) << lo << " == " << hi;
  }
}

TEST(Version, EqualTextsAreEqual) {
  // Each text against the version written out field by field.
  const std::pair<const char*, Version> rows[] = {
      {"0.5.0", Version{0, 5, 0, {}, {}}},
      {"1.0.0-rc.1+b.01", Version{1, 0, 0, {"rc", "1"}, {"b", "01"}}},
  };
  // Identifiers are held as text, so "01" keeps its zero. Both == and compare_versions are asked,
  // since equality and ordering have to agree.
  for (const auto& [text, literal] : rows) {
    auto v = parse_version(text);
    ASSERT_TRUE(v) << text;
    EXPECT_TRUE(*v == literal) << text;
    EXPECT_EQ(compare_versions(*v, literal), std::strong_ordering::equal) << text;
  }
}

} // namespace
} // namespace zv::update
