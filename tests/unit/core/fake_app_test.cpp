// The fake platform layer is what most behaviour is tested against; these cases pin
// the parts other suites rely on.

#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace zv::test {
namespace {

TEST(FakeApp, RecordsRequestsInOrderAndFailsOnDemand) {
  auto app = FakeApp::create();
  auto main = app->add_window("main");
  auto splash = app->add_window("splashscreen");
  // A label with a verb fails that request on one window only, and the second argument becomes the
  // error's message. The bare verb on the next line fails for both windows.
  app->log().fail("main:navigate", "refused");
  app->log().fail("snapshot");

  EXPECT_TRUE(splash->eval("x()"));
  const Status navigated = main->navigate("https://a.test/");
  ASSERT_FALSE(navigated);
  EXPECT_EQ(navigated.error().message, "refused");
  EXPECT_TRUE(main->show());
  EXPECT_FALSE(main->snapshot());
  EXPECT_FALSE(splash->snapshot());
  EXPECT_TRUE(main->set_inner_size({10, 20}));

  // The refused navigation is listed because a request is logged whether or not it succeeds, while
  // the snapshots leave no entry.
  const std::vector<std::string> expected = {"splashscreen:eval x()",
                                             "main:navigate https://a.test/", "main:show",
                                             "main:set_inner_size 10x20"};
  EXPECT_EQ(app->requests(), expected);
  EXPECT_EQ(main->state().url, "") << "a failed request changes nothing";
  EXPECT_EQ(main->state().inner_size, (platform::PhysicalSize{10, 20}));
}

TEST(FakeApp, CloseRemovesTheWindowAndReportsDestroyed) {
  auto app = FakeApp::create();
  auto splash = app->add_window("splashscreen");
  std::vector<platform::WindowEvent::Kind> events;
  // The handler has to be in place before close(), which reports the destruction while it runs.
  splash->on_event([&events](const platform::WindowEvent& e) { events.push_back(e.kind); });
  EXPECT_TRUE(splash->close());
  EXPECT_EQ(app->get_window("splashscreen"), nullptr);
  EXPECT_EQ(events, std::vector{platform::WindowEvent::Kind::Destroyed});
}

TEST(FakeApp, PostedWorkWaitsForTheLoopAndSpawnedWorkRunsAsTheTestChooses) {
  auto app = FakeApp::create();
  int ran = 0;
  // Posted work waits for the loop, as it does in the real one, also when it
  // is posted from the loop itself.
  EXPECT_TRUE(app->post([&ran, &app] {
    ++ran;
    app->post([&ran] { ++ran; });
  }));
  EXPECT_EQ(ran, 0);
  // The count includes the work posted from inside the first function, so one call drains the
  // queue until nothing is left.
  EXPECT_EQ(app->run_posted(), 2u);
  EXPECT_EQ(ran, 2);
  app->set_loop_gone(true);
  // Once the loop is gone, post() tells the caller through its result that the work was not
  // accepted.
  EXPECT_FALSE(app->post([&ran] { ++ran; }));

  // The four functions run on threads of their own, so the counter is atomic, and it is read only
  // after join_spawned() has waited for them.
  std::atomic<int> spawned{0};
  app->set_spawn_mode(FakeApp::SpawnMode::Thread);
  for (int i = 0; i < 4; ++i)
    app->spawn([&spawned] { ++spawned; });
  app->join_spawned();
  EXPECT_EQ(spawned, 4);
}

TEST(FakeApp, TimersRunInTheirOrderWhenTheClockReachesThem) {
  using namespace std::chrono_literals;
  auto app = FakeApp::create();
  std::vector<std::string> ran;
  // Reads the clock when a timer runs, so each entry shows that time stood at the timer's own
  // deadline and not at the end of the advance.
  const auto at = [&] { return std::to_string(app->clock()->elapsed() / 1ms) + "ms"; };
  app->post_after(300ms, [&] { ran.push_back("b " + at()); });
  app->post_after(100ms, [&] {
    ran.push_back("a " + at());
    // A timer set by a timer counts from the moment it was set.
    app->post_after(100ms, [&] { ran.push_back("a2 " + at()); });
    app->post([&] { ran.push_back("posted " + at()); });
  });
  // Due at the same moment as b but set later, so it must run after it.
  app->post_after(300ms, [&] { ran.push_back("c " + at()); });

  EXPECT_EQ(app->advance(99ms), 0u);
  EXPECT_TRUE(ran.empty());
  // Time goes from 99 ms to 250 ms, which passes a at 100 ms and a2 at 200 ms. The posted function
  // runs between them but is not counted as a timer.
  EXPECT_EQ(app->advance(151ms), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a 100ms", "posted 100ms", "a2 200ms"}));
  EXPECT_EQ(app->clock()->elapsed(), 250ms);
  EXPECT_EQ(app->run_timers(), 2u);
  EXPECT_EQ(
      ran, (std::vector<std::string>{"a 100ms", "posted 100ms", "a2 200ms", "b 300ms", "c 300ms"}));
  EXPECT_EQ(app->timers_pending(), 0u);
}

} // namespace
} // namespace zv::test
