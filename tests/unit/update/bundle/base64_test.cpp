/*
 * Checks the decoder with two tables: canonical text must give the exact bytes, and malformed text
 * an exact message, which for a bad symbol names its ASCII code and offset.
 */
#include "update/bundle/base64.h"

#include <gtest/gtest.h>

namespace zv::update {
namespace {

TEST(Base64, DecodesCanonicalInput) {
  const std::pair<const char*, std::string> rows[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"AAA=", std::string("\0\0", 2)},
  };
  for (const auto& [in, out] : rows) {
    auto r = base64_decode(in);
    ASSERT_TRUE(r) << in << ": " << r.error().message;
    EXPECT_EQ(*r, out) << in;
  }
}

TEST(Base64, ReportsEachErrorWithItsText) {
  // In Zh== the h stands for 33, binary 100001. The single output byte takes only its top two
  // bits, so the low four must be zero; the 1 left there makes h, code 104, an invalid last
  // symbol.
  const std::pair<const char*, const char*> rows[] = {
      {"Zm9v!mFy", "Invalid symbol 33, offset 4."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm-v", "Invalid symbol 45, offset 2."},
      {"Zg=a", "Invalid symbol 61, offset 2."},
      {"Z===", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8==", "Invalid padding"},
      {"====", "Invalid padding"},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& [in, message] : rows) {
    auto r = base64_decode(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().message, message) << in;
  }
}

} // namespace
} // namespace zv::update
