// What pages ask of the desktop, through the shell's hooks against the fake
// platform layer: a web process that ends, permissions, popups, downloads and
// notifications.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/config.h"
#include "core/routing.h"
#include "desktop/downloads.h"
#include "desktop/permission_file.h"
#include "shell_wiring.h"
#include "support/fake_app.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace zv::wiring {
namespace {

namespace fs = std::filesystem;
using Requests = std::vector<std::string>;

class PageRequests : public ::testing::Test {
public:
  void SetUp() override {
    env.set("HOME", dir);
    env.set("XDG_DATA_HOME", dir / "data");
    auto built = core::build_shell_config();
    ASSERT_TRUE(built.has_value());
    config = *built;
    app = test::FakeApp::create();
    shell = make_shell();
    ASSERT_TRUE(shell);
    auto main = app->create_window({.label = "main", .url = std::string(config.hosted_origin)});
    ASSERT_TRUE(main);
    // The platform layer tells its delegate of every window it makes.
    shell->window_created(*main);
    app->log().clear();
  }
  void TearDown() override {
    app->join_spawned();
    env.restore();
  }

  // A shell of this launch (or, made again, of the next one).
  std::shared_ptr<AppWiring> make_shell() {
    WiringSeams seams;
    seams.register_schemes = [](const std::vector<std::string>&, const std::string&) {};
    seams.update_step = [](const platform::AppPtr&, const core::BootStatePtr&,
                           const core::ShellConfig&) {};
    seams.start_watchdog = [](const platform::AppPtr&, const core::BootStatePtr&) {};
    seams.show_items = [this](const std::vector<std::string>& urls) -> Status {
      shown_in_folder.insert(shown_in_folder.end(), urls.begin(), urls.end());
      return {};
    };
    seams.download_dir = [this] { return std::optional<fs::path>(dir / "Downloads"); };
    auto created = AppWiring::create(
        app, config, {std::chrono::steady_clock::now(), {"x"}, nullptr, ""}, std::move(seams));
    if (!created)
      return nullptr;
    return *created;
  }

  // Starts a download from a page at `page` and returns how the shell
  // answered, once it has.
  struct DownloadAnswer {
    bool answered = false;
    std::optional<std::string> path;
  };
  std::shared_ptr<DownloadAnswer>
  start_download(const std::string& label, const std::string& suggested, const std::string& page) {
    auto answer = std::make_shared<DownloadAnswer>();
    shell->download_started({label, page + "file", suggested, page},
                            [answer](std::optional<std::string> path) {
                              EXPECT_FALSE(answer->answered) << "answered twice";
                              answer->answered = true;
                              answer->path = std::move(path);
                            });
    return answer;
  }
  // A download from the hosted app's own page, answered at once.
  std::optional<std::string> download(const std::string& label, const std::string& suggested) {
    auto answer = start_download(label, suggested, std::string(config.hosted_origin) + "files/");
    EXPECT_TRUE(answer->answered);
    return answer->path;
  }

  fs::path permissions_file() const {
    return dir / "data" / std::string(config.identity.identifier) / desktop::PERMISSIONS_FILENAME;
  }

  test::ScratchDir scratch{"zv-page-requests"};
  fs::path dir = scratch.path();
  test::ScopedEnv env;
  core::ShellConfig config;
  std::shared_ptr<test::FakeApp> app;
  std::shared_ptr<AppWiring> shell;
  std::vector<std::string> shown_in_folder;
};

TEST_F(PageRequests, ARendererKilledDuringBootEndsInTheOfflinePageAndTheReveal) {
  const std::string offline = core::offline_url(core::RouteSettings::from_config(config));
  shell->web_process_ended("main");
  shell->web_process_ended("main");
  EXPECT_EQ(app->requests(), (Requests{"main:reload", "main:navigate " + offline}));
  // The offline page's load reveals the hidden window, as at any boot.
  shell->page_load("main", platform::PageLoadEvent::Finished, offline);
  app->run_timers();
  const auto requests = app->requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "main:show"), requests.end());
}

