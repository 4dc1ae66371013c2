#pragma once

// Starts of a build on trial (see kept_copy.h), and what ends a trial either
// way. Each case is caught in one place:
// - a launcher the system cannot execute, or one of its libraries that does
//   not load: before the swap, by the installation's start check;
// - a crash or a failed exit of the build the installing process restarts
//   into: by the watcher that process leaves behind (watch_successor);
// - a crash or a failed exit on any later start before the main window was
//   shown: by the launcher's own check at the next start
//   (check_trial_at_start), from the user's attempt record;
// - the main window shown: the trial ends and the kept copy goes
//   (note_revealed).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/staged_tree.h"
#include "util/result.h"

namespace zv::update {

enum class AttemptState {
  Started,  // the launcher started the build and nothing has ended the start
  Ended,    // the shell ended on purpose before its main window was shown
  Revealed, // the main window was shown: the trial passed
};

// The last start of a build on trial, as one user's record keeps it.
struct Attempt {
  AttemptState state = AttemptState::Started;
  std::string trial;
  std::filesystem::path bundle;
};

// The record of this user: ".update-trial" in the application's per-user
// data folder. None when the user has no data folder.
std::optional<std::filesystem::path> attempt_record_path(std::string_view app_identifier);

std::optional<Attempt> read_attempt(const std::filesystem::path& record);
Status write_attempt(const std::filesystem::path& record, const Attempt& attempt);

enum class StartDecision {
  Run,        // start the bundle's build
  RolledBack, // the previous build is back in the bundle: start that instead
};

// The launcher's check before it loads the shell, in the one copy that runs.
// A build on trial whose last start by this user neither showed its main
// window nor ended on purpose failed to start: the previous build is put
// back. Otherwise the start is recorded.
StartDecision check_trial_at_start(const std::filesystem::path& bundle, const ProgramFiles& program,
                                   const std::filesystem::path& record);

// The shell's side: the main window was shown (the trial passed and the kept
// copy goes), or the shell ends on purpose before that.
void note_revealed(const std::filesystem::path& bundle, const std::string& trial,
                   const std::filesystem::path& record);
void note_clean_exit(const std::filesystem::path& bundle, const std::string& trial,
                     const std::filesystem::path& record);

// The build an installing process restarts into, and how to start it.
struct Successor {
  std::filesystem::path bundle;
  std::string trial;
  std::vector<std::string> argv; // the new launcher's path, then the arguments
};

// The command that starts a watcher for `successor`: the running launcher
// again, in its watching mode (see ZV_WATCH_FLAG).
std::vector<std::string> watcher_argv(const Successor& successor);

// The successor named by a watcher's argument vector.
Result<Successor> successor_from_args(const std::vector<std::string>& args);

// How long a watcher waits for its successor to show its main window; the
// offline page shows it within seconds of start-up even without a network.
inline constexpr std::chrono::seconds WATCH_LIMIT{60};

// Starts the successor and waits until it shows its main window, ends, or
// the limit passes. A successor that cannot be started, or that ends with a
// failure (a signal or a status other than 0) while still on trial, is
// rolled back and the previous build started in its place.
void watch_successor(const Successor& successor, const ProgramFiles& program,
                     const std::optional<std::filesystem::path>& record,
                     std::chrono::milliseconds limit = WATCH_LIMIT);

} // namespace zv::update
