// The splash page's boot stages in the shell's own assembly: the main window
// starts loading beside the splash page, so its first stage can come before
// the splash page has defined the function that shows it. The stage is kept
// and shown once the page can take it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "webkit/loopback_server.h"
#include "webkit/shell_harness.h"

namespace zv::webkit_test {
namespace {

using namespace std::chrono_literals;

TEST(BootStages, AStageThatComesBeforeAStalledSplashPageIsShownOnceItHasLoaded) {
  // A style sheet that takes two seconds holds the splash page's scripts
  // back, as a busy machine would.
  LoopbackServer slow([](const std::string& path) {
    if (path == "/slow.css") {
      std::this_thread::sleep_for(2s);
      return HttpReply{.type = "text/css", .body = "body{}"};
    }
    return HttpReply{.body = "<!doctype html><title>app</title>"};
  });
  ASSERT_TRUE(slow.ok());
  const std::string hosted = slow.localhost_origin() + "/";
  ShellHarness harness(hosted);
  ASSERT_TRUE(harness.ok()) << harness.error();
  // The app's load finishing reveals nothing, so the splash page stays.
  harness.hold_app_loads = true;
  harness.local_filter = [&](const platform::SchemeRequest& request,
                             platform::SchemeResponse& response) {
    if (request.url.find("/splash.html") == std::string::npos)
      return;
    // Without the page's policy the stall and a recorder of the stages the
    // page is given can be added: the recorder stands in for the page's
    // stage function once the page's own script has run.
    std::erase_if(response.headers,
                  [](const auto& h) { return h.first == "Content-Security-Policy"; });
    auto& body = response.body;
    const auto head = body.find("<head>");
    const auto end = body.rfind("</body>");
    ASSERT_NE(head, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    body.insert(end, "<script>window.stages = []; const shown = window.bootStage;"
                     " window.bootStage = t => { stages.push(t); shown(t); };</script>");
    body.insert(head + 6, "<link rel=stylesheet href='" + slow.origin() + "/slow.css'>");
  };

  auto ran = harness.run([&](ShellHarness& h) {
    ASSERT_TRUE(h.spin_until([&] { return slow.count("/slow.css") > 0; }, 20s));
    // The main window's load has started while the splash page waits.
    ASSERT_TRUE(h.spin_until(
        [&] {
          for (const auto& load : h.loads())
            if (load.starts_with("main started"))
              return true;
          return false;
        },
        20s))
        << h.journal();
    EXPECT_EQ(h.finished_loads("splashscreen", h.window("splashscreen")->first_url()), 0)
        << "the splash page did not stall";
    ASSERT_TRUE(h.spin_until(
        [&] { return h.finished_loads("splashscreen", h.window("splashscreen")->first_url()) > 0; },
        20s))
        << h.journal();
    EXPECT_TRUE(h.spin_until([&] { return h.eval("splashscreen", "window.stages") != "[]"; }, 5s));
    EXPECT_EQ(h.eval("splashscreen", "window.stages"), "[\"REACHING THE EDGE\"]") << h.journal();
  });
  EXPECT_EQ(ran.failure, platform::RunFailure::None) << ran.message;
  EXPECT_EQ(ran.exit_code, 0) << "the run did not end by itself";
  harness.end_process();
}

} // namespace
} // namespace zv::webkit_test
