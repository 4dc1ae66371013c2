// Verifies and unpacks one update archive the way an installation does (the
// archive received piece by piece and hashed as it arrives, as the download
// does; then its signature and signed comment checked, the archive streamed
// into a directory under the size caps and mode mask, and the tree checked for
// its program) and prints the time taken and the process's peak resident
// memory. update.sh runs it beside `minisign -V` plus `tar -xzf` on the same
// files.

#include <sodium.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "read_whole_file.h"
#include "update/bundle/staged_tree.h"
#include "update/install/extract.h"
#include "update/release/minisign.h"
#include "update/release/signed_release.h"

namespace {

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
    s.pop_back();
  return s;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: update_bench ARCHIVE SIGNATURE_B64 PUBKEY_B64 OUT_DIR PROGRAM\n");
    return 2;
  }
  const std::string signature = trim(slurp(argv[2]));
  const std::string pubkey = trim(slurp(argv[3]));

  // The installation starts from bytes already in memory, hashed as the
  // download received them, so the clock starts once the file has been read
  // in pieces the size of a network read; the time of reading it, and the
  // part of that spent hashing, are printed apart.
  const auto read_start = std::chrono::steady_clock::now();
  zv::update::ReceivedArchive received;
  {
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    received.reserve(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    std::string piece(64 * 1024, '\0');
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
      received.append(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
  }
  zv::update::ArchiveDigest digest{};
  const std::string archive = received.take(digest);
  const auto read_end = std::chrono::steady_clock::now();
  // What the hashing alone costs the download, measured apart: the same
  // digest over the bytes now in memory.
  zv::update::ArchiveDigest again{};
  crypto_generichash(again.data(), again.size(),
                     reinterpret_cast<const unsigned char*>(archive.data()), archive.size(),
                     nullptr, 0);
  const auto hashing = std::chrono::steady_clock::now() - read_end;
  if (again != digest) {
    std::fprintf(stderr, "the digest taken on receipt differs\n");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  // A release of the next version for this platform, signed after the
  // running build's floor: every rule of the signed comment is evaluated.
  const zv::update::ReleaseRules rules{
      *zv::update::parse_version("0.6.0"), {"linux-x86_64-app", "linux-x86_64"}, 1700000000};
  if (auto s = zv::update::verify_release(archive, digest, signature, pubkey, rules); !s) {
    std::fprintf(stderr, "verify: %s\n", s.error().message.c_str());
    return 1;
  }
  const auto verified = std::chrono::steady_clock::now();
  if (auto s = zv::update::extract_bundle(archive, argv[4]); !s) {
    std::fprintf(stderr, "extract: %s\n", s.error().message.c_str());
    return 1;
  }
  if (auto s = zv::update::check_program_files(argv[4], {argv[5], {}}); !s) {
    std::fprintf(stderr, "tree: %s\n", s.error().message.c_str());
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
          std::chrono::duration_cast<std::chrono::nanoseconds>(read_end - read_start).count()));
  std::printf("hash_ns %lld\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(hashing).count()));
  std::printf("verify_ns %lld\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(verified - start).count()));
  std::printf("archive_bytes %zu\n", archive.size());
  std::printf("peak_rss_kib %ld\n", usage.ru_maxrss);
  return 0;
}
