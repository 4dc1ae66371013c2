// Input an attacker controls reaches the parser through links and command
// lines; none of it may crash, hang or produce a URL that reads differently.

#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace {

using zv::url::parse;

TEST(UrlHostile, InvalidUtf8BecomesReplacementCharacter) {
  auto url = parse("duvidozad://h/\xFF\xC3(\xE2\x82?\xF0\x9F\x98#\xED\xA0\x80");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->pathname(), "/%EF%BF%BD%EF%BF%BD(%EF%BF%BD");
  EXPECT_EQ(url->query, "%EF%BF%BD");
  EXPECT_EQ(url->fragment, "%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_FALSE(parse("https://\xC0\xAF.com/"));
}

TEST(UrlHostile, EmbeddedNulIsEncodedOrRefused) {
  using namespace std::string_literals;
  auto url = parse("duvidozad://h/a\0b?c\0#d\0e"s);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "duvidozad://h/a%00b?c%00#d%00e");
  EXPECT_FALSE(parse("https://exa\0mple.com/"s));
  EXPECT_FALSE(parse("duvidozad://a\0b/"s));
  // Leading and trailing C0 controls (NUL included) are trimmed.
  EXPECT_EQ(parse("\0\x01https://h/\0"s)->href(), "https://h/");
}

TEST(UrlHostile, MalformedPiecesFailCleanly) {
  for (const char* input :
       {"http://[", "http://[::1", "http://[::1]x/", "http://[1:2:3:4:5:6:7:8:9]/",
        "http://[::1.2.3.4.5]/", "http://[::01.2.3.4]/", "http://[:1]/", "http://1.2.3.4.5/",
        "http://0x100000000/", "http://h:99999999999999999999999999/", "http://h:-1/", "https://%/",
        "https://%zz/", "https://xn--tešla/"}) {
    EXPECT_FALSE(parse(input)) << input;
  }
  // Bad escapes outside the host are carried through as they stand.
  EXPECT_EQ(parse("duvidozad://h/%zz%?%#%2")->href(), "duvidozad://h/%zz%?%#%2");
}

TEST(UrlHostile, HugeInputsFinish) {
  const std::string long_path(1 << 20, 'a');
  auto url = parse("https://h/" + long_path);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->pathname().size(), long_path.size() + 1);

  std::string dots;
  for (int i = 0; i < 100000; ++i)
    dots += "../";
  EXPECT_EQ(parse("https://h/a/" + dots + "b")->pathname(), "/b");

  EXPECT_FALSE(parse("http://h:" + std::string(100000, '9') + "/"));
  EXPECT_FALSE(parse("http://" + std::string(100000, '[') + "/"));
  EXPECT_TRUE(parse("duvidozad://" + std::string(100000, '@') + "h/"));
  EXPECT_FALSE(parse("http://" + std::string(100000, '1') + "/"));

  // International hosts are mapped by ICU, whose cost grows with the square
  // of the label count: long ones are mapped, absurd ones refused quickly.
  std::string labels;
  for (int i = 0; i < 1000; ++i)
    labels += "\xC3\xBC.";
  auto idn = parse("https://" + labels + "com/");
  ASSERT_TRUE(idn);
  EXPECT_EQ(idn->host->rfind("xn--tda.", 0), 0U);
  for (int i = 0; i < 50000; ++i)
    labels += "\xC3\xBC.";
  EXPECT_FALSE(parse("https://" + labels + "com/"));
  EXPECT_TRUE(parse("https://" + std::string(1 << 20, 'a') + ".com/"));
}

} // namespace
