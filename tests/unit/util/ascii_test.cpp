#include "util/ascii.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(Ascii, CaseFoldingTouchesOnlyAsciiLetters) {
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"HTTPS", "https", true},
      {"%2E", "%2e", true},
      {"", "", true},
      {"https", "http", false},
      {"[", "{", false},               // 0x5B and 0x7B differ by 0x20 but are not letters
      {"\xC3\x89", "\xC3\xA9", false}, // non-ASCII letters keep their case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_EQ(ascii_lowercase("GNOME:KDE-Plasma_[X]\xC3\x89"), "gnome:kde-plasma_[x]\xC3\x89");
}

TEST(Ascii, TrimRemovesOnlyOuterAsciiSpace) {
  EXPECT_EQ(trim_ascii_space(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim_ascii_space(" \r\n\t"), "");
  EXPECT_EQ(trim_ascii_space("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
}

} // namespace
} // namespace zv
