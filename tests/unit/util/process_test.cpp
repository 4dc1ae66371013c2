#include "util/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/scratch_dir.h"
#include "util/started_process.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

class LaunchDetached : public testing::Test {
protected:
  // Waits (up to a few seconds) for the helper to leave its report.
  std::string wait_for_file(const fs::path& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  test::ScratchDir m_scratch{"zv-launcher"};
  fs::path m_dir = m_scratch.path();
};

TEST_F(LaunchDetached, RunsProgramWithOneArgumentInItsOwnSessionOnDevNull) {
  // A descriptor the helper must not inherit. It is numbered high so that
  // the report script's own pipes cannot take its number.
  const int opened = open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  const int leaked = fcntl(opened, F_DUPFD, 57);
  close(opened);
  ASSERT_GE(leaked, 57);

  const fs::path script = m_dir / "report.sh";
  const fs::path report = m_dir / "report";
  {
    std::ofstream out(script);
    out << "argc=$#\n"
        << "in=$(readlink /proc/$$/fd/0)\n"
        << "out=$(readlink /proc/$$/fd/1)\n"
        << "err=$(readlink /proc/$$/fd/2)\n"
        << "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
        << "leak=$(test -e /proc/$$/fd/" << leaked << " && echo yes || echo no)\n"
        << "printf '%s %s %s %s %s %s\\n' \"$argc\" \"$in\" \"$out\" \"$err\" \"$sid\" \"$leak\""
        << " > '" << report.string() << ".tmp'\n"
        << "mv '" << report.string() << ".tmp' '" << report.string() << "'\n";
  }
  // The script path is the one argument; a shell is only the test's helper.
  ASSERT_TRUE(launch_detached("/bin/sh", script.string()));
  close(leaked);

  std::istringstream fields(wait_for_file(report));
  std::string argc, in, out, err, leak;
  long sid = 0;
  fields >> argc >> in >> out >> err >> sid >> leak;
  EXPECT_EQ(argc, "0"); // sh takes the script; no further arguments
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(out, "/dev/null");
  EXPECT_EQ(err, "/dev/null");
  EXPECT_NE(sid, static_cast<long>(getsid(0)));
  EXPECT_EQ(leak, "no");

  // The intermediate child has been reaped and the helper is not ours.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(LaunchDetached, ArgumentIsPassedVerbatimWithoutAShell) {
  const fs::path marker = m_dir / "made; echo injected > x";
  ASSERT_TRUE(launch_detached("/usr/bin/touch", marker.string()));
  wait_for_file(marker);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(m_dir / "x"));
}

