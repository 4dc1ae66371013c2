#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xF0\x9F\x98\x80 ok \xC3\xA9", "\xF0\x9F\x98\x80 ok \xC3\xA9"},
      {"\x80", R},
      {"\xC0\x80", R + R},                 // overlong lead bytes are never valid
      {"\xE0\x80\x80", R + R + R},         // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},         // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", R + R + R + R}, // above U+10FFFF
      {"\xE2\x82", R},                     // truncated at the end: one replacement
      {"\xE2\x82x", R + "x"},
      {"\xF0\x9F\x98", R},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      // Faults after and between long ASCII runs, which are checked in blocks.
      {"0123456789abcdef\xFF", "0123456789abcdef" + R},
      {"01234567\xE2\x82\xAC"
       "89abcdef\x80"
       "0123456789",
       "01234567\xE2\x82\xAC"
       "89abcdef" +
           R + "0123456789"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_invalid_utf8(c.in), c.out) << c.in;
  }
}

TEST(Utf8, ValidityMatchesRepair) {
  const struct {
    std::string in;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true}, // two, three and four bytes
      {"\xF4\x8F\xBF\xBF", true},                     // U+10FFFF, the last one
      {"\xED\x9F\xBF", true},                         // just below the surrogates
      {"\xFF", false},
      {"\xC0\xAF", false},         // an overlong "/"
      {"\xE0\x9F\xBF", false},     // an overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false}, // an overlong four-byte form
      {"\xED\xA0\x80", false},     // a surrogate
      {"\xF4\x90\x80\x80", false}, // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"01234567\xE2\x82", false}, // cut short after an ASCII block
      {"\x80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(replace_invalid_utf8(c.in) == c.in, c.valid) << c.in;
  }
}

} // namespace
} // namespace zv