TEST_F(PageRequests, APermissionIsAskedInTheMainWindowOnceAndKeptForTheNextRun) {
  const std::string page = std::string(config.hosted_origin) + "chat";
  std::vector<bool> replies;
  const auto reply = [&replies](bool allow) { replies.push_back(allow); };
  shell->permission_requested({"main", page, true, platform::PermissionKind::Notifications}, reply);
  auto main = app->fake_window("main");
  ASSERT_EQ(main->open_questions(), 1u);
  const auto question = main->questions().at(0);
  EXPECT_EQ(question.title, "app.zarvio.com wants to show notifications");
  ASSERT_TRUE(main->answer(platform::Answer::Accepted));
  EXPECT_EQ(replies, std::vector<bool>{true});

  // Written for the next launch, which asks nothing and starts its web
  // processes with the answer.
  app->join_spawned();
  EXPECT_EQ(desktop::load_permissions(permissions_file()),
            (desktop::PermissionAnswers{{"https://app.zarvio.com", {{"notifications", true}}}}));
  auto next = make_shell();
  next->permission_requested({"main", page, true, platform::PermissionKind::Notifications}, reply);
  EXPECT_EQ(main->questions().size(), 1u);
  EXPECT_EQ(replies, (std::vector<bool>{true, true}));
  EXPECT_EQ(next->notification_origins().allowed,
            std::vector<std::string>{"https://app.zarvio.com"});
}

TEST_F(PageRequests, PopupsOpenAsChildWindowsThatAreNotRemembered) {
  auto settings = shell->new_window_requested({"main", "https://login.idp-signin.net/start", true});
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->label, "popup-1");
  auto popup = app->create_window(*settings);
  ASSERT_TRUE(popup);
  shell->window_created(*popup);
  EXPECT_FALSE(shell->new_window_requested({"main", "https://login.idp-signin.net/", false}));
  // The geometry the shell writes at exit names its own windows only.
  shell->exiting();
  std::ifstream state(dir / "data" / std::string(config.identity.identifier) /
                      ".window-state.json");
  std::ostringstream text;
  text << state.rdbuf();
  EXPECT_NE(text.str().find("\"main\""), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("popup-1"), std::string::npos) << text.str();
  // Closed, it no longer counts: its label downloads nothing more.
  ASSERT_TRUE(app->get_window("popup-1")->close());
  EXPECT_FALSE(download("popup-1", "f.txt"));
}