TEST_F(LaunchDetached, ReportsProgramsThatCannotStart) {
  EXPECT_FALSE(launch_detached((m_dir / "missing").string(), "https://example.test/"));
  EXPECT_FALSE(launch_detached("relative/xdg-open", "https://example.test/"));
  EXPECT_FALSE(launch_detached("", "x"));
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(RunProcess, ReportsOutputExitCodesAndStartFailures) {
  auto printed = run_quietly({"sh", "-c", "printf 'a b'; echo hidden >&2"}, true);
  ASSERT_TRUE(printed);
  EXPECT_TRUE(printed->success());
  EXPECT_EQ(printed->output, "a b");

  auto killed = run_quietly({"/bin/sh", "-c", "kill -TERM $$"}, false);
  ASSERT_TRUE(killed);
  EXPECT_FALSE(killed->success());
  EXPECT_EQ(killed->describe(), "signal: 15");
  EXPECT_EQ(killed->exit_code(), 128 + 15);

  EXPECT_EQ(run_and_wait({"/bin/sh", "-c", "exit 3"}).value(), 3);
  EXPECT_EQ(run_and_wait({"/bin/sh", "-c", "kill -KILL $$"}).value(), 128 + 9);
  // A bare name is looked up in PATH only by the quiet form.
  EXPECT_TRUE(run_quietly({"true"}, false));
  auto missing = run_and_wait({"true"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "failed to start true: No such file or directory");
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "every child is reaped";
}

TEST(RunProcess, HousekeepingAndTheProgramsItStartsRunOnlyOnIdleTime) {
  // The scheduling policy of a program and of one it starts (field 41 of the
  // stat line; SCHED_IDLE is 5, the ordinary policy 0).
  const std::vector<std::string> policies = {
      "sh", "-c", "cut -d' ' -f41 /proc/$$/stat; sh -c 'cut -d\\  -f41 /proc/$$/stat'"};
  Result<ProcessOutcome> background = make_error("not run");
  int policy_inside = -1;
  run_at_idle_priority([&] {
    policy_inside = sched_getscheduler(0);
    background = run_quietly(policies, true);
  });
  EXPECT_EQ(policy_inside, SCHED_IDLE);
  ASSERT_TRUE(background);
  EXPECT_EQ(background->output, "5\n5\n");
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the caller keeps its priority";
  auto ordinary = run_quietly(policies, true);
  ASSERT_TRUE(ordinary);
  EXPECT_EQ(ordinary->output, "0\n0\n");
}

TEST(StartedProcess, AnswersLaterWithWhatTheProgramSaidOnStandardError) {
  using namespace std::chrono_literals;
  struct Case {
    const char* script;
    int exit_code;
    std::string errors;
  };
  const Case cases[] = {
      {"exit 0", 0, ""},
      {"echo 'bwrap: setting up uid map: Permission denied' >&2; exit 1", 1,
       "bwrap: setting up uid map: Permission denied\n"},
      // Standard output is not taken for an error.
      {"echo fine; exit 0", 0, ""},
      {"kill -9 $$", 128 + 9, ""},
  };
  for (const auto& c : cases) {
    auto started = StartedProcess::start({"/bin/sh", "-c", c.script});
    ASSERT_TRUE(started) << c.script;
    auto outcome = started->wait(10s);
    ASSERT_TRUE(outcome) << c.script << ": " << outcome.error().message;
    EXPECT_EQ(outcome->exit_code(), c.exit_code) << c.script;
    EXPECT_EQ(outcome->output, c.errors) << c.script;
  }
  // A flood of complaints is cut, and the program still ends.
  auto flood = StartedProcess::start({"/bin/sh", "-c", "head -c 100000 /dev/zero >&2; exit 2"});
  ASSERT_TRUE(flood);
  auto flooded = flood->wait(10s);
  ASSERT_TRUE(flooded);
  EXPECT_EQ(flooded->output.size(), StartedProcess::MAX_ERROR_BYTES);
  EXPECT_EQ(flooded->exit_code(), 2);

  auto missing = StartedProcess::start({"/nonexistent/bwrap", "--version"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "/nonexistent/bwrap: No such file or directory");
}

TEST(StartedProcess, AProgramThatDoesNotEndInTimeIsKilled) {
  using namespace std::chrono_literals;
  // One that keeps its standard error open, and one that closes it first.
  for (const char* script : {"sleep 30", "exec 2>&-; sleep 30"}) {
    auto started = StartedProcess::start({"/bin/sh", "-c", script});
    ASSERT_TRUE(started) << script;
    const auto begun = std::chrono::steady_clock::now();
    auto outcome = started->wait(300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s) << script;
    ASSERT_FALSE(outcome) << script;
    EXPECT_EQ(outcome.error().message, "it did not end within 300 ms") << script;
    EXPECT_FALSE(started->wait(1s)) << "waited for twice";
  }
  // Never waited for, it is ended with its owner, and reaped.
  pid_t pid = -1;
  {
    auto started = StartedProcess::start({"/bin/sleep", "30"});
    ASSERT_TRUE(started);
    pid = started->pid();
    ASSERT_EQ(::kill(pid, 0), 0);
  }
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

} // namespace
} // namespace zv
