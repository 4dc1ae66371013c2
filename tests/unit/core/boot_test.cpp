/*
 * Drives the launch sequence against a fake app and a fake clock, so that every wait is exact and
 * no test sleeps. The fixture feeds page-load events to the boot state, the boot code answers with
 * window requests, and a log hook stamps each request with the fake time at which it was made.
 * Posted timers act only when a test moves time through the app, so a test can look at the state
 * before and after a deadline. The splash page counts as loaded when a test body begins, and tests
 * that need the earlier phase build a new boot state from the same settings.
 */
#include "core/boot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/fake_app.h"
#include "support/fake_clock.h"

namespace zv::core {
namespace {

using namespace std::chrono_literals;
using platform::PageLoadEvent;

const std::string SPLASH = "duvidozad-shell://localhost/splash.html";
const std::string OFFLINE = "duvidozad-shell://localhost/offline.html?to=https://app.zarvio.test/";
// Requests are compared as whole strings of the form label, colon, verb and argument, so a change
// to the script text fails these tests too. The && in the script makes it do nothing on a page
// that does not define the function.
const std::string FINISH = "splashscreen:eval window.bootZarvioed&&bootZarvioed()";
const std::string REACHING = "splashscreen:eval window.bootStage&&bootStage('REACHING THE EDGE')";
const std::string UPDATING = "splashscreen:eval window.bootStage&&bootStage('UPDATING THE SHELL')";

// One window request and the fake time (in microseconds since launch) at
// which it was made.
struct Stamped {
  long long at_us;
  std::string request;
  // Equality lets whole timelines be compared in one EXPECT_EQ, and the stream operator makes a
  // mismatch print as times and requests.
  friend bool operator==(const Stamped&, const Stamped&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Stamped& s) {
    return os << s.at_us << "us " << s.request;
  }
};

class BootTest : public testing::Test {
protected:
  void SetUp() override {
    // restart() runs SetUp again on the same fixture object, so records left by the previous
    // launch have to be emptied here.
    m_timeline.clear();
    m_revealed_after.clear();
    // The app's timers, the log stamps and the boot state must share one clock, or the times in
    // the timeline would not match the deadlines.
    app->set_clock(clock);
    app->add_window("splashscreen");
    // Main starts hidden so that a test can see the reveal turn it visible.
    app->add_window("main")->update_state([](test::FakeWindowState& s) { s.visible = false; });
    app->log().set_hook([this](const std::string& entry) {
      m_timeline.push_back({clock->elapsed() / 1us, entry});
    });
    // The clock has not moved yet, so the launch time in the settings is the zero point of
    // elapsed(). The last setting is the hook that runs when a reveal is done, and it copies the
    // requests made up to then.
    boot = std::make_shared<BootState>(
        BootState::Settings{clock->now(), "zarvio.test", OFFLINE, clock, [this] {
                              // What the platform layer has been asked for by
                              // the time the reveal reports itself done.
                              m_revealed_after.push_back(app->requests());
                            }});
    // Most tests start with the splash page loaded; those about its load
    // start again without.
    load(PageLoadEvent::Finished, SPLASH, "splashscreen");
  }

  // A fresh launch: new shell, new clock, new boot state.
  void restart() {
    // Both objects are replaced before SetUp, which registers the windows, the clock and the log
    // hook on whatever app and clock point to. Windows closed by an earlier reveal and time
    // already spent are gone with the old ones.
    app = test::FakeApp::create();
    clock = std::make_shared<test::FakeClock>();
    SetUp();
  }

  // Events of every window go through the same function, and the label alone tells it whether the
  // splash page or the main page loaded.
  void load(PageLoadEvent event, const std::string& url, std::string_view label = "main") {
    on_main_page_load(app, boot, label, event, url);
  }

  std::vector<Stamped> timeline() const { return m_timeline; }

  std::size_t count(const std::string& request) {
    auto all = app->requests();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), request));
  }

  std::vector<std::vector<std::string>> revealed_after() const { return m_revealed_after; }

  std::shared_ptr<test::FakeApp> app = test::FakeApp::create();
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  // Replacing this with a new state built from boot->settings() keeps the windows, the log and the
  // launch time but forgets that the splash page has loaded.
  BootStatePtr boot;

