// Entry point of the WebKit tests. The tests need an X server: they use the
// DISPLAY the runner provides, or start a private Xvfb for the run; Xvfb picks
// a free display itself and reports it, so parallel runs never race for one.
// A test fails when a web view or window its fixture made outlives it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "webkit/leak_watch.h"
#include "webkit/line_daemon.h"

// GTK, fontconfig and WebKit keep process-lifetime allocations that the leak
// checker would report at exit; they are not the shell's concern here.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace {

class PrivateXvfb {
public:
  ~PrivateXvfb() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  // Starts Xvfb on a free display and returns ":N", or nothing on failure.
  std::optional<std::string> start() {
    const auto xvfb =
        zv::webkit_test::start_line_daemon({"Xvfb", "-displayfd", "{fd}", "-screen", "0",
                                            "1600x1200x24", "-nolisten", "tcp", "-noreset"});
    m_pid = xvfb.pid;
    if (xvfb.line.empty())
      return std::nullopt;
    return ":" + xvfb.line;
  }

private:
  pid_t m_pid = -1;
};

// Fails the test that just ended when a web view, window or web context made
// by its fixture is still alive. Listeners hear the end of a test in the
// reverse order of their registration, so this one, appended after the
// default printer, reports before the printer prints the verdict.
class LeakCheck : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    for (const auto& what : zv::webkit_test::take_survivors(std::chrono::seconds(5)))
      ADD_FAILURE() << what << " made by the fixture outlived the test (a reference leaked)";
  }
};

} // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests))
    return RUN_ALL_TESTS();

  PrivateXvfb xvfb;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    auto started = xvfb.start();
    if (!started) {
      std::fprintf(stderr, "cannot start Xvfb for the WebKit tests\n");
      return 1;
    }
    ::setenv("DISPLAY", started->c_str(), 1);
  }
  ::setenv("GDK_BACKEND", "x11", 1);
  // No accessibility bus exists under Xvfb; looking for one only slows start-up.
  ::setenv("NO_AT_BRIDGE", "1", 1);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display for the WebKit tests\n");
    return 1;
  }
  testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
  return RUN_ALL_TESTS();
}
