#pragma once

// The previous build, kept beside the bundle after an update until the new
// build has shown its main window once, and put back when the new one fails
// to start. One copy at most: keeping a build replaces the copy kept before.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "update/bundle/staged_tree.h"
#include "util/result.h"

namespace zv::update {

// Moves the previous build, which an installation has just traded out of the
// bundle's place and left at `previous`, to kept_copy_path(bundle). It costs
// a rename: the copy is the old folder itself, with its own records. The
// caller holds the folder's lock (see folder_lock.h).
Status keep_previous_build(const std::filesystem::path& previous,
                           const std::filesystem::path& bundle);

// The trial the bundle's build is on: it came from an update (it has a
// release record) and the build before it is still kept beside it. The
// trial is named by the record's signature text; none when not on trial.
// A build that root installed carries a trial ticket (see seal_trial); its
// trial is over once any start has shown the main window, although root's
// kept copy stays.
std::optional<std::string> trial_of(const std::filesystem::path& bundle);

// For an installation by root, in the unpacked build `dir`: a ticket every
// user may write but only root may read, holding a random text that root
// alone keeps a copy of. The first start of any user that shows the main
// window overwrites it, and from then on nothing can make it hold that text
// again, so root can tell from it whether a start ever showed the window.
Status seal_trial(const std::filesystem::path& dir);

// True while the ticket of the bundle still holds root's text: no start has
// shown the main window since root installed the build. Only root can read
// it; false for a bundle without one.
bool trial_still_sealed(const std::filesystem::path& bundle);

enum class RollBack { Done, NotNeeded };

// Puts the kept build back in place of the bundle's build on trial `trial`,
// remembers the failed update (its offered version and signature line) in the
// restored bundle so that the check does not offer it again, and removes the
// failed build. NotNeeded when the bundle is no longer on that trial (it
// ended, or another process rolled it back already). A kept copy without its
// program files is not put back: the failed build at least is whole.
// It waits for the folder's lock, so that it never meets an installation.
Result<RollBack> roll_back(const std::filesystem::path& bundle, const std::string& trial,
                           const ProgramFiles& program);

// How a process that may not change the bundle's folder asks root to put the
// previous build back: pkexec runs the kept build's own launcher in its
// roll-back mode, whose helper checks the request itself (update_helper.h).
struct RootRollBack {
  std::string pkexec = "/usr/bin/pkexec";
  // Decides whether root may run a file; check_root_only unless replaced.
  std::function<Status(const std::filesystem::path&)> check_trusted;
};

// roll_back, or, where the bundle's folder is not the user's to change,
// the same done by root through `root`.
Result<RollBack> put_previous_back(const std::filesystem::path& bundle, const std::string& trial,
                                   const ProgramFiles& program, const RootRollBack& root = {});

// Ends trial `trial` once its build has shown its main window: the kept copy
// goes, or, in a folder only root may change, the ticket says so. Nothing
// happens when the bundle is on another trial or none, or while another
// process changes the folder (the next start ends it then).
void end_trial(const std::filesystem::path& bundle, const std::string& trial);

} // namespace zv::update
