#include "core/crash_recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fake_app.h"
#include "util/log.h"

namespace zv::core {
namespace {

using namespace std::chrono_literals;

struct End {
  const char* label;
  std::chrono::seconds at; // since the first end
  CrashAction expected;
};

TEST(CrashRecovery, ReloadsOnceThenStopsTheLoopPerWindow) {
  const End ends[] = {
      // A first end reloads; a second within the window means the page keeps
      // dying: the main window shows the offline page, others close.
      {"main", 0s, CrashAction::Reload},
      {"splashscreen", 1s, CrashAction::Reload},
      {"main", 5s, CrashAction::ShowOffline},
      {"splashscreen", 6s, CrashAction::Close},
      // The offline page's retry that dies again soon stays on it: no reload
      // loop while the hosted app keeps dying.
      {"main", 25s, CrashAction::ShowOffline},
      // Each window counts on its own.
      {"popup-1", 26s, CrashAction::Reload},
      // Once the page has lived longer than the window, a crash is a new one.
      {"main", 56s, CrashAction::Reload},
      {"main", 85s, CrashAction::ShowOffline},
      {"popup-1", 57s, CrashAction::Reload},
  };
  CrashRecovery recovery;
  const auto start = std::chrono::steady_clock::time_point{} + 1000s;
  for (const auto& end : ends) {
    EXPECT_EQ(recovery.on_process_ended(end.label, start + end.at), end.expected)
        << end.label << " at " << end.at.count() << " s";
  }
  EXPECT_EQ(CRASH_REPEAT_WINDOW, 30s);
}

TEST(CrashRecovery, AMainWindowWhoseProcessesDieAtOnceIsLeftAlone) {
  // No web process can live (the engine cannot start one): the reload dies,
  // the offline page dies, and nothing more is loaded to die again.
  const End ends[] = {
      {"main", 0s, CrashAction::Reload},
      {"main", 0s, CrashAction::ShowOffline},
      {"main", 1s, CrashAction::Leave},
      {"main", 2s, CrashAction::Leave},
      // Spread out, as the offline page's countdown spaces its retries, the
      // ends are a page that keeps dying, not a burst.
      {"main", 40s, CrashAction::Reload},
      {"main", 45s, CrashAction::ShowOffline},
      {"main", 62s, CrashAction::ShowOffline},
      {"main", 79s, CrashAction::ShowOffline},
      // Popups close before they could burst.
      {"popup-1", 80s, CrashAction::Reload},
      {"popup-1", 80s, CrashAction::Close},
  };
  CrashRecovery recovery;
  const auto start = std::chrono::steady_clock::time_point{} + 1000s;
  for (const auto& end : ends) {
    EXPECT_EQ(recovery.on_process_ended(end.label, start + end.at), end.expected)
        << end.label << " at " << end.at.count() << " s";
  }
}

TEST(CrashRecovery, CarriesTheActionOutOnTheWindowAndSaysSoInOneLine) {
  std::vector<std::string> lines;
  log::set_sink("zv-test", [&lines](const log::Line& line) {
    lines.push_back(std::string(line.topic) + ": " + std::string(line.text));
  });
  auto app = test::FakeApp::create();
  app->add_window("main");
  app->add_window("splashscreen");
  const std::string offline =
      "duvidozad-shell://localhost/offline.html?to=https://app.zarvio.test/";
  recover_window(*app, CrashAction::Reload, "main", offline);
  recover_window(*app, CrashAction::ShowOffline, "main", offline);
  recover_window(*app, CrashAction::Close, "splashscreen", offline);
  recover_window(*app, CrashAction::Leave, "main", offline);
  recover_window(*app, CrashAction::Reload, "gone", offline);
  log::set_sink("duvidozad-desktop");
  EXPECT_EQ(app->requests(), (std::vector<std::string>{"main:reload", "main:navigate " + offline,
                                                       "splashscreen:close"}));
  // One line for each end, naming the window and what was done, never the
  // page's address.
  const std::vector<std::string> expected = {
      "web: the web process of the main window ended; its page loads again",
      "web: the web process of the main window ended again soon after; the offline page is shown",
      "web: the web process of the splashscreen window ended again soon after; the window is "
      "closed",
      "web: the web process of the main window ended again at once, the offline page's too; no "
      "page is loaded in it any more",
      "web: the web process of the gone window ended; the window is gone",
  };
  EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace zv::core