private:
  std::vector<Stamped> m_timeline;
  std::vector<std::vector<std::string>> m_revealed_after;
};

// Builds the four requests of a complete reveal from the time of its first one. The finish script
// runs first, and 780 ms later main is shown and focused before the splash closes, so a start at
// 3'200'000 us gives the other three at 3'980'000 us.
std::vector<Stamped> reveal_at(long long finish_us) {
  const long long shown = finish_us + 780'000;
  return {{finish_us, FINISH},
          {shown, "main:show"},
          {shown, "main:focus"},
          {shown, "splashscreen:close"}};
}

// The load time and the expected time of the finish script both count from launch, and the later
// requests follow from the second through reveal_at().
struct TimelineCase {
  std::chrono::microseconds loaded_at;
  std::string page_url;
  long long finish_at_us;
};

TEST_F(BootTest, FinishedLoadRevealsAfterMinimumSplashTimeForProductDomainOnly) {
  const TimelineCase cases[] = {
      // Product domain: held back until 3.2 s after launch.
      {1000ms, "https://app.zarvio.test/", 3'200'000},
      {5000ms, "https://app.zarvio.test/", 5'000'000},
      {3200ms, "https://app.zarvio.test/", 3'200'000},
      {0ms, "https://zarvio.test/inbox", 3'200'000},
      {1000ms, "https://deep.sub.zarvio.test/", 3'200'000},
      // Whole milliseconds elapsed are rounded down: 1000.7 ms counts as 1000.
      {1000700us, "https://app.zarvio.test/", 3'200'700},
      {3199900us, "https://app.zarvio.test/", 3'200'900},
      // Anything else: at once.
      {1000ms, "https://evilzarvio.test/", 1'000'000},
      {1000ms, "https://zarvio.test.evil.example/", 1'000'000},
      {1000ms, "https://accounts.identity-hub.example/signin", 1'000'000},
      {1000ms, OFFLINE, 1'000'000},
      {1000ms, "about:blank", 1'000'000},
      {1000ms, "not a url", 1'000'000},
  };
  // For the product domain the wait is 3200 ms less the whole milliseconds elapsed, added to the
  // exact load time. A load at 1000.7 ms waits 2200 ms and finishes at 3200.7 ms, and one at
  // 3199.9 ms still waits 1 ms and finishes at 3200.9 ms.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page_url + " at " + std::to_string(c.loaded_at.count()) + "us");
    restart();
    clock->advance(c.loaded_at);
    load(PageLoadEvent::Finished, c.page_url);
    // Even a wait of zero goes through a timer, so the load at 5000 ms has made no request at this
    // point either.
    EXPECT_TRUE(app->requests().empty()) << "the hook itself must not act";
    // Runs the timers that other timers set as well, here the 780 ms pause that begins when the
    // first one fires.
    app->run_timers();
    EXPECT_EQ(timeline(), reveal_at(c.finish_at_us));
    EXPECT_TRUE(boot->is_revealed());
    EXPECT_EQ(app->get_window("splashscreen"), nullptr);
    EXPECT_TRUE(app->fake_window("main")->state().visible);
  }
}

TEST_F(BootTest, StartedLoadReportsStageAndSplashLoadsAreIgnored) {
  load(PageLoadEvent::Started, "https://app.zarvio.test/");
  load(PageLoadEvent::Started, "duvidozad-shell://localhost/splash.html", "splashscreen");
  load(PageLoadEvent::Finished, "duvidozad-shell://localhost/splash.html", "splashscreen");
  // The single entry comes from main's start. The two splash events add none, and the splash page
  // finishing does not count as main being ready.
  EXPECT_EQ(app->requests(), std::vector<std::string>{REACHING});
  EXPECT_FALSE(boot->is_revealed());
}

