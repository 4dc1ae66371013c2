// Verifies and unpacks one update archive the way an installation does (the
// whole archive in memory, checked, then streamed into a directory) and prints
// the time taken and the process's peak resident memory. update.sh runs it
// beside `minisign -V` plus `tar -xzf` on the same files.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "read_whole_file.h"
#include "update/extract.h"
#include "update/minisign.h"

namespace {

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
    s.pop_back();
  return s;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: update_bench ARCHIVE SIGNATURE_B64 PUBKEY_B64 OUT_DIR\n");
    return 2;
  }
  const std::string signature = trim(slurp(argv[2]));
  const std::string pubkey = trim(slurp(argv[3]));

  // The installation starts from bytes already in memory (the download put
  // them there), so the clock starts after the file has been read; the time
  // of reading it is printed apart.
  const auto read_start = std::chrono::steady_clock::now();
  const std::string archive = slurp(argv[1]);
  const auto start = std::chrono::steady_clock::now();
  if (auto s = zv::update::verify_update_signature(archive, signature, pubkey); !s) {
    std::fprintf(stderr, "verify: %s\n", s.error().message.c_str());
    return 1;
  }
  const auto verified = std::chrono::steady_clock::now();
  if (auto s = zv::update::extract_bundle(archive, argv[4]); !s) {
    std::fprintf(stderr, "extract: %s\n", s.error().message.c_str());
    return 1;
  }
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("ns %lld\n", static_cast<long long>(ns));
  std::printf(
      "read_ns %lld\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(start - read_start).count()));
  std::printf("verify_ns %lld\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(verified - start).count()));
  std::printf("archive_bytes %zu\n", archive.size());
  std::printf("peak_rss_kib %ld\n", usage.ru_maxrss);
  return 0;
}
