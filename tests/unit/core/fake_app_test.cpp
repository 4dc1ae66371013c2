// The fake platform layer is what most behaviour is tested against; these cases pin
// the parts other suites rely on.

#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zv::test {
namespace {

TEST(FakeApp, RecordsRequestsInOrderAndFailsOnDemand) {
  auto app = FakeApp::create();
  auto main = app->add_window("main");
  auto splash = app->add_window("splashscreen");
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
  EXPECT_EQ(app->run_posted(), 2u);
  EXPECT_EQ(ran, 2);
  app->set_loop_gone(true);
  EXPECT_FALSE(app->post([&ran] { ++ran; }));

  std::atomic<int> spawned{0};
  app->set_spawn_mode(FakeApp::SpawnMode::Thread);
  for (int i = 0; i < 4; ++i)
    app->spawn([&spawned] { ++spawned; });
  app->join_spawned();
  EXPECT_EQ(spawned, 4);
}

} // namespace
} // namespace zv::test
