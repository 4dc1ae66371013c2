// The offline page in a real WebKit view: its countdown, the retry target it
// reads from its query, and the replacing navigation that leaves no history.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.h"
#include "webkit/loopback_server.h"
#include "webkit/page_log.h"
#include "webkit/page_view.h"

namespace zv::webkit_test {
namespace {

using namespace std::chrono_literals;

const std::string COUNT_TEXT = "document.getElementById('count').textContent";

std::string fallback_address() {
  return std::string("https://") + build::PRODUCT_DOMAIN + "/app";
}

bool is_local(const std::string& uri) {
  return uri.rfind(local_origin(), 0) == 0;
}

std::unique_ptr<PageView> offline_view() {
  ViewOptions options;
  options.width = 1280;
  options.height = 840;
  options.user_scripts.push_back(DOM_RECORDER_SCRIPT);
  auto view = std::make_unique<PageView>(std::move(options));
  // Nothing outside the local scheme is really visited: the navigation is
  // recorded and cancelled.
  view->block_navigations([](const std::string& uri) { return !is_local(uri); });
  return view;
}

struct TargetCase {
  std::string query;
  std::string expected;
};

TEST(OfflinePage, RetryGoesAtOnceToTheTargetReadFromTheQuery) {
  const std::vector<TargetCase> cases{
      {"", fallback_address()},
      {"?to=", fallback_address()},
      {"?from=boot", fallback_address()},
      // The shell writes its origin into the query without escaping.
      {"?to=https://app.zarvio.test/", "https://app.zarvio.test/"},
      {"?to=https%3A%2F%2Fapp.zarvio.test%2Fboard%3Fa%3D1%26b%3D2",
       "https://app.zarvio.test/board?a=1&b=2"},
      {"?to=https://app.zarvio.test/a+b", "https://app.zarvio.test/a%20b"},
      // Only web addresses are followed; a script URL would run with the
      // local page's rights.
      {"?to=javascript:alert(1)", fallback_address()},
      {"?to=/app", fallback_address()},
  };
  // One view serves every case: each load starts a fresh document.
  auto view = offline_view();
  for (const auto& c : cases) {
    SCOPED_TRACE("query \"" + c.query + "\"");
    ASSERT_TRUE(view->load(local_origin() + "/offline.html" + c.query));
    EXPECT_EQ(view->eval(COUNT_TEXT), "RETRYING IN 15s");
    const std::size_t before = view->navigations().size();
    view->eval("document.getElementById('retry').click()");
    ASSERT_TRUE(view->spin_until([&] { return view->navigations().size() > before; }, 3s));
    EXPECT_EQ(view->navigations().back(), c.expected);
  }
}

TEST(OfflinePage, CountsDownFromFifteenThenRetriesByItself) {
  const std::string target = "https://app.zarvio.test/";
  auto view = offline_view();
  ASSERT_TRUE(view->load(local_origin() + "/offline.html?to=" + target));
  const auto loaded = std::chrono::steady_clock::now();
  const std::size_t before = view->navigations().size();

  ASSERT_TRUE(view->spin_until([&] { return view->navigations().size() > before; }, 25s))
      << "the page never retried; countdown shows " << view->eval(COUNT_TEXT);
  EXPECT_EQ(view->navigations().back(), target);
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
      view->navigation_time(view->navigations().size() - 1) - loaded);
  EXPECT_GE(after.count(), 14500);
  EXPECT_LE(after.count(), 17500);

  // The navigation was cancelled, so the page and its log are still there.
  std::vector<std::string> texts;
  std::vector<int> times;
  for (const auto& e : read_log(*view)) {
    if (texts.empty() || texts.back() != e.count) {
      texts.push_back(e.count);
      times.push_back(e.t);
    }
  }
  std::vector<std::string> expected{""};
  for (int s = 15; s >= 0; --s)
    expected.push_back("RETRYING IN " + std::to_string(s) + "s");
  ASSERT_EQ(texts, expected);
  for (int s = 15; s >= 0; --s) {
    const int t = times[static_cast<std::size_t>(16 - s)];
    EXPECT_GE(t, (15 - s) * 1000 - 40) << s << "s";
    EXPECT_LE(t, (15 - s) * 1000 + 500) << s << "s";
  }
  // The retry failed (it was cancelled), so the next countdown has begun and
  // nothing is retried again before it ends.
  ASSERT_TRUE(view->wait_for(COUNT_TEXT + " === 'RETRYING IN 14s'", 2s)) << view->eval(COUNT_TEXT);
  EXPECT_EQ(view->navigations().size(), before + 1);
}

// Replaces the page's timer with one the test advances, so that several 15 s
// countdowns take no real time. Timers run in the order they are due.
constexpr const char* FAKE_TIMER_SCRIPT = R"JS((function () {
  var queue = [], now = 0, next = 1;
  window.setTimeout = function (fn, ms) {
    queue.push({ at: now + (ms || 0), id: next, fn: fn });
    return next++;
  };
  window.__zvAdvance = function (ms) {
    var end = now + ms;
    for (var guard = 0; guard < 10000; ++guard) {
      queue.sort(function (a, b) { return a.at - b.at || a.id - b.id; });
      if (!queue.length || queue[0].at > end) break;
      var t = queue.shift();
      now = t.at;
      t.fn();
    }
    now = end;
    return document.getElementById('count').textContent;
  };
})();)JS";

