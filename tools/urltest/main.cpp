// Runs every case of a URL conformance file (the web-platform-tests format)
// through our parser and prints each failure, then "N passed, M failed".

#include <fstream>
#include <iostream>

#include "wpt_cases.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: urltest FILE.json\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "urltest: cannot open " << argv[1] << "\n";
    return 2;
  }
  nlohmann::json cases = nlohmann::json::parse(in, nullptr, false);
  if (cases.is_discarded() || !cases.is_array()) {
    std::cerr << "urltest: " << argv[1] << " is not a JSON array\n";
    return 2;
  }
  int passed = 0;
  int failed = 0;
  for (const auto& entry : cases) {
    if (!entry.is_object())
      continue;
    const std::string problem = zv::urltest::check_case(entry);
    if (problem.empty()) {
      ++passed;
    } else {
      ++failed;
      std::cout << "FAIL " << zv::urltest::case_label(entry) << ": " << problem << "\n";
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
