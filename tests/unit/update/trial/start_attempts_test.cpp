#include "update/trial/start_attempts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "helpers.h"
#include "trial_fixture.h"
#include "update/bundle/bundle_files.h"
#include "update/trial/keep_trial.h"
#include "util/unique_fd.h"

namespace zv::update {
namespace {

using namespace zv::update::test;
using namespace std::chrono_literals;

TEST_F(Trial, EachStartIsPlannedFromTheLastOneRecorded) {
  struct Case {
    const char* name;
    std::optional<Attempt> last;
    StartPlan plan;
  };
  const Case cases[] = {
      {"first start", std::nullopt, StartPlan::Keep},
      {"another trial's start", Attempt{AttemptState::Failed, 1, "other", m_bundle},
       StartPlan::Keep},
      {"another bundle's start", Attempt{AttemptState::Failed, 1, m_signature, m_dir / "x"},
       StartPlan::Keep},
      {"one start ended without a word", Attempt{AttemptState::Started, 1, m_signature, m_bundle},
       StartPlan::Keep},
      {"two starts in a row ended without a word",
       Attempt{AttemptState::Started, 2, m_signature, m_bundle}, StartPlan::RollBack},
      {"ended by the user or the session", Attempt{AttemptState::Ended, 1, m_signature, m_bundle},
       StartPlan::Keep},
      {"failed, and not put back yet", Attempt{AttemptState::Failed, 1, m_signature, m_bundle},
       StartPlan::RollBack},
      {"showed its main window", Attempt{AttemptState::Revealed, 1, m_signature, m_bundle},
       StartPlan::Run},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plan_start(c.last, m_bundle, m_signature), c.plan) << c.name;
}

TEST(StartVerdicts, OnlyACrashOrAFailedExitIsTheBuildsFault) {
  const auto exited = [](int code) { return W_EXITCODE(code, 0); };
  const std::pair<int, StartVerdict> ends[] = {
      {exited(0), StartVerdict::EndedByUser},
      {exited(1), StartVerdict::Fails},
      {exited(101), StartVerdict::Fails},
      {exited(127), StartVerdict::Fails},
      {SIGSEGV, StartVerdict::Fails},
      {SIGABRT, StartVerdict::Fails},
      {SIGBUS, StartVerdict::Fails},
      {SIGILL, StartVerdict::Fails},
      {SIGKILL, StartVerdict::EndedFromOutside},
      {SIGTERM, StartVerdict::EndedFromOutside},
      {SIGHUP, StartVerdict::EndedFromOutside},
      {SIGINT, StartVerdict::EndedFromOutside},
  };
  for (const auto& [status, verdict] : ends) {
    EXPECT_EQ(judge_start(status, false), verdict) << status;
    // Whatever happens after the main window showed is no trial's business.
    EXPECT_EQ(judge_start(status, true), StartVerdict::Passed) << status;
  }
}

// How a shell under its keeper behaves, in the child keep_trial returns to.
enum class Shell { Crashes, Aborts, FailsToLoad, ClosedByUser, KilledFromOutside, Reveals, Hangs };

// Codes the keeper process ends with when keep_trial returns to it.
constexpr int RAN_PREVIOUS = 100;
constexpr int RAN_UNKEPT = 101;

class Keeping : public Trial {
protected:
  // Runs keep_trial in a process of its own, as the launcher does, with the
  // shell behaving as `shell`; returns the keeper's pid. The shell's pid is
  // written to "shell.pid".
  pid_t start_keeper(Shell shell) {
    const pid_t keeper = ::fork();
    if (keeper != 0)
      return keeper;
    ::setpgid(0, 0);
    TrialKeeping keeping;
    keeping.bundle = m_bundle;
    keeping.program = PROGRAM;
    keeping.record = m_record;
    keeping.poll = 20ms;
    const TrialOutcome outcome = keep_trial(keeping);
    switch (outcome.kind) {
    case TrialOutcome::Kind::RunPrevious:
      ::_exit(RAN_PREVIOUS);
    case TrialOutcome::Kind::RunUnkept:
      ::_exit(RAN_UNKEPT);
    case TrialOutcome::Kind::Exit:
      ::_exit(outcome.exit_status);
    case TrialOutcome::Kind::ShellChild:
      break;
    }
    write_file(m_dir / "shell.pid.new", std::to_string(::getpid()));
    fs::rename(m_dir / "shell.pid.new", m_dir / "shell.pid");
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    switch (shell) {
    case Shell::Crashes:
      ::signal(SIGSEGV, SIG_DFL);
      ::raise(SIGSEGV);
      break;
    case Shell::Aborts:
      ::signal(SIGABRT, SIG_DFL);
      ::abort();
    case Shell::FailsToLoad:
      ::_exit(101);
    case Shell::ClosedByUser:
      note_clean_exit(m_bundle, m_signature, m_record);
      ::_exit(0);
    case Shell::KilledFromOutside:
    case Shell::Hangs:
      break;
    case Shell::Reveals:
      note_revealed(m_bundle, m_signature, m_record);
      break;
    }
    std::this_thread::sleep_for(30s);
    ::_exit(0);
  }