TEST_F(BootTest, StagesBeforeTheSplashPageLoadedAreShownInOrderOnceItHas) {
  // The new state has not seen the splash page load, so stages sent to it are kept instead of
  // evaluated.
  boot = std::make_shared<BootState>(boot->settings());
  // The main window starts before the splash page has its stage function,
  // and an update is found from a worker.
  load(PageLoadEvent::Started, SPLASH, "splashscreen");
  load(PageLoadEvent::Started, "https://app.zarvio.test/");
  splash_stage(*app, *boot, STAGE_UPDATING_SCRIPT);
  EXPECT_TRUE(app->requests().empty()) << "a stage went to a page that cannot take it";
  load(PageLoadEvent::Finished, SPLASH, "splashscreen");
  EXPECT_EQ(app->requests(), (std::vector<std::string>{REACHING, UPDATING}));
  // From now on a stage goes to the page at once, and each only once.
  load(PageLoadEvent::Started, "https://app.zarvio.test/again");
  // A second finished splash load finds nothing kept, so the third entry below comes from main's
  // new start alone.
  load(PageLoadEvent::Finished, SPLASH, "splashscreen");
  EXPECT_EQ(app->requests(), (std::vector<std::string>{REACHING, UPDATING, REACHING}));

  // A page that never loads keeps only the latest stages; once the main
  // window is revealed, the kept ones are dropped.
  restart();
  boot = std::make_shared<BootState>(boot->settings());
  load(PageLoadEvent::Started, SPLASH, "splashscreen");
  // With the update stage added after this loop, MAX_KEPT_STAGES + 6 stages are offered, so the
  // six oldest give way and the newest is still last.
  for (std::size_t i = 0; i < MAX_KEPT_STAGES + 5; ++i)
    splash_stage(*app, *boot, STAGE_REACHING_EDGE_SCRIPT);
  splash_stage(*app, *boot, STAGE_UPDATING_SCRIPT);
  load(PageLoadEvent::Finished, SPLASH, "splashscreen");
  auto shown = app->requests();
  EXPECT_EQ(shown.size(), MAX_KEPT_STAGES);
  EXPECT_EQ(shown.back(), UPDATING);
  restart();
  boot = std::make_shared<BootState>(boot->settings());
  splash_stage(*app, *boot, STAGE_UPDATING_SCRIPT);
  // The reveal comes while the update stage is still waiting, so the finished splash load that
  // follows has nothing to replay.
  reveal_main(app, boot);
  load(PageLoadEvent::Finished, SPLASH, "splashscreen");
  EXPECT_EQ(count(UPDATING), 0u);
}

TEST_F(BootTest, TwoFinishedLoadsSetTwoTimersButRevealOnce) {
  clock->advance(1000ms);
  load(PageLoadEvent::Finished, "https://zarvio.test/");
  clock->advance(100ms);
  load(PageLoadEvent::Finished, "https://app.zarvio.test/home");
  EXPECT_TRUE(app->requests().empty()) << "the hook itself must not act";
  // The loads at 1000 ms and 1100 ms wait 2200 ms and 2100 ms, so both timers are due at 3200 ms.
  // Setting the second does not cancel the first, and the one that runs later has to find the
  // reveal already begun.
  EXPECT_EQ(app->timers_pending(), 2u);

  app->run_timers();
  EXPECT_EQ(count(FINISH), 1u);
  EXPECT_EQ(count("main:show"), 1u);
  EXPECT_EQ(count("main:focus"), 1u);
  EXPECT_EQ(count("splashscreen:close"), 1u);
  // The first timer's reveal wins; the reveal's own hook runs once, after the
  // main window was shown.
  EXPECT_EQ(timeline(), reveal_at(3'200'000));
  const auto hooks = revealed_after();
  ASSERT_EQ(hooks.size(), 1u);
  // The copy already holds the splash close, so the hook runs after the last request of the reveal
  // and not just after main is shown.
  EXPECT_EQ(hooks[0],
            (std::vector<std::string>{FINISH, "main:show", "main:focus", "splashscreen:close"}));
}

TEST_F(BootTest, StageScriptsAreDroppedFromTheMomentOfReveal) {
  // During the settle pause the splash window still exists, but no stage
  // line may reach it any more.
  splash_stage(*app, *boot, STAGE_UPDATING_SCRIPT);
  // This sends the finish script at once and marks the state revealed before the pause starts,
  // which is why the two stages sent next are lost.
  reveal_main(app, boot);
  splash_stage(*app, *boot, STAGE_UPDATING_SCRIPT);
  load(PageLoadEvent::Started, "https://app.zarvio.test/next");
  // One millisecond short of the 780 ms pause nothing more has happened, and the next millisecond
  // brings the other three requests together.
  app->advance(779ms);
  EXPECT_EQ(app->requests(), (std::vector<std::string>{UPDATING, FINISH}));
  app->advance(1ms);
  const std::vector<std::string> expected = {UPDATING, FINISH, "main:show", "main:focus",
                                             "splashscreen:close"};
  EXPECT_EQ(app->requests(), expected);
}

