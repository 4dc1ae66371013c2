/*
 * Checks how the JSON text of an update manifest is read, how the entry for one platform is picked
 * from it, and how RFC 3339 dates become Unix seconds. Text goes through parse_manifest, mostly by
 * way of read, which hands back the manifest or the error that stopped it; choose_platform then
 * takes that manifest and a set of platform keys. The larger tests are tables of input and
 * expected result, and an error text given in a table has to match exactly. Dates are tried both
 * inside a manifest and directly on parse_pub_date.
 */
#include "update/release/manifest.h"

#include <gtest/gtest.h>

#include "update/release/pub_date.h"

namespace zv::update {
namespace {

Result<Manifest> read(const std::string& text) {
  auto document = parse_manifest(text);
  // Well-formed JSON that is no manifest, such as the 200 nested arrays further down, passes this
  // check, so an error about the fields can also arrive through document->manifest.
  if (!document)
    return document.error();
  return std::move(document->manifest);
}

// A complete platform entry without its key. Rows wrap it in std::string because two character
// arrays cannot be joined with +.
constexpr char ENTRY[] = R"({"url":"https://u.test/a.tar.gz","signature":"sig"})";

// Adds the braces only; the caller supplies the commas between members.
std::string with(const std::string& members) {
  return "{" + members + "}";
}

TEST(Manifest, ReadsTheStaticAndTheDynamicForm) {
  auto dynamic = read(R"({"version":"v0.6.0","notes":"n","pub_date":"2024-05-01T10:00:00Z",
                          "url":"https://u.test/x.tar.gz","signature":"s","extra":[1,{"a":2}]})");
  ASSERT_TRUE(dynamic) << dynamic.error().message;
  // The leading "v" is dropped before the strict version parser sees the text, since parse_version
  // itself refuses "v1.2.3". The static form below shows that two of them go as well.
  EXPECT_EQ(dynamic->version.to_string(), "0.6.0");
  EXPECT_EQ(dynamic->notes, "n");
  ASSERT_TRUE(dynamic->pub_date);
  EXPECT_EQ(dynamic->pub_date->unix_seconds, 1714557600);
  ASSERT_TRUE(dynamic->dynamic);
  EXPECT_EQ(dynamic->dynamic->url, "https://u.test/x.tar.gz");
  // A form that is absent stays unset rather than empty, which is how the two forms are told
  // apart.
  EXPECT_FALSE(dynamic->platforms);

