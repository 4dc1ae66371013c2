// Parses every input of a URL conformance file that is expected to parse
// (against its base, when it has one) and serializes the result, many times
// over, and prints the time of one pass. bench/url.sh runs the same inputs
// through a peer parser and prints the ratio; nothing here judges the time.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "url/url.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: url_bench urltestdata.json [PASSES]\n";
    return 2;
  }
  const int passes = argc > 2 ? std::atoi(argv[2]) : 2000;
  std::ifstream in(argv[1]);
  const auto cases = nlohmann::json::parse(in, nullptr, false);
  if (cases.is_discarded() || !cases.is_array()) {
    std::cerr << "url_bench: cannot read " << argv[1] << "\n";
    return 2;
  }
  struct Case {
    std::string input;
    std::string base;
    bool has_base;
  };
  std::vector<Case> inputs;
  for (const auto& entry : cases) {
    if (!entry.is_object() || !entry.contains("input") || entry.value("failure", false))
      continue;
    const bool has_base = entry.contains("base") && entry["base"].is_string();
    inputs.push_back({entry["input"].get<std::string>(),
                      has_base ? entry["base"].get<std::string>() : "", has_base});
  }

  std::size_t checksum = 0;
  auto one_pass = [&] {
    for (const auto& c : inputs) {
      if (c.has_base) {
        auto base = zv::url::parse(c.base);
        if (!base)
          continue;
        auto url = zv::url::parse(c.input, &*base);
        if (url)
          checksum += url->href().size();
      } else {
        auto url = zv::url::parse(c.input);
        if (url)
          checksum += url->href().size();
      }
    }
  };
  for (int i = 0; i < passes / 10 + 1; ++i)
    one_pass(); // warm-up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i)
    one_pass();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double ns = std::chrono::duration<double, std::nano>(elapsed).count() / passes;
  std::cout << "inputs " << inputs.size() << "\n";
  std::cout << "checksum " << checksum << "\n";
  std::cout << "ns_per_pass " << static_cast<long long>(ns) << "\n";
  return 0;
}
