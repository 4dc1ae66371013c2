#pragma once

// An app delegate for tests that wire a platform layer by hand: each hook is a
// replaceable function, and a hook left empty does nothing (the local scheme
// then answers 500 and bridge calls are refused).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"

namespace zv::test {

struct HookDelegate final : platform::AppDelegate {
  std::vector<std::string> scripts;
  std::function<void(const platform::WindowPtr&)> on_window_created;
  std::function<Status()> on_setup;
  std::function<void(const std::string&, platform::PageLoadEvent, const std::string&)> on_page_load;
  std::function<platform::SchemeResponse(const platform::SchemeRequest&)> on_scheme_request;
  std::function<platform::DocumentToken(const std::string&)> on_document_committed;
  std::function<void(const platform::BridgeCall&, platform::BridgeReply)> on_bridge_call;

  std::vector<std::string> page_scripts() override { return scripts; }
  void window_created(const platform::WindowPtr& window) override {
    if (on_window_created)
      on_window_created(window);
  }
  Status setup() override { return on_setup ? on_setup() : Status{}; }
  void page_load(const std::string& label, platform::PageLoadEvent event,
                 const std::string& url) override {
    if (on_page_load)
      on_page_load(label, event, url);
  }
  platform::SchemeResponse local_scheme_request(const platform::SchemeRequest& request) override {
    if (on_scheme_request)
      return on_scheme_request(request);
    return {500, {{"Content-Type", "text/plain"}}, "no handler"};
  }
  platform::DocumentToken document_committed(const std::string& label) override {
    return on_document_committed ? on_document_committed(label) : platform::DocumentToken{};
  }
  void bridge_call(const platform::BridgeCall& call, platform::BridgeReply reply) override {
    if (on_bridge_call)
      on_bridge_call(call, std::move(reply));
    else
      reply(false, "invalid bridge message");
  }
  void exiting() override {}
  void restart() override {}
};

// Runs the loop with `shell`; a run still going after `limit` is ended with
// exit code 1, so a test that never sees its event fails instead of hanging.
inline platform::RunOutcome run_with_deadline(const platform::AppPtr& app,
                                              platform::AppDelegate& shell,
                                              std::chrono::seconds limit) {
  std::thread([weak = std::weak_ptr<platform::App>(app), limit] {
    std::this_thread::sleep_for(limit);
    if (auto a = weak.lock())
      a->exit(1);
  }).detach();
  return app->run(shell);
}

} // namespace zv::test
