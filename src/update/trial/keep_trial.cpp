#include "update/trial/keep_trial.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "update/trial/kept_copy.h"
#include "util/log.h"
#include "util/unique_fd.h"

namespace zv::update {
namespace fs = std::filesystem;
namespace {

constexpr char LOCK_SUFFIX[] = ".lock";

// The lock a keeper holds on this user's record while it keeps a start, so
// that a second start at the same instant neither counts nor judges it.
UniqueFd lock_record(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path lock_path = path.string() + LOCK_SUFFIX;
  UniqueFd fd(
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd)
    return fd;
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR)
      return UniqueFd();
  }
  return fd;
}

bool revealed(const TrialKeeping& keeping, const std::string& trial) {
  // The kept copy went (the trial ended in the user's own folder), or the
  // shell says so in the record (in root's folder the copy stays).
  if (trial_of(keeping.bundle) != trial)
    return true;
  const auto last = read_attempt(keeping.record);
  return is_this_trial(last, keeping.bundle, trial) && last->state == AttemptState::Revealed;
}

std::string describe_end(int status) {
  if (WIFEXITED(status))
    return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    return std::string("signal SIG") + (name ? name : std::to_string(WTERMSIG(status)).c_str());
  }
  return "wait status " + std::to_string(status);
}

int exit_status_of(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The shell under the keeper; the signals that would end the keeper are
// passed on to it instead, so that the shell ends as it would have alone and
// the keeper sees how.
volatile sig_atomic_t g_kept_child = 0;

extern "C" void pass_on_signal(int signal) noexcept {
  const int saved = errno;
  if (g_kept_child > 0)
    ::kill(static_cast<pid_t>(g_kept_child), signal);
  errno = saved;
}

constexpr int PASSED_ON[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

sigset_t passed_on_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : PASSED_ON)
    sigaddset(&set, signal);
  return set;
}

// Called with the signals blocked since before the fork, so that none that
// came meanwhile is lost: it is passed on once they are unblocked.
void pass_on_signals_to(pid_t child) {
  g_kept_child = child;
  struct sigaction action {};
  action.sa_handler = pass_on_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal : PASSED_ON)
    ::sigaction(signal, &action, nullptr);
  const sigset_t set = passed_on_set();
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Puts the previous build back after the build on trial failed; false when
// that could not be done, and this build is the only one there is.
bool roll_back_failed_build(const TrialKeeping& keeping, const std::string& trial,
                            const std::string& why) {
  log::warning("update", "the updated build in " + keeping.bundle.string() + " failed to start (" +
                             why + "); putting the previous build back");
  auto rolled = put_previous_back(keeping.bundle, trial, keeping.program);
  if (!rolled) {
    log::warning("update", "cannot put the previous build back: " + rolled.error().message);
    return false;
  }
  if (*rolled == RollBack::NotNeeded)
    log::info("update", "the trial had already ended; nothing was put back");
  return *rolled == RollBack::Done;
}

} // namespace

TrialOutcome keep_trial(const TrialKeeping& keeping) {
  using Kind = TrialOutcome::Kind;
  const auto trial = trial_of(keeping.bundle);
  if (!trial)
    return {};
  UniqueFd lock = lock_record(keeping.record);
  if (!lock) {
    log::info("update", "another start keeps the trial of the build in " + keeping.bundle.string() +
                            "; this one runs unkept");
    return {};
  }
  const auto last = read_attempt(keeping.record);
  // After a roll-back that could not be done, counting starts afresh, so
  // that the password prompt it may need does not come at every start.
  bool counting =
      is_this_trial(last, keeping.bundle, *trial) && last->state == AttemptState::Started;
  switch (plan_start(last, keeping.bundle, *trial)) {
  case StartPlan::Run:
    // The trial passed; the kept copy may have outlived it.
    end_trial(keeping.bundle, *trial);
    return {};
  case StartPlan::RollBack:
    if (roll_back_failed_build(keeping, *trial,
                               last->state == AttemptState::Failed
                                   ? "its last start failed"
                                   : std::to_string(last->starts) +
                                         " starts in a row ended before its main window showed"))
      return {Kind::RunPrevious};
    counting = false;
    break;
  case StartPlan::Keep:
    break;
  }
  record_attempt(keeping.record, Attempt{AttemptState::Started, counting ? last->starts + 1 : 1,
                                         *trial, keeping.bundle});

  const sigset_t passed_on = passed_on_set();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &passed_on, &before);
  const pid_t child = ::fork();
  if (child <= 0) {
    const int err = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (child == 0) {
      lock.reset();
      return {Kind::ShellChild};
    }
    log::warning("update",
                 std::string("cannot keep the start of the build on trial: ") + std::strerror(err));
    return {};
  }
  pass_on_signals_to(child);
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child)
      break;
    if (done < 0 && errno != EINTR) {
      log::warning("update",
                   std::string("lost the shell of the build on trial: ") + std::strerror(errno));
      return {Kind::Exit, 0};
    }
    if (revealed(keeping, *trial))
      return {Kind::Exit, 0};
    std::this_thread::sleep_for(keeping.poll);
  }
  g_kept_child = 0;
  const std::string how = describe_end(status);
  switch (judge_start(status, revealed(keeping, *trial))) {
  case StartVerdict::Passed:
    break;
  case StartVerdict::EndedByUser:
  case StartVerdict::EndedFromOutside:
    log::info("update", "the build on trial ended before its main window showed (" + how +
                            "); it is tried again at the next start");
    record_attempt(keeping.record, Attempt{AttemptState::Ended, 1, *trial, keeping.bundle});
    break;
  case StartVerdict::Fails:
    record_attempt(keeping.record, Attempt{AttemptState::Failed, 1, *trial, keeping.bundle});
    if (roll_back_failed_build(keeping, *trial, "its shell ended with " + how))
      return {Kind::RunPrevious};
    break;
  }
  return {Kind::Exit, exit_status_of(status)};
}

} // namespace zv::update