  auto stat = read(with(R"("name":"vv0.6.0","platforms":{"linux-x86_64":)" + std::string(ENTRY) +
                        R"(},"url":7)"));
  // A top-level "url" of the wrong type is still read, and fails.
  EXPECT_FALSE(stat);
  // The same text without the bad "url" now succeeds, so that member alone caused the failure
  // above. "name" is accepted in place of "version".
  stat = read(with(R"("name":"vv0.6.0","platforms":{"linux-x86_64":)" + std::string(ENTRY) + "}"));
  ASSERT_TRUE(stat) << stat.error().message;
  EXPECT_EQ(stat->version.to_string(), "0.6.0");
  ASSERT_TRUE(stat->platforms);
  EXPECT_EQ(stat->platforms->size(), 1u);
  EXPECT_FALSE(stat->pub_date);
  EXPECT_FALSE(stat->dynamic);
}

TEST(Manifest, FailsWithTheFirstProblemInTheStatedOrder) {
  // Completes the dynamic form, so that a row ending in it can fail only for the problem it sets
  // up.
  const std::string dyn = R"("url":"https://u.test/a","signature":"s")";
  const std::pair<std::string, std::string> rows[] = {
      {with(R"("version":"0.6.0","name":"0.7.0",)" + dyn), "duplicate field `version`"},
      {with(R"("name":"0.6.0","version":"0.7.0",)" + dyn), "duplicate field `version`"},
      {with(R"("version":"0.6.0","notes":"a","notes":"b",)" + dyn), "duplicate field `notes`"},
      {with(
           R"("version":"0.6.0","platforms":{"a":{"url":"https://u.test/","url":"https://v.test/","signature":"s"}})"),
       "duplicate field `url`"},
      {with(R"("version":"0.6.0","platforms":{"a":)" + std::string(ENTRY) + R"(,"a":)" + ENTRY +
            "}"),
       "duplicate field `a`"},
      {with(dyn), "missing field `version`"},
      {with(R"("pub_date":"yesterday",)" + dyn), "missing field `version`"},
      {with(R"("version":"0.6",)" + dyn), ""}, // message is the version parser's
      {with(R"("version":"0.6.0","pub_date":"2024-02-30T00:00:00Z",)" + dyn),
       "invalid value for `pub_date`: the day is out of range"},
      {with(R"("version":"0.6.0","pub_date":"yesterday",)" + dyn),
       "invalid value for `pub_date`: the year is not a number"},
      {with(R"("version":"0.6.0","signature":"s")"),
       "the `url` field was not set on the updater response"},
      {with(R"("version":"0.6.0","url":"https://u.test/a")"),
       "the `signature` field was not set on the updater response"},
      {with(R"("version":"0.6.0","platforms":{"other-os":{"url":"https://u.test/"}})"),
       "missing field `signature`"},
      {with(R"("version":"0.6.0","platforms":{"other-os":{"signature":"s"}})"),
       "missing field `url`"},
      // The first bad value ends the reading before the missing version.
      {with(R"("platforms":{"x":{"url":"https://u.test/"}})"), "missing field `signature`"},
      // A repeated platform key ends the reading where it stands: before an
      // entry that fails after it, after one that fails before it, and the
      // repeat met first in the document is the one named.
      {with(R"("version":"0.6.0","platforms":{"a":)" + std::string(ENTRY) + R"(,"a":{}})"),
       "duplicate field `a`"},
      {with(R"("version":"0.6.0","platforms":{"a":{},"a":)" + std::string(ENTRY) + "}"),
       "missing field `url`"},
      {with(R"("version":"0.6.0","platforms":{"a":)" + std::string(ENTRY) + R"(,"b":)" + ENTRY +
            R"(,"b":)" + ENTRY + R"(,"a":)" + ENTRY + "}"),
       "duplicate field `b`"},
      {with(R"("version":"0.6.0","platforms":{"a":)" + std::string(ENTRY) + R"(,"a":7})"),
       "duplicate field `a`"},
      // A later duplicate does not mask an earlier bad value.
      {with(R"("platforms":{"x":{}},"version":"1.0.0","version":"1.0.0")"), "missing field `url`"},
  };
  // Repeated fields and bad entries stop the reading where they stand. Only after that is a
  // missing version reported, ahead of a bad `pub_date`, and a missing `url` or `signature` of the
  // dynamic form comes up once version and date are in order.
  for (const auto& [text, message] : rows) {
    auto m = read(text);
    ASSERT_FALSE(m) << text;
    // An empty message asks only that the reading fails, which keeps this table independent of the
    // version parser's wording.
    if (!message.empty()) {
      EXPECT_EQ(m.error().message, message) << text;
    }
  }
}

TEST(Manifest, RejectsValuesOfTheWrongKind) {
  // Each text is well-formed JSON, so it is the kind of value that gets refused. A URL has to be
  // absolute: "/rel" fails just as "not a url" does.
  for (const char* text :
       {R"({"version":6,"url":"https://u.test/","signature":"s"})",
        R"({"version":"1.0.0","url":"not a url","signature":"s"})",
        R"({"version":"1.0.0","url":"https://u.test/","signature":false})",
        R"({"version":"1.0.0","platforms":[]})", R"({"version":"1.0.0","platforms":{"a":"b"}})",
        R"({"version":"1.0.0","platforms":{"a":{"url":"/rel","signature":"s"}}})",
        R"({"version":"1.0.0","notes":{},"url":"https://u.test/","signature":"s"})",
        R"(["version"])"}) {
    EXPECT_FALSE(read(text)) << text;
  }
}

TEST(Manifest, DeepNestingIsASyntaxError) {
  // 200 levels lie under the limit of 256, so the document parses although it holds no manifest.
  EXPECT_TRUE(parse_manifest(std::string(200, '[') + std::string(200, ']')));
  // Far past the limit, where a parser that recursed without one could exhaust the stack; an
  // ordinary error has to come back instead.
  auto deep = parse_manifest(std::string(100000, '[') + std::string(100000, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "the JSON document is nested more than 256 levels deep");
}

TEST(Manifest, ChoosesThePlatformEntry) {
  // Without a custom key the candidates are "linux-x86_64-app" and then "linux-x86_64". The more
  // specific one wins when both are present, and the comparison is case-sensitive, so
  // "Linux-x86_64" matches neither.
  const PlatformKeys keys{"linux", "x86_64", "app", std::nullopt};
  auto entry = [](const char* url) {
    return std::string(R"({"url":")") + url + R"(","signature":"s"})";
  };
  const std::pair<std::string, std::string> rows[] = {
      {R"("linux-x86_64":)" + entry("https://u.test/plain"), "https://u.test/plain"},
      {R"("linux-x86_64-app":)" + entry("https://u.test/app"), "https://u.test/app"},
      {R"("linux-x86_64":)" + entry("https://u.test/plain") + R"(,"linux-x86_64-app":)" +
           entry("https://u.test/app"),
       "https://u.test/app"},
      {R"("Linux-x86_64":)" + entry("https://u.test/case"),
       "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in "
       "the response `platforms` object"},
      {R"("linux-aarch64":)" + entry("https://u.test/arm"),
       "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in "
       "the response `platforms` object"},
  };
  for (const auto& [platforms, expected] : rows) {
    auto m = read(R"({"version":"1.0.0","platforms":{)" + platforms + "}}");
    ASSERT_TRUE(m) << m.error().message;
    auto chosen = choose_platform(*m, keys);
    // Success and failure share one expected column: the URL of the chosen entry, or else the
    // error text.
    EXPECT_EQ(chosen ? chosen->url : chosen.error().message, expected) << platforms;
  }

  auto m =
      read(R"({"version":"1.0.0","platforms":{"linux-x86_64":)" + entry("https://u.test/p") + "}}");
  // A custom key replaces the fallback list instead of joining it: "linux-x86_64" is in the
  // manifest, yet the choice fails.
  auto custom = choose_platform(*m, PlatformKeys{"linux", "x86_64", "app", "custom-key"});
  ASSERT_FALSE(custom);
  EXPECT_EQ(custom.error().message,
            "the platform `custom-key` was not found in the response `platforms` object");
  // The dynamic form has one entry and no platform names, so it is chosen whatever the keys say.
  auto dynamic = read(R"({"version":"1.0.0","url":"https://u.test/d","signature":"s"})");
  EXPECT_EQ(choose_platform(*dynamic, keys)->url, "https://u.test/d");
}

TEST(PubDate, ReadsRfc3339) {
  // Offsets are subtracted to reach UTC: 12:00 at +02:00 is 10:00Z, 7200 seconds below the row
  // before it, while -00:30 adds 1800. The leap second 23:59:60 counts as 23:59:59, one second
  // before 1483228800.
  const std::pair<const char*, std::int64_t> ok[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T12:00:00z", 1709208000},
      {"2024-02-29t12:00:00.123456789+02:00", 1709200800},
      {"2000-03-01T00:00:00-00:30", 951870600},
      {"2016-12-31T23:59:60Z", 1483228799},
  };
  for (const auto& [text, seconds] : ok) {
    auto d = parse_pub_date(text);
    ASSERT_TRUE(d) << text << ": " << d.error().message;
    EXPECT_EQ(d->unix_seconds, seconds) << text;
  }
  EXPECT_EQ(parse_pub_date("2024-02-29t12:00:00.123456789+02:00")->nanoseconds, 123456789u);
  // The digits are a decimal fraction, not a count of nanoseconds, so ".5" is scaled up to nine
  // digits.
  EXPECT_EQ(parse_pub_date("2024-02-29t12:00:00.5Z")->nanoseconds, 500000000u);

  // Covers days checked against month and leap year, a second of 60 outside 23:59, a missing
  // offset or one without its colon, an empty fraction and trailing text.
  for (const char* text :
       {"2024-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
        "2024-04-31T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z",
        "2024-01-01T12:00:60Z", "2024-01-01", "2024-01-01 00:00:00Z", "2024-01-01T00:00:00",
        "2024-01-01T00:00:00+0200", "2024-01-01T00:00:00.Z", "2024-01-01T00:00:00Zjunk",
        "24-01-01T00:00:00Z", "yesterday", ""}) {
    EXPECT_FALSE(parse_pub_date(text)) << text;
  }
}

} // namespace
} // namespace zv::update
