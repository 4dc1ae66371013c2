#pragma once

// Installing a verified update: unpack it beside the running bundle, on the
// bundle's own file system, then put it in the bundle's place in one step.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "update/bundle/staged_tree.h"
#include "update/check/http.h"
#include "update/check/updater.h"
#include "update/install/download.h"
#include "update/install/extract.h"
#include "update/install/privileged.h"
#include "update/install/start_check.h"
#include "util/result.h"

namespace zv::update {

// Moves `from` to `to` (rename) or trades the two (exchange); returns 0 or
// the errno value.
using MoveFn =
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Hidden names of the staging folders in the bundle's parent folder; a
// random part follows each prefix.
inline constexpr char CURRENT_STAGING_PREFIX[] = ".shell_current_app";
inline constexpr char UPDATED_STAGING_PREFIX[] = ".shell_updated_app";

// The points an installation passes, in order. Staged: both staging folders
// exist; Unpacked: the new bundle is complete in its staging folder and has
// passed its checks; Swapped: the new bundle is in place and the old one
// still in a staging folder; Kept: the old one is the kept copy beside the
// bundle; Cleaned: the staging folders are gone.
enum class InstallStep { Staged, Unpacked, Swapped, Kept, Cleaned };

struct InstallOptions {
  std::filesystem::path bundle_path;
  // The signature text of the archive and the version the update service
  // offered it as: the privileged helper checks both again before it trusts
  // the archive, and the installed bundle keeps them (see bundle_files.h).
  std::string signature;
  std::string version;
  // What the unpacked tree must hold to be able to run.
  ProgramFiles program;
  // Runs the unpacked build's launcher in its start-check mode; by default
  // run_start_check as the installing process's own user.
  std::function<StartCheck(const std::filesystem::path& launcher)> check_start;
  // Set by root's helper: the new build gets a trial ticket (see seal_trial).
  bool seal_trial = false;
  ExtractLimits limits;
  // Called on the installing thread, never the main one: the password prompt
  // must not hold the windows.
  std::shared_ptr<PrivilegedInstaller> privileged;
  // All of these default to the real operations; tests replace them to reach
  // the failure paths and to stop an installation at each of its steps.
  MoveFn exchange;
  MoveFn rename;
  std::function<void(const std::filesystem::path&)> touch;
  std::function<void(InstallStep)> checkpoint;
};

// Options for the running bundle with the real privileged installer (pkexec
// running the bundle's own executable) and the program files of this build.
InstallOptions default_install_options(const UpdateOffer& offer, ProgramFiles program);

// Puts the bundle packed in `archive` in place of options.bundle_path, which
// must carry the bundle marker. One installation at a time: it holds the
// lock of the bundle's folder (see folder_lock.h) from its first look at the
// folder to its last change, and fails at once while another holds it, so
// that it never removes what a live installation staged. The unpacked tree
// must hold the program files and pass the start check first; when it does
// not, the bundle stays as it was, and a build that failed the check (not
// one whose check could not run) is remembered as failed. The bundle folder
// holds
// either the old or the new build at every instant where the file system can
// trade two folders in one step; elsewhere the old one is moved aside, the
// new one moved in, and the old one put back on failure. The old build is
// kept beside the bundle afterwards (see kept_copy.h).
Status apply_update(std::string_view archive, const InstallOptions& options);

// Downloads, verifies and installs the offered build.
Status fetch_and_apply_update(const UpdateOffer& offer, HttpClient& http,
                              const ChunkCallback& on_chunk, const FinishCallback& on_finish,
                              const InstallOptions& options);

} // namespace zv::update
