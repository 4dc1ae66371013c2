#pragma once

// The privileged half of an update. pkexec runs the bundle's own launcher as
// root with the downloaded archive, its signature and the bundle path; the
// helper believes none of them until it has checked them itself.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/bundle/staged_tree.h"

namespace zv::update {

struct HelperContext {
  // The update public key compiled into this build.
  std::string pubkey;
  // This build's own version, platform keys and source time, compiled in:
  // what decides whether an archive is a newer release for this platform.
  std::string version;
  std::vector<std::string> platform_keys;
  std::int64_t source_epoch = 0;
  // The helper's own executable, as the kernel names it.
  std::filesystem::path executable;
  // What a new build must hold (its launcher and libraries).
  ProgramFiles program;
  // False in a build for a package manager: its files are the package
  // manager's to replace, with or without administrator rights.
  bool self_update = true;
};

// Exit statuses of the helper.
inline constexpr int HELPER_INSTALLED = 0;
inline constexpr int HELPER_FAILED = 1;
inline constexpr int HELPER_REFUSED = 2;

// `args` is the whole argument vector: the program, the helper flag, the
// archive file, the signature text, the offered version and the bundle path,
// nothing else. The bundle must be the one this executable belongs to; the
// version must be newer than this build's; the archive is read once into
// memory, verified against context.pubkey, its signed comment held to the
// offered version, this build's platform and its floor, and unpacked from
// that same copy, so a file changed after the check cannot reach the bundle.
//
// With the roll-back flag instead, `args` is the program, the flag, a bundle
// path and a trial name: this executable must be the build kept beside that
// bundle, and it puts itself back in the bundle's place when the bundle is
// still on that trial (see kept_copy.h).
int run_update_helper(const std::vector<std::string>& args, const HelperContext& context);

} // namespace zv::update