  pid_t shell_pid() {
    // The shell renames its file into place once it is written.
    for (int i = 0; i < 500 && !fs::exists(m_dir / "shell.pid"); ++i)
      std::this_thread::sleep_for(10ms);
    return static_cast<pid_t>(std::stoi(read_file(m_dir / "shell.pid")));
  }

  static int wait_for(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
  }

  std::optional<AttemptState> recorded() {
    auto last = read_attempt(m_record);
    return last ? std::optional(last->state) : std::nullopt;
  }
};

TEST_F(Keeping, OnlyAShellThatCrashesOrFailsIsPutBack) {
  struct Case {
    const char* name;
    Shell shell;
    int keeper_status; // as waitpid reports the keeper's end
    const char* build;
    AttemptState recorded;
  };
  const Case cases[] = {
      {"crashes", Shell::Crashes, W_EXITCODE(RAN_PREVIOUS, 0), "old", AttemptState::Failed},
      {"aborts", Shell::Aborts, W_EXITCODE(RAN_PREVIOUS, 0), "old", AttemptState::Failed},
      {"its library does not load", Shell::FailsToLoad, W_EXITCODE(RAN_PREVIOUS, 0), "old",
       AttemptState::Failed},
      {"the user closes the splash", Shell::ClosedByUser, W_EXITCODE(0, 0), "new",
       AttemptState::Ended},
      {"killed from outside", Shell::KilledFromOutside, W_EXITCODE(128 + SIGKILL, 0), "new",
       AttemptState::Ended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_bundle);
    fs::remove_all(kept_copy_path(m_bundle));
    fs::remove(m_record);
    fs::remove(m_dir / "shell.pid");
    SetUp();
    const pid_t keeper = start_keeper(c.shell);
    if (c.shell == Shell::KilledFromOutside)
      ::kill(shell_pid(), SIGKILL);
    EXPECT_EQ(wait_for(keeper), c.keeper_status);
    EXPECT_EQ(build(), c.build);
    EXPECT_EQ(recorded(), c.recorded);
    // A build put back is withheld from later offers; one ended from
    // outside is tried again as it is.
    EXPECT_EQ(read_failed_record(m_bundle).has_value(), c.recorded == AttemptState::Failed);
    EXPECT_EQ(fs::exists(kept_copy_path(m_bundle)), c.recorded != AttemptState::Failed);
  }
}

TEST_F(Keeping, SignalsForTheKeeperEndTheShellAndAreNoFailure) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    fs::remove(m_dir / "shell.pid");
    const pid_t keeper = start_keeper(Shell::Hangs);
    const pid_t shell = shell_pid();
    ::kill(keeper, signal);
    EXPECT_EQ(wait_for(keeper), W_EXITCODE(128 + signal, 0));
    EXPECT_NE(::kill(shell, 0), 0) << "the shell outlived its keeper";
    EXPECT_EQ(build(), "new");
    EXPECT_EQ(recorded(), AttemptState::Ended);
  }
}