TEST_F(PageRequests, LinksThatAskForANewWindowLoadInTheMainWindowOrGoToTheDesktop) {
  // The launcher stands in for the desktop's and writes down what it gets.
  const fs::path launched = dir / "launched.log";
  env.set("ZV_LAUNCHER_LOG", launched);
  const std::string recorder = std::string(ZV_SOURCE_DIR) + "/tests/e2e/launcher-recorder";
  config.launcher_program = recorder;
  shell = make_shell();
  using Source = platform::NewWindowRequest::Source;
  const auto link = [](std::string url, bool user_click) {
    return platform::NewWindowRequest{"main", std::move(url), true, Source::Link, user_click, 1};
  };
  const std::string page = std::string(config.hosted_origin) + "docs/1";
  EXPECT_FALSE(shell->new_window_requested(link(page, true)));
  EXPECT_FALSE(shell->new_window_requested(link("https://elsewhere.example/a", true)));
  EXPECT_FALSE(shell->new_window_requested(link("mailto:someone@elsewhere.example", true)));
  // Clicked by the page's script: nothing opens.
  EXPECT_FALSE(shell->new_window_requested(link("https://elsewhere.example/b", false)));
  EXPECT_EQ(app->requests(), Requests{"main:navigate " + page});
  const auto lines = [&] {
    std::ifstream in(launched);
    Requests got;
    for (std::string line; std::getline(in, line);)
      got.push_back(line);
    return got;
  };
  // The launcher runs detached; its lines come when it has run.
  const Requests expected{"https://elsewhere.example/a", "mailto:someone@elsewhere.example"};
  for (int i = 0; i < 500 && lines().size() < expected.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto got = lines();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

TEST_F(PageRequests, DownloadsAreSavedAsNewFilesAndAnnounced) {
  const fs::path downloads = dir / "Downloads";
  fs::create_directories(downloads);
  std::ofstream(downloads / "report.pdf") << "earlier";

  auto path = download("main", "../report.pdf");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (downloads / "report (1).pdf").string());
  EXPECT_FALSE(download("splashscreen", "x")) << "the shell's own windows download nothing";

  shell->download_ended({"main", *path, platform::DownloadResult::Outcome::Finished});
  const auto notices = app->notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Download finished");
  EXPECT_EQ(notices[0].body, "report (1).pdf");
  app->act_on_notice(0, desktop::SHOW_IN_FOLDER_ACTION);
  app->join_spawned();
  EXPECT_EQ(shown_in_folder,
            std::vector<std::string>{"file://" + downloads.string() + "/report%20%281%29.pdf"});

  // A failed download leaves no empty file behind and says so; one the page
  // cancelled just goes.
  auto failed = download("main", "broken.bin");
  auto cancelled = download("main", "gone.bin");
  ASSERT_TRUE(failed && cancelled);
  shell->download_ended({"main", *failed, platform::DownloadResult::Outcome::Failed});
  shell->download_ended({"main", *cancelled, platform::DownloadResult::Outcome::Cancelled});
  EXPECT_FALSE(fs::exists(*failed));
  EXPECT_FALSE(fs::exists(*cancelled));
  ASSERT_EQ(app->notices().size(), 2u);
  EXPECT_EQ(app->notices()[1].title, "Download failed");
  EXPECT_EQ(fs::file_size(downloads / "report.pdf"), 7u);
}

TEST_F(PageRequests, DownloadsRunningAtOnceAreBounded) {
  std::vector<std::string> running;
  for (std::size_t i = 0; i < desktop::MAX_ACTIVE_DOWNLOADS + 2; ++i) {
    if (auto path = download("main", "x.bin"))
      running.push_back(*path);
  }
  EXPECT_EQ(running.size(), desktop::MAX_ACTIVE_DOWNLOADS);
  shell->download_ended({"main", running[0], platform::DownloadResult::Outcome::Finished});
  EXPECT_TRUE(download("main", "x.bin"));
}

TEST_F(PageRequests, ADownloadFromAnotherSitesPageIsAskedAboutOneAtATime) {
  const fs::path downloads = dir / "Downloads";
  const std::string sign_in = "https://login.idp-signin.net/oauth/";
  auto main = app->fake_window("main");
  auto asked = start_download("main", "inv\u202Egpj.desktop", sign_in);
  EXPECT_FALSE(asked->answered);
  ASSERT_EQ(main->open_questions(), 1u);
  // The question names the site and the name the file would get.
  EXPECT_EQ(main->questions().at(0).title,
            "login.idp-signin.net wants to download \u201cinvgpj.desktop\u201d");
  EXPECT_EQ(main->questions().at(0).accept, "Download");
  // While it is on screen, another site's downloads are refused at once;
  // the app's own go ahead.
  auto flood = start_download("main", "more.bin", sign_in);
  EXPECT_TRUE(flood->answered);
  EXPECT_FALSE(flood->path);
  EXPECT_TRUE(download("main", "own.bin"));
  EXPECT_EQ(main->open_questions(), 1u);

  ASSERT_TRUE(main->answer(platform::Answer::Accepted));
  ASSERT_TRUE(asked->answered);
  ASSERT_TRUE(asked->path);
  EXPECT_EQ(*asked->path, (downloads / "invgpj.desktop").string());

  // Refused, or the question closed, nothing is made.
  for (const auto answer : {platform::Answer::Refused, platform::Answer::Dismissed}) {
    auto again = start_download("main", "second.bin", "http://app.zarvio.com/");
    ASSERT_TRUE(main->answer(answer));
    EXPECT_TRUE(again->answered);
    EXPECT_FALSE(again->path);
  }
  EXPECT_FALSE(fs::exists(downloads / "second.bin"));
  // The shell's own pages, and blank or data pages, never download.
  for (const char* page : {"duvidozad-shell://localhost/offline.html", "about:blank", ""}) {
    auto refused = start_download("main", "x.bin", page);
    EXPECT_TRUE(refused->answered) << page;
    EXPECT_FALSE(refused->path) << page;
  }
  EXPECT_EQ(main->open_questions(), 0u);
}

TEST_F(PageRequests, AClickOnAPagesNotificationBringsItsWindowForward) {
  shell->notification_activated("main");
  shell->notification_activated("gone");
  EXPECT_EQ(app->requests(), (Requests{"main:show", "main:focus"}));
}

} // namespace
} // namespace zv::wiring
