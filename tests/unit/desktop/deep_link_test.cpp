#include <gtest/gtest.h>

#include "desktop/deep_link.h"

namespace zv::desktop {
namespace {

url::Url parsed(const std::string& text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return *u;
}

TEST(DeepLink, EventIsEmittedBeforeTheCurrentLinksChange) {
  EventBus events;
  DeepLinkComponent component;
  EXPECT_EQ(component.get_current_json(), "null");

  std::vector<std::string> seen_during_event, emitted;
  events.listen(DEEP_LINK_EVENT, [&](const std::string& payload) {
    seen_during_event.push_back(payload + " | " + component.get_current_json());
  });
  events.listen_all([&emitted](const std::string& event, const std::string& payload) {
    emitted.push_back(event + " " + payload);
  });

  component.handle_open_urls(events, {parsed("duvidozad://a/1"), parsed("duvidozad://b/2")});
  component.handle_open_urls(events, {parsed("duvidozad://c/3")});

  EXPECT_EQ(emitted, (std::vector<std::string>{
                         R"(deep-link://new-url ["duvidozad://a/1","duvidozad://b/2"])",
                         R"(deep-link://new-url ["duvidozad://c/3"])"}));
  // A listener asking for the current links still sees the previous event's.
  EXPECT_EQ(
      seen_during_event,
      (std::vector<std::string>{R"(["duvidozad://a/1","duvidozad://b/2"] | null)",
                                R"(["duvidozad://c/3"] | ["duvidozad://a/1","duvidozad://b/2"])"}));
  // No accumulation: the second event replaced the first.
  EXPECT_EQ(component.get_current_json(), R"(["duvidozad://c/3"])");
}

TEST(DeepLink, ListenerRoutesAllOrNothing) {
  struct Case {
    const char* payload;
    std::vector<std::string> routed;
  };
  const std::vector<Case> cases = {
      {R"(["duvidozad://a/1","duvidozad://a/1","https://other.test/x"])",
       {"duvidozad://a/1", "duvidozad://a/1", "https://other.test/x"}},
      {R"([])", {}},
      {R"(["duvidozad://a/1","not a url"])", {}},
      {R"(["duvidozad://a/1",5])", {}},
      {R"(["/relative/path"])", {}},
      {R"("duvidozad://a/1")", {}},
      {R"({"url":"duvidozad://a/1"})", {}},
      {R"(["duvidozad://a/1")", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> routed;
    route_deep_link_payload(c.payload, [&](const url::Url& u) { routed.push_back(u.href()); });
    EXPECT_EQ(routed, c.routed) << c.payload;
  }
}

TEST(DeepLink, FirstLaunchArgumentsFollowTheHandOffRule) {
  // The same exact lower-case prefix decides for a first launch as for a
  // second one: a scheme in other letters, a link without "//" or one with a
  // leading space is not the shell's.
  const std::vector<std::string> args = {"duvidozad://argv0", "--flag",
                                         "duvidozad://a/1",   "https://x.test/",
                                         "DuvIdozad://b/2",   "DUVIDOZAD://c",
                                         "duvidozad:d",       " duvidozad://e",
                                         "/home/u/file",      "duvidozad://chat/7?from=cold",
                                         "duvidozadx://f",    "duvidozad://[bad"};
  const std::vector<std::string_view> schemes = {"duvidozad"};
  std::vector<std::string> hrefs;
  for (const auto& u : scheme_urls_in_args(args, schemes)) {
    hrefs.push_back(u.href());
  }
  EXPECT_EQ(hrefs, (std::vector<std::string>{"duvidozad://a/1", "duvidozad://chat/7?from=cold"}));

  // A hand-off routes exactly the same arguments (its argument 0 aside).
  std::vector<std::string> handed;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (is_shell_link_argument(args[i]) && url::parse(args[i]))
      handed.push_back(args[i]);
  }
  EXPECT_EQ(handed, hrefs);
}

} // namespace
} // namespace zv::desktop