TEST(OfflinePage, AFailedRetryStartsANewCountdownAndRetriesEveryFifteenSeconds) {
  const std::string target = "https://app.zarvio.test/";
  ViewOptions options;
  options.user_scripts.push_back(FAKE_TIMER_SCRIPT);
  PageView view(std::move(options));
  view.block_navigations([](const std::string& uri) { return !is_local(uri); });
  ASSERT_TRUE(view.load(local_origin() + "/offline.html?to=" + target));
  EXPECT_EQ(view.eval(COUNT_TEXT), "RETRYING IN 15s");

  const std::size_t before = view.navigations().size();
  // Waits a little for a navigation the page may have started; every retry
  // is cancelled, so each one is a failed retry that leaves the page.
  auto retries = [&] {
    view.spin_for(150ms);
    return view.navigations().size() - before;
  };
  EXPECT_EQ(view.eval("__zvAdvance(14999)"), "RETRYING IN 1s");
  EXPECT_EQ(retries(), 0u);
  EXPECT_EQ(view.eval("__zvAdvance(1)"), "RETRYING IN 0s");
  ASSERT_EQ(retries(), 1u);
  for (std::size_t cycle = 2; cycle <= 4; ++cycle) {
    SCOPED_TRACE("retry " + std::to_string(cycle));
    EXPECT_EQ(view.eval("__zvAdvance(1000)"), "RETRYING IN 14s");
    EXPECT_EQ(view.eval("__zvAdvance(13999)"), "RETRYING IN 1s");
    EXPECT_EQ(retries(), cycle - 1) << "retried before the countdown ended";
    EXPECT_EQ(view.eval("__zvAdvance(1)"), "RETRYING IN 0s");
    ASSERT_EQ(retries(), cycle);
    EXPECT_EQ(view.navigations().back(), target);
  }

  // The button retries at once and leaves the running countdown as it was.
  EXPECT_EQ(view.eval("__zvAdvance(5000)"), "RETRYING IN 10s");
  view.eval("document.getElementById('retry').click()");
  EXPECT_EQ(retries(), 5u);
  EXPECT_EQ(view.eval("__zvAdvance(10000)"), "RETRYING IN 0s");
  EXPECT_EQ(retries(), 6u);
}

TEST(OfflinePage, RetryReplacesThePageSoBackSkipsIt) {
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  const std::string target = server.origin() + "/app";

  ViewOptions options;
  PageView view(options);
  // The first entry of the history is a page of the test's own.
  view.set_responder(
      [](const platform::SchemeRequest& r) -> std::optional<platform::SchemeResponse> {
        if (r.url.find("/start") == std::string::npos)
          return std::nullopt;
        return platform::SchemeResponse{200,
                                        {{"Content-Type", "text/html"}},
                                        "<!DOCTYPE html><title>start</title><p>start</p>"};
      });
  const std::string start = local_origin() + "/start";
  const std::string offline = local_origin() + "/offline.html?to=" + target;
  ASSERT_TRUE(view.load(start));
  ASSERT_TRUE(view.load(offline));
  ASSERT_EQ(view.eval("history.length"), 2);

  const int loads = view.finished_loads();
  view.eval("document.getElementById('retry').click()");
  ASSERT_TRUE(view.spin_until([&] { return view.finished_loads() > loads; }, 10s));
  EXPECT_EQ(view.uri(), target);
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(view.eval("history.length"), 2) << "the offline page left a history entry";

  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view.view());
  EXPECT_EQ(webkit_back_forward_list_get_length(list), 2u);
  ASSERT_TRUE(webkit_web_view_can_go_back(view.view()));
  const int before_back = view.finished_loads();
  webkit_web_view_go_back(view.view());
  ASSERT_TRUE(view.spin_until([&] { return view.finished_loads() > before_back; }, 10s));
  EXPECT_EQ(view.uri(), start);
}

} // namespace
} // namespace zv::webkit_test
