// Reads one update manifest the way the update check does and prints how much
// the process's peak resident memory grew while reading it. With "peer" it
// reads the same text into a full JSON tree instead, the usual way of reading
// a document, so update.sh can print the two side by side.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "read_whole_file.h"
#include "update/release/manifest.h"

namespace {

// A field of /proc/self/status in KiB: VmRSS now, VmHWM the peak.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::stol(line.substr(n + 1));
  }
  return -1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "ours") != 0 && std::strcmp(argv[1], "peer") != 0)) {
    std::fprintf(stderr, "usage: manifest_bench ours|peer MANIFEST\n");
    return 2;
  }
  const std::string text = slurp(argv[2]);
  // Resets the kernel's peak of this process to what it holds now, so the
  // peak read afterwards is the reading's own.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status_kib("VmRSS");
  bool ok = false;
  if (std::strcmp(argv[1], "ours") == 0) {
    auto document = zv::update::parse_manifest(text);
    ok = document && document->manifest;
  } else {
    auto tree = nlohmann::json::parse(text, nullptr, false);
    ok = !tree.is_discarded();
  }
  if (!ok) {
    std::fprintf(stderr, "the manifest was not read\n");
    return 1;
  }
  std::printf("manifest_bytes %zu\n", text.size());
  std::printf("added_peak_kib %ld\n", status_kib("VmHWM") - before);
  return 0;
}
