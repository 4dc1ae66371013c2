#pragma once

// The launcher's keeping of a build on trial (see kept_copy.h), and what
// ends a trial either way. A release is put back and withheld only on
// evidence that the build itself fails:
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

#include "update/bundle/staged_tree.h"
#include "update/trial/start_attempts.h"

namespace zv::update {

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
