#pragma once

// A bridge over the fake platform layer with the core commands registered, and a way
// to send it calls the way a page in a given window would.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "bridge/bridge.h"
#include "bridge/core_commands.h"
#include "support/fake_app.h"

namespace zv::bridge::testing {

inline constexpr char KEY[] = "00112233445566778899aabbccddeeff";
// The token of the calling web view's current document.
inline constexpr char DOC[] = "ffeeddccbbaa99887766554433221100";
inline constexpr char LOCAL_SCHEME[] = "duvidozad-shell";
inline constexpr char OFFLINE_URL[] = "duvidozad-shell://localhost/offline.html";
inline constexpr char HOSTED_URL[] = "https://app.zarvio.test/";

struct Reply {
  bool ok = false;
  std::string text;
};

inline AppInfo test_app_info() {
  return AppInfo{"The Zarvio", "0.5.0", "com.duvidozad.zarvio", "0.5.0-shell", std::nullopt};
}

class BridgeTest : public ::testing::Test {
protected:
  BridgeTest() : app(test::FakeApp::create()), bridge(*app, events, KEY, LOCAL_SCHEME) {
    main = app->add_window("main");
    splash = app->add_window("splashscreen");
    CoreCommandOptions options;
    options.app = test_app_info();
    options.paths = PathEnvironment{[this](std::string_view name) -> std::optional<std::string> {
                                      const auto it = env.find(std::string(name));
                                      if (it == env.end())
                                        return std::nullopt;
                                      return it->second;
                                    },
                                    [this](const std::string& path) -> std::optional<std::string> {
                                      const auto it = files.find(path);
                                      if (it == files.end())
                                        return std::nullopt;
                                      return it->second;
                                    },
                                    [] { return std::string("/work/dir"); }};
    register_core_commands(bridge, std::move(options));
  }

  // Sends a raw body; nullopt when the bridge did not answer. Fails the test
  // when it answered more than once.
  std::optional<Reply> send_raw(const std::string& body, const std::string& window = "main",
                                bool local = true) {
    platform::BridgeCall call;
    call.window_label = window;
    call.webview_label = window;
    call.page_url = local ? OFFLINE_URL : HOSTED_URL;
    call.document_token = DOC;
    call.body = body;
    int replies = 0;
    Reply reply;
    bridge.handle(call, [&](bool ok, const std::string& text) {
      ++replies;
      reply = Reply{ok, text};
    });
    EXPECT_LE(replies, 1) << body;
    if (replies == 0)
      return std::nullopt;
    return reply;
  }

  // Sends a well-formed call with the launch's key.
  Reply send(const std::string& cmd, const Json& args = Json::object(),
             const std::string& window = "main", bool local = true) {
    const Json body = {{"key", KEY}, {"doc", DOC}, {"cmd", cmd}, {"args", args}};
    auto reply = send_raw(body.dump(), window, local);
    EXPECT_TRUE(reply.has_value()) << cmd;
    return reply.value_or(Reply{false, "<no reply>"});
  }

  // The JSON result of a call that must succeed.
  Json result(const std::string& cmd, const Json& args = Json::object()) {
    const auto reply = send(cmd, args);
    EXPECT_TRUE(reply.ok) << cmd << ": " << reply.text;
    return reply.ok ? Json::parse(reply.text) : Json();
  }

  std::shared_ptr<test::FakeApp> app;
  EventBus events;
  Bridge bridge;
  std::shared_ptr<test::FakeWindow> main;
  std::shared_ptr<test::FakeWindow> splash;
  std::map<std::string, std::string> env{{"HOME", "/home/zoe"}};
  std::map<std::string, std::string> files;
};

} // namespace zv::bridge::testing
