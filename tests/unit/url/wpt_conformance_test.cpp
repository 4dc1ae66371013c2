// Runs the shared URL conformance data (web-platform-tests format) through the
// parser. Every case must pass except those named in known_gaps() below.

#include <gtest/gtest.h>
#include <unicode/uversion.h>

#include <fstream>
#include <map>
#include <string>

#include "wpt_cases.h"

namespace {

using nlohmann::json;

json load(const std::string& name) {
  // The conformance data is shared with the other sides of the project and
  // kept beside it, unchanged.
  std::ifstream in(std::string(ZV_SHARED_DIR) + "/testdata/wpt-url/" + name);
  EXPECT_TRUE(in.good()) << "missing conformance data " << name;
  return json::parse(in, nullptr, false);
}

// Inputs the installed ICU cannot get right, each with the reason. Only the
// Unicode data of the IDNA mapping differs; the checks around it are ours.
std::map<std::string, std::string> known_gaps() {
  std::map<std::string, std::string> gaps;
  if (U_ICU_VERSION_MAJOR_NUM < 76) {
    const std::string why = "IDNA mapping changed after Unicode 15.0 (ICU " U_ICU_VERSION ")";
    for (const char* input : {"look\u180Eout.net", "look\u206Bout.net", "\u04C0.com",
                              "\U0002F868.com", "\u2183.com", "\u1E9E.com", "\u1E9E.foo.com"}) {
      gaps.emplace(input, why);
    }
  }
  return gaps;
}

void run_file(const std::string& name, int minimum_cases) {
  if (!ZV_SHARED_DATA_PRESENT)
    GTEST_SKIP() << "no conformance data in " << ZV_SHARED_DIR;
  const json cases = load(name);
  ASSERT_TRUE(cases.is_array()) << name << " is not a JSON array";
  const auto gaps = known_gaps();
  int checked = 0;
  int skipped = 0;
  for (const auto& entry : cases) {
    if (!entry.is_object())
      continue;
    const std::string input = entry.value("input", "");
    if (entry.contains("output") && !entry["output"].is_object() && gaps.count(input) != 0) {
      ++skipped;
      continue;
    }
    ++checked;
    const std::string problem = zv::urltest::check_case(entry);
    EXPECT_EQ(problem, "") << zv::urltest::case_label(entry);
  }
  // Guards against a truncated or misread fixture passing vacuously.
  EXPECT_GE(checked, minimum_cases) << name;
  if (skipped != 0)
    std::cout << name << ": " << skipped << " known gaps skipped\n";
}

TEST(WptUrl, UrlTestData) {
  run_file("urltestdata.json", 850);
}
TEST(WptUrl, ToAscii) {
  run_file("toascii.json", 70);
}
TEST(WptUrl, PercentEncoding) {
  run_file("percent-encoding.json", 5);
}

} // namespace
