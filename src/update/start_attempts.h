#pragma once

// Starts of a build on trial (see kept_copy.h), and what ends a trial either
// way. A release is put back and withheld only on evidence that the build
// itself fails:
// - a launcher the system cannot execute, or one of its libraries that does
//   not load: before the swap, by the installation's start check;
// - a crash signal or a failed exit of the shell, before its main window
//   showed: by the launcher that started it, which keeps the trial (see
//   keep_trial) while it holds the single-instance role;
// - two starts in a row that ended without a word from that launcher (it
//   was ended with its shell, or the machine went down) and without the main
//   window: by the launcher of the next start, from the user's record.
// A start ended from outside (SIGKILL, SIGTERM, SIGHUP, a logout) or by the
// user is tried again. The main window shown ends the trial (note_revealed).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "update/kept_copy.h"
#include "update/staged_tree.h"
#include "util/result.h"

namespace zv::update {

enum class AttemptState {
  Started,  // a launcher started the build and has said nothing since
  Ended,    // the start ended without the main window, not by the build's fault
  Revealed, // the main window was shown: the trial passed
  Failed,   // the build failed to start, and could not be put back yet
};

// The last start of a build on trial, as one user's record keeps it.
struct Attempt {
  AttemptState state = AttemptState::Started;
  // For Started: how many starts in a row have ended without a word, this
  // one included.
  int starts = 1;
  std::string trial;
  std::filesystem::path bundle;
};

// The record of this user: ".update-trial" in the application's per-user
// data folder. None when the user has no data folder.
std::optional<std::filesystem::path> attempt_record_path(std::string_view app_identifier);

// Reading gives nothing for a missing, malformed, oversized or linked record,
// or anything but a regular file; it never waits on a pipe.
std::optional<Attempt> read_attempt(const std::filesystem::path& record);
Status write_attempt(const std::filesystem::path& record, const Attempt& attempt);

// How many starts in a row may end without a word before the build counts as
// one that cannot start.
inline constexpr int SILENT_STARTS_LIMIT = 2;

// What a launcher that holds the single-instance role does with a build on
// trial, given the user's last record.
enum class StartPlan {
  Run,      // the trial passed already: start the build, nothing to keep
  Keep,     // start the build and keep the trial (record the start first)
  RollBack, // the build failed to start: put the previous one back
};
StartPlan plan_start(const std::optional<Attempt>& last, const std::filesystem::path& bundle,
                     const std::string& trial);

// How a kept start ended, as its launcher saw it.
enum class StartVerdict {
  Passed,           // the main window was shown; whatever came after is no trial's
  EndedByUser,      // status 0 before the main window: the user closed the splash
  EndedFromOutside, // a signal from outside: tried again at the next start
  Fails,            // a crash signal or a failed exit: the build cannot start
};
StartVerdict judge_start(int wait_status, bool revealed);

// The shell's side: the main window was shown (the trial passed and the kept
// copy goes), or the shell ends on purpose before that.
void note_revealed(const std::filesystem::path& bundle, const std::string& trial,
                   const std::filesystem::path& record);
void note_clean_exit(const std::filesystem::path& bundle, const std::string& trial,
                     const std::filesystem::path& record);

// What the launcher does next.
struct TrialOutcome {
  enum class Kind {
    RunUnkept,   // start the build here, without keeping it (no trial, or
                 // another start of this user keeps it)
    RunPrevious, // the previous build is back in place: start it here instead
    ShellChild,  // this is the child that runs the shell under its keeper
    Exit,        // the keeper's work is done: end with exit_status
  } kind = Kind::RunUnkept;
  int exit_status = 0;
};

// What keep_trial keeps: the bundle, its program files and the user's record.
struct TrialKeeping {
  std::filesystem::path bundle;
  ProgramFiles program;
  std::filesystem::path record;
  // How often the keeper looks whether the main window has shown.
  std::chrono::milliseconds poll{100};
};

// The launcher's keeping of a trial, in the one copy that runs, before it
// loads the shell. A build on no trial, or one whose trial another start of
// this user is keeping, runs unkept. Otherwise the start is recorded and the
// shell runs in a child process while this one watches, passing on the
// signals that would end it: a child that ends before the main window shows
// is judged (judge_start) and its end recorded, and the keeper ends with the
// child's status, unless the build failed and was put back (RunPrevious).
// Once the main window shows, the keeper ends with status 0 and leaves the
// shell running.
TrialOutcome keep_trial(const TrialKeeping& keeping);

} // namespace zv::update
