#pragma once

// Shared pieces of the update tests: running the peer
// tools (minisign, tar, openssl) and reading files back.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace zv::update::test {

namespace fs = std::filesystem;

using zv::test::ScratchDir;

// Runs a shell command line written by the test itself; returns the exit
// status and puts standard output into `out` when given.
inline int sh(const std::string& command, std::string* out = nullptr) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p)
    return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    text.append(buf, n);
  int status = ::pclose(p);
  if (out)
    *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << data;
}

inline std::string base64_of_file(const fs::path& path) {
  std::string out;
  sh("base64 -w0 '" + path.string() + "'", &out);
  return out;
}

// The signed comment the release tool writes, for a 0.6.0 release.
// Bundle names that a shell command or a script would take apart if any
// step quoted them wrongly.
inline const std::vector<std::string> HOSTILE_NAMES = {
    "plain.app",           "with space.app", "it's.app",     "$HOME.app",
    "back\\slash.app",     "new\nline.app",  "quote\"d.app", "`touch pwned`.app",
    "semi;colon && x.app", "-dash.app"};

inline const std::string RELEASE_COMMENT =
    "timestamp:1797500000\tfile:archive\tversion:0.6.0\tplatform:linux-x86_64";

// A throwaway minisign key pair in its own directory.
struct MinisignKey {
  fs::path pub;
  fs::path sec;

  static MinisignKey generate(const fs::path& dir) {
    MinisignKey k{dir / "key.pub", dir / "key.sec"};
    int rc = sh("minisign -G -W -p '" + k.pub.string() + "' -s '" + k.sec.string() +
                "' >/dev/null 2>&1");
    if (rc != 0)
      throw std::runtime_error("minisign -G failed");
    return k;
  }

  // Signs `file`; legacy signs the bytes themselves, otherwise their hash.
  // The comment is the release tool's form for a 0.6.0 release of this
  // platform, with a signing time every build under test accepts.
  std::string sign(const fs::path& file, bool legacy = false,
                   const std::string& comment = RELEASE_COMMENT) const {
    fs::path sig = file.string() + ".minisig";
    fs::remove(sig);
    std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + sec.string() +
                      "' -m '" + file.string() + "' -x '" + sig.string() + "' -t '" + comment +
                      "' </dev/null >/dev/null 2>&1";
    if (sh(cmd) != 0)
      throw std::runtime_error("minisign -S failed");
    return read_file(sig);
  }

  std::string pubkey_text() const { return base64_of_file(pub); }
};

inline std::string base64_encode(const std::string& bytes) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6)
      out += A[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += A[(v >> 18) & 63];
    out += A[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += A[(v >> 18) & 63];
    out += A[(v >> 12) & 63];
    out += A[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

} // namespace zv::update::test
