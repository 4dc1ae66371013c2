#pragma once

// Installing a verified update: unpack it beside the running bundle, on the
// bundle's own file system, then put it in the bundle's place in one step.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "update/download.h"
#include "update/http.h"
#include "update/privileged.h"
#include "update/updater.h"
#include "util/result.h"

namespace zv::update {

// Runs `work` on the main thread and waits for it to finish; false when the
// main thread could not run it (the event loop is gone).
using RunOnMainAndWait = std::function<bool(const std::function<void()>& work)>;

// Moves `from` to `to` (rename) or trades the two (exchange); returns 0 or
// the errno value.
using MoveFn =
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Hidden names of the staging folders in the bundle's parent folder; a
// random part follows each prefix.
inline constexpr char CURRENT_STAGING_PREFIX[] = ".shell_current_app";
inline constexpr char UPDATED_STAGING_PREFIX[] = ".shell_updated_app";

// The points an installation passes, in order. Staged: both staging folders
// exist; Unpacked: the new bundle is complete in its staging folder; Swapped:
// the new bundle is in place and the old one still in a staging folder;
// Cleaned: the staging folders are gone.
enum class InstallStep { Staged, Unpacked, Swapped, Cleaned };

struct InstallOptions {
  std::filesystem::path bundle_path;
  // The signature text of the archive, which the privileged helper checks
  // again before it trusts the archive.
  std::string signature;
  std::shared_ptr<PrivilegedInstaller> privileged;
  RunOnMainAndWait run_on_main;
  // All of these default to the real operations; tests replace them to reach
  // the failure paths and to stop an installation at each of its steps.
  MoveFn exchange;
  MoveFn rename;
  std::function<void(const std::filesystem::path&)> touch;
  std::function<void(InstallStep)> checkpoint;
};

// Options for the running bundle with the real privileged installer (pkexec
// running the bundle's own executable) and the given main-thread runner.
InstallOptions default_install_options(const UpdateOffer& offer, RunOnMainAndWait run_on_main);

// Puts the bundle packed in `archive` in place of options.bundle_path. The
// bundle folder holds either the old or the new build at every instant where
// the file system can trade two folders in one step; elsewhere the old one is
// moved aside, the new one moved in, and the old one put back on failure.
Status apply_update(std::string_view archive, const InstallOptions& options);

// Downloads, verifies and installs the offered build.
Status fetch_and_apply_update(const UpdateOffer& offer, HttpClient& http,
                              const ChunkCallback& on_chunk, const FinishCallback& on_finish,
                              const InstallOptions& options);

} // namespace zv::update
