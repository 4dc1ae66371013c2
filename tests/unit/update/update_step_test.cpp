#include "update/update_step.h"

#include <atomic>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "core/config.h"

namespace zv::update {
namespace {

// Records the order of the operations the step calls.
struct Script {
  bool updater_ok = true;
  enum class Check { Error, None, Offer } check = Check::Offer;
  bool install_ok = true;
  bool revealed = false;
  std::vector<std::string> calls;

  UpdateStepSeams seams() {
    UpdateStepSeams s;
    s.make_updater = [this]() -> Result<Updater> {
      calls.push_back("make_updater");
      if (!updater_ok)
        return make_error("Updater does not have any endpoints set.");
      return Updater{};
    };
    s.find_update = [this](const Updater&) -> Result<std::optional<UpdateOffer>> {
      calls.push_back("find_update");
      if (check == Check::Error)
        return make_error("offline");
      if (check == Check::None)
        return std::optional<UpdateOffer>();
      UpdateOffer o;
      o.version = "0.6.0";
      return std::optional<UpdateOffer>(o);
    };
    s.splash_stage = [this](std::string_view script) {
      calls.push_back("stage " + std::string(script));
    };
    s.fetch_and_apply = [this](const UpdateOffer& o) -> Status {
      calls.push_back("install " + o.version);
      if (!install_ok)
        return make_error("The signature verification failed");
      return {};
    };
    s.is_revealed = [this] {
      calls.push_back("revealed?");
      return revealed;
    };
    s.relaunch = [this] { calls.push_back("relaunch"); };
    return s;
  }
};

TEST(UpdateStep, FollowsEachOutcome) {
  const std::string stage = "stage window.bootStage&&bootStage('UPDATING THE SHELL')";
  struct Case {
    const char* name;
    Script script;
    std::vector<std::string> calls;
  };
  Case cases[] = {
      {"updater cannot be built", {false}, {"make_updater"}},
      {"check fails", {true, Script::Check::Error}, {"make_updater", "find_update"}},
      {"no update", {true, Script::Check::None}, {"make_updater", "find_update"}},
      {"install fails",
       {true, Script::Check::Offer, false},
       {"make_updater", "find_update", stage, "install 0.6.0"}},
      {"installed before reveal",
       {true, Script::Check::Offer, true, false},
       {"make_updater", "find_update", stage, "install 0.6.0", "revealed?", "relaunch"}},
      {"installed after reveal",
       {true, Script::Check::Offer, true, true},
       {"make_updater", "find_update", stage, "install 0.6.0", "revealed?"}},
  };
  for (auto& c : cases) {
    update_step(c.script.seams());
    EXPECT_EQ(c.script.calls, c.calls) << c.name;
  }
}

// Answers every request with 204 (no update) and counts what it was sent.
class CountingHttp : public HttpClient {
public:
  explicit CountingHttp(std::shared_ptr<std::atomic<int>> count) : m_count(std::move(count)) {}
  Status get(const HttpRequest&, const HeadHandler& on_head, const BodyHandler&) override {
    ++*m_count;
    on_head(HttpResponse{204, "No Content", {}});
    return {};
  }

private:
  std::shared_ptr<std::atomic<int>> m_count;
};

TEST(UpdateStep, ABuildWithoutSelfUpdateSendsNoRequest) {
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    core::UpdaterSettings settings;
    settings.enabled = enabled;
    settings.endpoints = {"https://updates.zarvio.test/desktop/latest.json"};
    settings.pubkey = "KEY";
    auto requests = std::make_shared<std::atomic<int>>(0);
    int stages = 0;
    update_step(make_update_step_seams(
        settings, [requests] { return std::make_unique<CountingHttp>(requests); },
        [&](std::string_view) { ++stages; }, [] { return false; },
        [](const std::function<void()>&) { return false; }, [] { ADD_FAILURE(); }));
    EXPECT_EQ(requests->load(), enabled ? 1 : 0);
    EXPECT_EQ(stages, 0);
  }
  // The shell's own settings follow the build setting.
  auto config = core::build_shell_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->updater.enabled, build::SELF_UPDATE);
}

// A window shell whose loop either runs posted work or drops it unrun.
class LoopApp : public platform::App {
public:
  bool runs_work = true;
  bool accepts = true;

  platform::WindowPtr get_window(std::string_view) override { return nullptr; }
  std::vector<platform::WindowPtr> windows() override { return {}; }
  Result<platform::WindowPtr> create_window(const platform::WindowSpec&) override {
    return make_error("no windows");
  }
  bool on_main_thread() const override { return false; }
  bool post(std::function<void()> work) override {
    if (!accepts)
      return false;
    std::thread([work = std::move(work), run = runs_work]() mutable {
      if (run)
        work();
    }).detach();
    return true;
  }
  void spawn(std::function<void()> work) override { work(); }
  platform::ListenerId listen(std::string, std::function<void(const std::string&)>) override {
    return 0;
  }
  void unlisten(platform::ListenerId) override {}
  void emit(const std::string&, const std::string&) override {}
  std::vector<platform::Monitor> available_monitors() override { return {}; }
  std::optional<platform::Monitor> primary_monitor() override { return std::nullopt; }
  platform::PhysicalPosition cursor_position() override { return {}; }
  void notify(const platform::DesktopNotice&, platform::NoticeActionHandler) override {}
  void exit(int) override {}
  [[noreturn]] void relaunch() override { std::abort(); }
  platform::RunOutcome run(platform::ShellDelegate&) override {
    return {0, platform::RunFailure::Shell, "no loop"};
  }
};

TEST(RunOnMain, WaitsForTheLoopOrReportsItGone) {
  for (auto [accepts, runs, expected] :
       {std::tuple{true, true, true}, std::tuple{true, false, false},
        std::tuple{false, false, false}}) {
    auto app = std::make_shared<LoopApp>();
    app->accepts = accepts;
    app->runs_work = runs;
    std::atomic<int> ran{0};
    bool ok = run_on_main_via(app)([&] { ++ran; });
    EXPECT_EQ(ok, expected);
    EXPECT_EQ(ran.load(), expected ? 1 : 0);
  }
}

} // namespace
} // namespace zv::update
