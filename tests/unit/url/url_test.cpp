/*
 * Runs the URL parser over tables of inputs and compares the components, the serialized form, the
 * origin or the refusal with what is expected. Absolute parsing comes first, then resolution
 * against a base, and the later tests cover the round trip through href and the two helpers for
 * percent escapes and domain names.
 */
#include "url/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zv::url::parse;
using zv::url::Url;

struct Components {
  const char* input;
  const char* scheme;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  const char* pathname;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  const char* href;
};

// The shapes of URL the shell itself handles: its own scheme's links, the
// hosted origin, local pages and files.
TEST(UrlParse, ComponentsOfCommonUrls) {
  const std::vector<Components> cases = {
      {"duvidozad://chat/42?x=1#top",
       "duvidozad",
       "chat",
       {},
       "/42",
       "x=1",
       "top",
       "duvidozad://chat/42?x=1#top"},
      {"DUVIDOZAD://Chat/a%2Fb c",
       "duvidozad",
       "Chat",
       {},
       "/a%2Fb%20c",
       {},
       {},
       "duvidozad://Chat/a%2Fb%20c"},
      {"duvidozad://", "duvidozad", "", {}, "", {}, {}, "duvidozad://"},
      {"duvidozad:///path?", "duvidozad", "", {}, "/path", "", {}, "duvidozad:///path?"},
      {"https://App.Zarvio.com:443/x/../y/./z?a=b'c#f g",
       "https",
       "app.zarvio.com",
       {},
       "/y/z",
       "a=b%27c",
       "f%20g",
       "https://app.zarvio.com/y/z?a=b%27c#f%20g"},
      {"http://127.1:8080", "http", "127.0.0.1", 8080, "/", {}, {}, "http://127.0.0.1:8080/"},
      {"http://[0:0::1]/", "http", "[::1]", {}, "/", {}, {}, "http://[::1]/"},
      {"file:///C|/dir/../file.txt", "file", "", {}, "/C:/file.txt", {}, {}, "file:///C:/file.txt"},
      {"file://localhost/etc", "file", "", {}, "/etc", {}, {}, "file:///etc"},
      {"mailto:Someone@Example.com",
       "mailto",
       {},
       {},
       "Someone@Example.com",
       {},
       {},
       "mailto:Someone@Example.com"},
      {"duvidozad-shell://localhost/offline.html?to=https://app.zarvio.com/",
       "duvidozad-shell",
       "localhost",
       {},
       "/offline.html",
       "to=https://app.zarvio.com/",
       {},
       "duvidozad-shell://localhost/offline.html?to=https://app.zarvio.com/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse(c.input);
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->pathname(), c.pathname);
    EXPECT_EQ(url->query, c.query);
    EXPECT_EQ(url->fragment, c.fragment);
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(UrlParse, ResolvesAgainstBase) {
  auto base = parse("https://app.zarvio.com/a/b/c?q#f");
  ASSERT_TRUE(base);
  // A relative path replaces the last segment, so "d" turns /a/b/c into /a/b/d, and surplus ".."
  // segments stop at the root. An empty input keeps the base's query but drops its fragment.
  // "https:rel" is relative because it shares the base's special scheme; "duvidozad:rel" names
  // another scheme and ignores the base.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"d", "https://app.zarvio.com/a/b/d"},
      {"../../../../d", "https://app.zarvio.com/d"},
      {"?x", "https://app.zarvio.com/a/b/c?x"},
      {"#y", "https://app.zarvio.com/a/b/c?q#y"},
      {"", "https://app.zarvio.com/a/b/c?q"},
      {"//other.test/p", "https://other.test/p"},
      {"\\\\other.test\\p", "https://other.test/p"},
      {"https:rel", "https://app.zarvio.com/a/b/rel"},
      {"duvidozad:rel", "duvidozad:rel"},
  };
  for (const auto& [input, expected] : cases) {
    auto url = parse(input, &*base);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->href(), expected) << input;
  }
}

TEST(UrlParse, RejectsInvalidInput) {
  auto opaque_base = parse("mailto:x");
  ASSERT_TRUE(opaque_base);
  for (const char* input : {"", "no-scheme", "https://", "http://a b/", "http://ex%41mple.com:x/",
                            "http://h:65536/", "http://[::1/", "http://[1::2::3]/",
                            "http://1.2.3.256/", "http://user@/", "sc://a]b/", "http://%zz%/"}) {
    EXPECT_FALSE(parse(input)) << input;
  }
  // A base with an opaque path, such as mailto:x, has no segments to resolve against, so a
  // fragment is accepted but a relative path is not.
  EXPECT_FALSE(parse("relative", &*opaque_base));
  EXPECT_TRUE(parse("#frag", &*opaque_base));
}

TEST(UrlParse, OriginAndSpecialSchemes) {
  // A blob URL takes the origin of the http or https URL in its path; around the shell's own
  // scheme it gets "null", as that scheme does by itself.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"https://app.zarvio.com:8443/x", "https://app.zarvio.com:8443"},
      {"http://app.zarvio.com:80/x", "http://app.zarvio.com"},
      {"blob:https://app.zarvio.com/uuid", "https://app.zarvio.com"},
      {"blob:duvidozad://chat/", "null"},
      {"file:///tmp/x", "null"},
      {"duvidozad://chat/42", "null"},
  };
  for (const auto& [input, origin] : cases) {
    auto url = parse(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->origin(), origin) << input;
  }
  EXPECT_TRUE(parse("wss://h/")->is_special());
  EXPECT_FALSE(parse("duvidozad://h/")->is_special());
}

// The serialization of any parsed URL must parse back to the same URL, and
// a path that starts with an empty segment must not be read as a host.
TEST(UrlParse, HrefRoundTrips) {
  auto url = parse("web+demo:/.//not-a-host/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "web+demo:/.//not-a-host/");
  EXPECT_FALSE(url->host);
  auto again = parse(url->href());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *url);
}

TEST(PercentDecode, DecodesOnlyWellFormedEscapes) {
  // Decoding is a single pass: "%25%32%30" becomes "%20" and is not decoded again to a space. The
  // last row gives its length because the string holds a NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%41%62c", "Abc"},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"a%2", "a%2"},
      {"%25%32%30", "%20"},
      {"%e2%80%a0", "\u2020"},
      {"%00x", std::string("\0x", 2)},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(zv::url::percent_decode(input), expected) << input;
  }
}

TEST(DomainToAscii, MapsAndValidates) {
  // The literal is split because the c after \xBC would otherwise be read as another hex digit of
  // the escape.
  EXPECT_EQ(*zv::url::domain_to_ascii("B\xC3\xBC"
                                      "cher.DE"),
            "xn--bcher-kva.de");
  EXPECT_EQ(*zv::url::domain_to_ascii("App.Zarvio.COM"), "app.zarvio.com");
  // The sharp s is kept and encoded, not mapped to "ss".
  EXPECT_EQ(*zv::url::domain_to_ascii("fa\xC3\x9F.de"), "xn--fa-hia.de");
  for (const char* bad : {"", "a%b", "a b", "\xE2\x80\x8D.example", "xn--a.\xC3\x9F", "\xFF.com"}) {
    EXPECT_FALSE(zv::url::domain_to_ascii(bad)) << bad;
  }
}

} // namespace
