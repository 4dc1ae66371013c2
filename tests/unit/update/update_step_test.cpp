/*
 * Checks which operations update_step performs, and in what order, for each way an update can go.
 * The first test hands it scripted seams that log their calls and compares the log with the
 * expected sequence. The second builds its seams with make_update_step_seams around a counting
 * HTTP client, to show that the enabled setting decides whether a request goes out.
 */
#include "update/update_step.h"

#include <atomic>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "core/config.h"
#include "helpers.h"
#include "update/bundle_files.h"

namespace zv::update {
namespace {

// Records the order of the operations the step calls.
struct Script {
  // The cases below fill these fields by position, so their order matters; fields left out keep
  // the defaults, which describe an update that installs before the reveal.
  bool updater_ok = true;
  enum class Check { Error, None, Offer } check = Check::Offer;
  bool install_ok = true;
  bool revealed = false;
  std::vector<std::string> calls;

  // The lambdas hold this, so the Script must stay in place for as long as the seams are used.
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
      // An empty optional is a success without an offer, which the step must tell apart from a
      // failed check.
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
  // The log keeps the exact script text, so a change to the wording in the step has to be made
  // here too.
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
  // The reference is not const because running the step appends to the case's own calls.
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
  // Shared with the test, which reads the count after the client has been handed over through the
  // factory.
  std::shared_ptr<std::atomic<int>> m_count;
};

TEST(UpdateStep, ABuildWithoutSelfUpdateSendsNoRequest) {
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    core::UpdaterSettings settings;
    settings.enabled = enabled;
    // Endpoint and key are set in both rounds, so enabled is the one input that differs.
    settings.endpoints = {"https://updates.zarvio.test/desktop/latest.json"};
    settings.pubkey = "KEY";
    auto requests = std::make_shared<std::atomic<int>>(0);
    int stages = 0;
    auto seams = make_update_step_seams(
        settings, [requests] { return std::make_unique<CountingHttp>(requests); },
        [&](std::string_view) { ++stages; }, [] { return false; }, ProgramFiles{"run", {}},
        [] { ADD_FAILURE(); });
    // The running program's bundle: a folder with the marker.
    test::ScratchDir bundle;
    test::write_file(bundle / BUNDLE_MARKER, "");
    // The real executable is the test program, so its path is replaced by one inside the scratch
    // bundle.
    UpdaterEnvironment env = process_environment();
    env.executable_path = [&]() -> Result<std::filesystem::path> { return bundle / "run"; };
    seams.make_updater = [&] { return make_updater(settings, env); };
    update_step(seams);
    // With enabled true the single request is answered 204, which is no offer, so no stage is
    // shown in either round.
    EXPECT_EQ(requests->load(), enabled ? 1 : 0);
    EXPECT_EQ(stages, 0);
  }
  // The shell's own settings follow the build setting.
  auto config = core::build_shell_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->updater.enabled, build::SELF_UPDATE);
}

} // namespace
} // namespace zv::update
