#pragma once

// One user's record of the starts of a build on trial (see kept_copy.h), and
// what is read from it: whether the next start is kept or rolled back, and
// how a kept start ended. The launcher's keeper acts on them (keep_trial.h);
// the shell writes the end of a start it saw (note_revealed,
// note_clean_exit).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// True when `attempt` is a record of trial `trial` of the build in `bundle`.
bool is_this_trial(const std::optional<Attempt>& attempt, const std::filesystem::path& bundle,
                   const std::string& trial);

// write_attempt, with one line in the log when it fails: a start that could
// not be recorded is still run.
void record_attempt(const std::filesystem::path& record, const Attempt& attempt);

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

} // namespace zv::update