TEST_F(BootTest, RevealSkipsMissingWindowsAndIgnoresFailures) {
  app->remove_window("splashscreen");
  // With no splash window there is nothing to run the finish script in or to close, yet main is
  // still shown and focused.
  reveal_main(app, boot);
  app->run_timers();
  EXPECT_EQ(app->requests(), (std::vector<std::string>{"main:show", "main:focus"}));

  restart();
  app->remove_window("main");
  reveal_main(app, boot);
  app->run_timers();
  EXPECT_EQ(app->requests(), (std::vector<std::string>{FINISH, "splashscreen:close"}));

  restart();
  // A verb without a label fails for every window that gets it. The failed requests are still
  // logged, so the full list below shows that no failure stops the later steps.
  app->log().fail("eval");
  app->log().fail("show");
  app->log().fail("focus");
  reveal_main(app, boot);
  app->run_timers();
  EXPECT_EQ(app->requests(),
            (std::vector<std::string>{FINISH, "main:show", "main:focus", "splashscreen:close"}));
}

TEST_F(BootTest, WatchdogSendsHiddenMainToOfflinePageWhoseLoadRevealsAtOnce) {
  // The offline page's own load events, as the web view would report them.
  app->log().set_hook([this](const std::string& entry) {
    // This hook replaces the one from SetUp, so no timeline is recorded in this test. It answers a
    // navigation with the load events of the same address, and other entries, such as the evals
    // those events cause, return early.
    static const std::string prefix = "main:navigate ";
    if (!entry.starts_with(prefix))
      return;
    const std::string url = entry.substr(prefix.size());
    load(PageLoadEvent::Started, url);
    load(PageLoadEvent::Finished, url);
  });
  start_offline_watchdog(app, boot);
  app->advance(15s - 1ms);
  EXPECT_TRUE(app->requests().empty());
  app->run_timers();

  const std::vector<std::string> expected = {
      "main:navigate " + OFFLINE, REACHING, FINISH, "main:show", "main:focus",
      "splashscreen:close"};
  EXPECT_EQ(app->requests(), expected);
  // The watchdog fires at 15 s, the offline page adds no splash wait, and the settle pause adds
  // 780 ms.
  EXPECT_EQ(clock->elapsed(), 15780ms);
}

TEST_F(BootTest, WatchdogDoesNothingOnceRevealedOrWithoutMain) {
  start_offline_watchdog(app, boot);
  reveal_main(app, boot);
  app->run_timers();
  // Removes the reveal's own requests from the log, so that the direct call below has to leave it
  // empty by itself.
  app->log().clear();
  offline_watchdog(*app, *boot);
  EXPECT_TRUE(app->requests().empty());

  restart();
  app->remove_window("main");
  start_offline_watchdog(app, boot);
  app->run_timers();
  EXPECT_TRUE(app->requests().empty());
  // The clock stands at 15 s, so the watchdog's timer did run, and no settle pause followed it.
  EXPECT_EQ(clock->elapsed(), 15s);
}

TEST(RemainingSplashTime, CountsWholeMillisecondsAndNeverGoesNegative) {
  // The base is well above zero so that a time before launch can be formed too.
  const Clock::time_point launch{std::chrono::hours(5)};
  EXPECT_EQ(remaining_splash_time(launch, launch), 3200ms);
  // One nanosecond short of a millisecond counts as zero elapsed, so the full 3200 ms remain.
  EXPECT_EQ(remaining_splash_time(launch, launch + 999999ns), 3200ms);
  EXPECT_EQ(remaining_splash_time(launch, launch + 3199ms), 1ms);
  EXPECT_EQ(remaining_splash_time(launch, launch + 3200ms), 0ms);
  EXPECT_EQ(remaining_splash_time(launch, launch + 1h), 0ms);
  // A current time before launch counts as no time elapsed, so the wait is capped at 3200 ms and
  // does not grow to 4200 ms.
  EXPECT_EQ(remaining_splash_time(launch, launch - 1s), 3200ms);
}

} // namespace
} // namespace zv::core
