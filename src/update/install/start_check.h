#pragma once

// Running a new build's launcher once before it is put in place, so that a
// build which cannot start on this machine (a launcher the system cannot
// execute, a library it needs missing here, one of its own libraries that
// does not load) is never installed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

#include "util/result.h"

namespace zv::update {

// The account a check runs as when the caller is root: the privileged helper
// never runs code of the new build with its own rights.
struct CheckAccount {
  uid_t uid;
  gid_t gid;
};

// The unprivileged account for a check started by root: the user pkexec
// names as its caller (PKEXEC_UID), else nobody. None when not root.
std::optional<CheckAccount> check_account();

// How long a check may take; a launcher that has neither loaded nor failed by
// then is stopped, and the check counts as not run.
inline constexpr std::chrono::seconds START_CHECK_LIMIT{30};

// What a check found. Only Fails says something about the build: its
// launcher ran and failed, or the system refused to execute it as a program
// it cannot run. NotRun says nothing: no process could be made, the account
// could not be taken, the launcher was stopped by the time limit or ended by
// a signal from outside (a busy machine, the session ending); the build may
// well start next time.
struct StartCheck {
  enum class Kind { Passed, Fails, NotRun } kind = Kind::Passed;
  std::string message;

  static StartCheck passed() { return {}; }
  static StartCheck fails(std::string why) { return {Kind::Fails, std::move(why)}; }
  static StartCheck not_run(std::string why) { return {Kind::NotRun, std::move(why)}; }
  explicit operator bool() const { return kind == Kind::Passed; }
};

// How a launcher's end reads as a check: status 0 passed; another status, or
// a signal of a program that crashed (SIGSEGV, SIGABRT and the like), fails;
// any other signal came from outside and says nothing.
StartCheck judge_check_end(int wait_status);

// Runs `launcher` with the start-check flag (see helper_entry.h), as
// `account` when one is given, with its standard streams on the null device,
// and waits for it up to `limit`.
StartCheck run_start_check(const std::filesystem::path& launcher,
                           const std::optional<CheckAccount>& account,
                           std::chrono::milliseconds limit = START_CHECK_LIMIT);

} // namespace zv::update
