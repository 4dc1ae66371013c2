/*
 * Sends core commands to the bridge as a page would, then checks the JSON answer, the state of the
 * fake windows or the requests in the fake app's log. Tests set window state directly and read it
 * back by command. Event tests follow a payload from emit to the script logged for the listening
 * window, since that script is what a page would run. The last two tests use the resource table
 * and the shell configuration without the fixture.
 */
#include <string>

#include "bridge_fixture.h"

namespace zv::bridge::testing {
namespace {

using CoreCommandsTest = BridgeTest;

TEST_F(CoreCommandsTest, AppQueries) {
  EXPECT_EQ(result("core.app::version"), "0.5.0");
  EXPECT_EQ(result("core.app::name"), "The Zarvio");
  EXPECT_EQ(result("core.app::identifier"), "com.duvidozad.zarvio");
  EXPECT_EQ(result("core.app::runtime_version"), "0.5.0-shell");
  // The fixture leaves the bundle type empty, and an empty optional must reach the page as JSON
  // null, not as an error or a missing reply.
  EXPECT_EQ(result("core.app::bundle_type"), nullptr);
  EXPECT_EQ(result("core.app::supports_multiple_windows"), true);
}

TEST_F(CoreCommandsTest, WindowQueriesAnswerForTheCallingOrNamedWindow) {
  main->update_state([](test::FakeWindowState& s) {
    s.title = "The Zarvio";
    s.inner_size = {1280, 800};
    // The negative x checks that positions keep their sign on the way to JSON.
    s.outer_position = {-5, 40};
    s.scale_factor = 2.0;
    s.maximized = true;
  });
  splash->update_state([](test::FakeWindowState& s) { s.title = "Splash"; });

  EXPECT_EQ(result("core.window::title"), "The Zarvio");
  // Calls are sent from main, so without a label the answer is about main; the label picks another
  // window.
  EXPECT_EQ(result("core.window::title", {{"label", "splashscreen"}}), "Splash");
  EXPECT_EQ(result("core.window::inner_size"), (Json{{"width", 1280}, {"height", 800}}));
  EXPECT_EQ(result("core.window::outer_position"), (Json{{"x", -5}, {"y", 40}}));
  EXPECT_EQ(result("core.window::scale_factor"), 2.0);
  EXPECT_EQ(result("core.window::is_maximized"), true);
  EXPECT_EQ(result("core.window::get_all_windows"), (Json{"main", "splashscreen"}));

  const auto missing = send("core.window::title", {{"label", "nowhere"}});
  EXPECT_FALSE(missing.ok);

  // The scoped name makes only main's state query fail. The title command must then pass the
  // platform's message on to the page unchanged.
  app->log().fail("main:snapshot", "window gone");
  const auto failed = send("core.window::title");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "window gone");
}

TEST_F(CoreCommandsTest, ThemeAnswersTheStyleThePagesAreShownIn) {
  EXPECT_EQ(result("core.window::theme"), "light");
  app->set_theme(platform::Theme::Dark);
  EXPECT_EQ(result("core.window::theme"), "dark");
  // The theme is set once on the app, so both windows report it, yet an unknown label is still an
  // error.
  EXPECT_EQ(result("core.window::theme", {{"label", "splashscreen"}}), "dark");
  EXPECT_FALSE(send("core.window::theme", {{"label", "nowhere"}}).ok);
}

TEST_F(CoreCommandsTest, MonitorQueries) {
  // The two screens touch: the left one covers x 0 to 1919 and the right one starts at 1920.
  const platform::Monitor left{"DP-1", {0, 0}, {1920, 1080}, 1.0};
  const platform::Monitor right{"DP-2", {1920, 0}, {2560, 1440}, 2.0};
  app->set_monitors({left, right});
  app->set_primary_monitor(right);
  main->update_state([](test::FakeWindowState& s) {
    // The window spans x 2000 to 2799, wholly on the right screen, which is why the current
    // monitor is DP-2.
    s.outer_position = {2000, 100};
    s.outer_size = {800, 600};
  });

  EXPECT_EQ(result("core.window::available_monitors").size(), 2u);
  EXPECT_EQ(result("core.window::primary_monitor")["name"], "DP-2");
  EXPECT_EQ(result("core.window::current_monitor")["name"], "DP-2");
  EXPECT_EQ(result("core.window::monitor_from_point", {{"x", 10}, {"y", 10}})["name"], "DP-1");
  // A screen includes its left edge but not the one past its width, so x 1920 belongs to DP-2
  // alone. The point at x -1 lies on neither screen and gives null.
  EXPECT_EQ(result("core.window::monitor_from_point", {{"x", 1920}, {"y", 0}})["name"], "DP-2");
  EXPECT_EQ(result("core.window::monitor_from_point", {{"x", -1}, {"y", 0}}), nullptr);
  EXPECT_EQ(result("core.window::primary_monitor")["scale_factor"], 2.0);
}

TEST_F(CoreCommandsTest, ToggleMaximizeTogglesOnlyResizableWindows) {
  // The command answers null whatever the new state is, so the effect has to be read from the
  // window.
  EXPECT_EQ(result("core.window::internal_toggle_maximize"), nullptr);
  EXPECT_TRUE(main->state().maximized);
  EXPECT_EQ(result("core.window::internal_toggle_maximize"), nullptr);
  EXPECT_FALSE(main->state().maximized);
  EXPECT_EQ(app->requests(),
            (std::vector<std::string>{"main:toggle_maximize", "main:toggle_maximize"}));

  // A page cannot toggle another window, not even one it may query.
  splash->update_state([](test::FakeWindowState& s) { s.resizable = true; });
  // The splash window was made resizable first, so this refusal can only come from naming another
  // window, not from the resizable rule.
  EXPECT_FALSE(send("core.window::internal_toggle_maximize", {{"label", "splashscreen"}}).ok);
  EXPECT_FALSE(send("core.webview::internal_toggle_devtools", {{"label", "splashscreen"}}).ok);
  EXPECT_FALSE(splash->state().maximized);
  EXPECT_FALSE(splash->state().devtools_open);

  main->update_state([](test::FakeWindowState& s) { s.resizable = false; });
  EXPECT_EQ(result("core.window::internal_toggle_maximize"), nullptr);
  EXPECT_FALSE(main->state().maximized);
  // Still the two toggles from the start: neither the refused calls nor the one on a fixed-size
  // window reached the platform. That last call still succeeds with null.
  EXPECT_EQ(app->requests().size(), 2u);
}

TEST_F(CoreCommandsTest, WebviewQueries) {
  main->update_state([](test::FakeWindowState& s) { s.inner_size = {1024, 700}; });
  EXPECT_EQ(result("core.webview::webview_size"), (Json{{"width", 1024}, {"height", 700}}));
  // One web view for each of the two windows the fixture adds.
  EXPECT_EQ(result("core.webview::get_all_webviews").size(), 2u);
  EXPECT_EQ(result("core.webview::internal_toggle_devtools"), nullptr);
  EXPECT_TRUE(main->state().devtools_open);
}

TEST_F(CoreCommandsTest, PageListenersGetEmittedEventsInTheirOwnWindowOnly) {
  // In-process listeners hear the event as well, before the pages.
  std::vector<std::string> emitted;
  events.listen("zarvio:note", [&emitted, this](const std::string& payload) {
    emitted.push_back("zarvio:note " + payload);
    EXPECT_TRUE(app->log().entries().empty()) << "a page heard it first";
  });

  // The handler number is chosen by the page and the id by the bridge. A delivery carries both,
  // and unlisten takes the id.
  const auto id = result("core.event::listen", {{"event", "zarvio:note"}, {"handler", 7}});
  ASSERT_TRUE(id.is_number_unsigned());
  EXPECT_EQ(result("core.event::emit", {{"event", "zarvio:note"}, {"payload", {{"n", 1}}}}),
            nullptr);

  const auto main_log = app->log().entries_for("main");
  ASSERT_EQ(main_log.size(), 1u);
  EXPECT_TRUE(main_log[0].starts_with("main:eval window.__zvBridge.deliver(")) << main_log[0];
  const auto script = main_log[0].substr(std::string("main:eval ").size());
  // Cuts from the first opening parenthesis to the last closing one, so parentheses inside the
  // payload do not end the message early.
  const auto message =
      Json::parse(script.substr(script.find('(') + 1, script.rfind(')') - script.find('(') - 1));
  EXPECT_EQ(message["event"], "zarvio:note");
  EXPECT_EQ(message["handler"], 7);
  EXPECT_EQ(message["id"], id);
  // The payload travels as a string of JSON text inside the JSON message, so it needs a second
  // parse.
  EXPECT_EQ(Json::parse(message["payload"].get<std::string>()), (Json{{"n", 1}}));
  EXPECT_TRUE(app->log().entries_for("splashscreen").empty());
  EXPECT_EQ(emitted, std::vector<std::string>{"zarvio:note {\"n\":1}"});

  // emit_to reaches the named web view only, and unlisten ends delivery.
  app->log().clear();
  // The target may be a bare label, as here, or an object with a label, as below. The splash
  // window has no listener, so the call succeeds and nothing is sent.
  EXPECT_EQ(result("core.event::emit_to", {{"target", "splashscreen"}, {"event", "zarvio:note"}}),
            nullptr);
  EXPECT_TRUE(app->log().entries().empty());
  EXPECT_EQ(
      result("core.event::emit_to", {{"target", {{"label", "main"}}}, {"event", "zarvio:note"}}),
      nullptr);
  EXPECT_EQ(app->log().entries_for("main").size(), 1u);

  app->log().clear();
  EXPECT_EQ(result("core.event::unlisten", {{"event", "zarvio:note"}, {"id", id}}), nullptr);
  // An id works once; removing the same listener again is an error.
  EXPECT_FALSE(send("core.event::unlisten", {{"event", "zarvio:note"}, {"id", id}}).ok);
  EXPECT_EQ(result("core.event::emit", {{"event", "zarvio:note"}}), nullptr);
  EXPECT_TRUE(app->log().entries().empty());
}

TEST_F(CoreCommandsTest, EventNamesThatCouldBreakTheDeliveryScriptAreRefused) {
  for (const char* event : {"", "a b", "x');alert(1);//", "ev\"ent", "line\nbreak"}) {
    EXPECT_FALSE(send("core.event::listen", {{"event", event}, {"handler", 1}}).ok) << event;
    EXPECT_FALSE(send("core.event::emit", {{"event", event}}).ok) << event;
  }
  // A refused listen must not leave a listener behind.
  EXPECT_EQ(bridge.page_events().listener_count(), 0u);
}

TEST_F(CoreCommandsTest, DeliveryScriptKeepsHostilePayloadsInsideTheLiteral) {
  bridge.page_events().listen("main", "deep-link://new-url", 3);
  const std::string hostile = R"(["</script><script>alert(1)</script>", "\u2028", "');x('"])";
  bridge.page_events().deliver("deep-link://new-url", hostile);
  const auto log = app->log().entries_for("main");
  ASSERT_EQ(log.size(), 1u);
  // Read as unsigned, because with a signed char bytes from 0x80 up would be negative and pass the
  // check.
  for (const unsigned char c : log[0])
    EXPECT_LT(c, 0x80) << "non-ASCII in delivery script";
  // The whole script is one call whose single argument is the JSON message,
  // and the payload comes back out of it unchanged.
  const std::string prefix = "main:eval window.__zvBridge.deliver(";
  ASSERT_TRUE(log[0].starts_with(prefix) && log[0].ends_with(");")) << log[0];
  // The 2 takes off the closing parenthesis and semicolon, leaving just the JSON message.
  const auto message = Json::parse(log[0].substr(prefix.size(), log[0].size() - prefix.size() - 2));
  EXPECT_EQ(message["payload"], hostile);
  // Payloads that are not JSON are never delivered.
  bridge.page_events().deliver("deep-link://new-url", "alert(1)");
  EXPECT_EQ(app->log().entries_for("main").size(), 1u);
}

TEST_F(CoreCommandsTest, ImagesLiveInTheCallersResourceTable) {
  // Pixels take four bytes each, so a 2 by 1 image needs exactly 8.
  const auto created =
      result("core.image::new", {{"width", 2}, {"height", 1}, {"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}});
  const auto rid = created["rid"];
  EXPECT_EQ(result("core.image::size", {{"rid", rid}}), (Json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ(result("core.image::rgba", {{"rid", rid}}), (Json{1, 2, 3, 4, 5, 6, 7, 8}));

  // A 2 by 2 image would need 16 bytes and only 3 are given.
  EXPECT_FALSE(send("core.image::new", {{"width", 2}, {"height", 2}, {"rgba", {1, 2, 3}}}).ok);
  // These sides would need 40,000,000,000 bytes, more than 32 bits can count; the request must be
  // refused, not sized from a wrapped number.
  EXPECT_FALSE(
      send("core.image::new", {{"width", 100000}, {"height", 100000}, {"rgba", Json::array()}}).ok);
  // The fixture sets no image decoder, so the command answers that it is not supported.
  const auto undecodable = send("core.image::from_bytes", {{"bytes", {137, 80, 78, 71}}});
  EXPECT_EQ(undecodable.text, "Command core.image::from_bytes is not supported by this shell");

  EXPECT_EQ(result("core.resources::close", {{"rid", rid}}), nullptr);
  EXPECT_FALSE(send("core.image::size", {{"rid", rid}}).ok);
  EXPECT_FALSE(send("core.resources::close", {{"rid", rid}}).ok);
}

TEST_F(CoreCommandsTest, ImageDecoderSeamIsUsedWhenGiven) {
  // A second bridge over the same app and event bus, because the fixture has already registered
  // its commands without a decoder.
  Bridge decoding(*app, events, KEY, LOCAL_SCHEME);
  CoreCommandOptions options;
  options.app = test_app_info();
  // Accepts exactly four bytes, the size of one pixel, so a test can pick success or failure by
  // the length it sends.
  options.decode_image = [](std::span<const std::uint8_t> bytes) -> Result<Image> {
    if (bytes.size() != 4)
      return make_error("not an image");
    return Image(1, 1, {bytes.begin(), bytes.end()});
  };
  register_core_commands(decoding, std::move(options));
  std::optional<Reply> reply;
  const auto call = [&](const Json& args) {
    platform::BridgeCall c{
        "main", "main", OFFLINE_URL, DOC,
        Json{{"key", KEY}, {"doc", DOC}, {"cmd", "core.image::from_bytes"}, {"args", args}}.dump()};
    decoding.handle(c, [&](bool ok, const std::string& text) { reply = Reply{ok, text}; });
    return reply.value();
  };
  EXPECT_TRUE(call({{"bytes", {9, 8, 7, 6}}}).ok);
  // The decoder's own error text must reach the page.
  EXPECT_EQ(call({{"bytes", {9}}}).text, "not an image");
}

TEST_F(CoreCommandsTest, ANewPageStartsWithoutTheOldPagesListenersAndResources) {
  result("core.event::listen", {{"event", "zarvio:note"}, {"handler", 1}});
  const auto rid =
      result("core.image::new", {{"width", 1}, {"height", 1}, {"rgba", {0, 0, 0, 0}}})["rid"];
  // Splash gets one listener and one image as well, so the test can tell clearing main from
  // clearing everything.
  bridge.page_events().listen("splashscreen", "zarvio:note", 1);
  bridge.resources().add("splashscreen",
                         std::make_shared<Image>(1, 1, std::vector<std::uint8_t>(4)));

  bridge.page_changed("main");
  // One of each remains, and they are splash's: main's old image id no longer works and a delivery
  // sends main nothing.
  EXPECT_EQ(bridge.page_events().listener_count(), 1u);
  EXPECT_EQ(bridge.resources().size(), 1u);
  EXPECT_FALSE(send("core.image::size", {{"rid", rid}}).ok);
  bridge.page_events().deliver("zarvio:note", "null");
  EXPECT_TRUE(app->log().entries_for("main").empty());
}

TEST(ResourceTable, EntriesBelongToTheWebviewThatMadeThem) {
  ResourceTable table;
  const auto id = table.add("main", std::make_shared<Image>(1, 1, std::vector<std::uint8_t>(4)));
  EXPECT_NE(table.get<Image>("main", id), nullptr);
  EXPECT_EQ(table.get<Image>("other", id), nullptr);
  // A failed close by another owner must leave the entry alone; the next line proves it by closing
  // it as main.
  EXPECT_FALSE(table.close("other", id));
  EXPECT_TRUE(table.close("main", id));
  EXPECT_FALSE(table.close("main", id));
}

TEST(AppInfo, ComesFromTheShellConfiguration) {
  // Uses the real shell configuration, not the fixture's values. Here the runtime version is the
  // plain "0.5.0", without the suffix the fixture adds.
  const auto config = core::build_shell_config();
  ASSERT_TRUE(config.has_value()) << config.error().message;
  const auto info = app_info_from(*config);
  EXPECT_EQ(info.name, "The Zarvio");
  EXPECT_EQ(info.version, "0.5.0");
  EXPECT_EQ(info.runtime_version, "0.5.0");
  EXPECT_EQ(info.identifier, config->identity.identifier);
}

} // namespace
} // namespace zv::bridge::testing