TEST_F(Keeping, TheKeeperLeavesOnceTheMainWindowShows) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t keeper = start_keeper(Shell::Reveals);
  EXPECT_EQ(wait_for(keeper), W_EXITCODE(0, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The shell runs on; the trial has passed and the kept copy is gone. The
  // shell notes the reveal, then ends the trial: the keeper may leave on the
  // note while the shell is still removing the kept copy.
  const pid_t shell = shell_pid();
  EXPECT_EQ(::kill(shell, 0), 0);
  for (int i = 0; i < 500 && fs::exists(kept_copy_path(m_bundle)); ++i)
    std::this_thread::sleep_for(10ms);
  ::kill(shell, SIGKILL);
  EXPECT_EQ(build(), "new");
  EXPECT_FALSE(fs::exists(kept_copy_path(m_bundle)));
  EXPECT_EQ(recorded(), AttemptState::Revealed);
}

TEST_F(Keeping, StartsKilledWithTheirKeeperAreTriedTwiceThenPutBack) {
  // A logout or a power cut ends the keeper and its shell at once: nothing
  // is said about the start.
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    fs::remove(m_dir / "shell.pid");
    const pid_t keeper = start_keeper(Shell::Hangs);
    (void)shell_pid();
    ::kill(-keeper, SIGKILL);
    EXPECT_EQ(wait_for(keeper), SIGKILL);
    EXPECT_EQ(build(), "new");
    const auto last = read_attempt(m_record);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->state, AttemptState::Started);
    EXPECT_EQ(last->starts, start);
  }
  // The third start finds two in a row that never got anywhere.
  EXPECT_EQ(wait_for(start_keeper(Shell::Hangs)), W_EXITCODE(RAN_PREVIOUS, 0));
  EXPECT_EQ(build(), "old");
}

TEST_F(Keeping, AStartAtTheSameInstantAsAnotherIsNeitherCountedNorJudged) {
  // Another launcher keeps a start of this trial: it holds the lock.
  fs::create_directories(m_record.parent_path());
  const UniqueFd held(::open((m_record.string() + ".lock").c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  ASSERT_TRUE(write_attempt(m_record, Attempt{AttemptState::Started, 1, m_signature, m_bundle}));
  EXPECT_EQ(wait_for(start_keeper(Shell::Crashes)), W_EXITCODE(RAN_UNKEPT, 0));
  EXPECT_EQ(build(), "new");
  EXPECT_EQ(read_attempt(m_record)->starts, 1);
}

TEST_F(Trial, TheRecordIsReadOnlyFromARegularFile) {
  const Attempt attempt{AttemptState::Started, 2, "U0lH", m_dir / "it's\nan app"};
  ASSERT_TRUE(write_attempt(m_record, attempt));
  auto back = read_attempt(m_record);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->state, attempt.state);
  EXPECT_EQ(back->starts, 2);
  EXPECT_EQ(back->trial, attempt.trial);
  EXPECT_EQ(back->bundle, attempt.bundle);
  // A record from before starts were counted counts one.
  write_file(m_dir / "old", "started\nU0lH\n/x");
  EXPECT_EQ(read_attempt(m_dir / "old")->starts, 1);
  for (const char* bad : {"", "started", "finished\nU0lH\n/x", "ended 2\nU0lH\n/x",
                          "started 0\nU0lH\n/x", "started x\nU0lH\n/x"}) {
    write_file(m_dir / "bad", bad);
    EXPECT_FALSE(read_attempt(m_dir / "bad")) << bad;
  }
  // Neither a link nor a pipe is read; a pipe with no writer would
  // otherwise hold the launcher for ever.
  fs::create_symlink(m_record, m_dir / "link");
  EXPECT_FALSE(read_attempt(m_dir / "link"));
  ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_attempt(m_dir / "fifo"));
}

} // namespace
} // namespace zv::update
