/*
 * Tests the opener from its pattern matcher up to launching: glob matching, the application rule
 * of a scope entry, scopes read from JSON, and then open_url, open_path, launch and
 * reveal_item_in_dir. The Opener fixture replaces the launch functions with recorders, so a test
 * sees both the refusal text and which launcher, if any, was reached. Targets opened without a
 * named program land in detached, and command lines for a named one in ran. One test leaves the
 * run function alone and starts real processes.
 */
#include <gtest/gtest.h>

#include "desktop/opener.h"
#include "desktop/scope_glob.h"

namespace zv::desktop {
namespace {

using Strings = std::vector<std::string>;

TEST(OpenerGlob, UrlPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // Matching is anchored at both ends and case-sensitive, and here "*" crosses "/", unlike in the
  // path mode tested below. The row with many stars is a text of nothing but "a", where a matcher
  // that retried every split for each star would take very long to say no.
  const std::vector<Case> cases = {
      {"https://*", "https://a.test/b/c?d#e", true},
      {"https://*", "https://", true},
      {"https://*", "http://a.test/", false},
      {"https://*", "HTTPS://a.test/", false},  // case-sensitive
      {"https://*", " https://a.test/", false}, // whole string
      {"mailto:*", "mailto:a@b.test", true},
      {"*.test/x", "https://a.test/x", true},
      {"*.test/x", "https://a.test/x/y", false},
      {"https://?.test/", "https://a.test/", true},
      {"https://?.test/", "https://ab.test/", false},
      {"https://?.test/", "https://\xC3\xA9.test/", true}, // one character, two bytes
      {"https://[abc].test/", "https://b.test/", true},
      {"https://[abc].test/", "https://d.test/", false},
      {"https://[a-c].test/", "https://c.test/", true},
      {"https://[!a-c].test/", "https://c.test/", false},
      {"https://[!a-c].test/", "https://z.test/", true},
      {"https://[]].test/", "https://].test/", true},
      {"https://[a.test/", "https://[a.test/", true}, // "[" without "]" is itself
      {"a*b*c*d*e*f", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"", "", true},
      {"*", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scope_glob_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(OpenerGlob, PathPatternsKeepFoldersApart) {
  EXPECT_TRUE(scope_glob_match("/home/u/*", "/home/u/a.txt", true));
  EXPECT_FALSE(scope_glob_match("/home/u/*", "/home/u/d/a.txt", true));
  EXPECT_TRUE(scope_glob_match("/home/u/**", "/home/u/d/a.txt", true));
  // In path mode "?" doesn't stand for a "/", and on the next line neither does a set that lists
  // it, so the only way across folders in these cases is "**".
  EXPECT_FALSE(scope_glob_match("/home/u/?", "/home/u//", true));
  EXPECT_FALSE(scope_glob_match("/home/u[/]x", "/home/u/x", true));
}

TEST(OpenerScope, AppFieldAdmits) {
  const std::optional<std::string> none;
  const std::optional<std::string> firefox = "firefox";
  const std::optional<std::string> other = "other";
  struct Case {
    AppField field;
    std::vector<bool> admits; // none, firefox, other
  };
  // An entry without an application rule admits just the default launcher, true admits any program
  // as well, and false admits nothing, not even the default. A name admits that program but not
  // the default launcher.
  const std::vector<Case> cases = {
      {std::monostate{}, {true, false, false}},
      {true, {true, true, true}},
      {false, {false, false, false}},
      {std::string("firefox"), {false, true, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((std::vector<bool>{app_admits(c.field, none), app_admits(c.field, firefox),
                                 app_admits(c.field, other)}),
              c.admits);
  }
}

class Opener : public ::testing::Test {
protected:
  Opener() {
    // The lambdas capture this, so they record into the fixture's own members and read exit_code
    // at the time of the call; a test can change it halfway.
    env.launch_detached = [this](const std::string& target) -> Status {
      detached.push_back(target);
      return {};
    };
    env.run = [this](const Strings& argv, bool) -> Result<ProcessOutcome> {
      ran.push_back(argv);
      // Puts the code where a wait status holds it, in the second byte: 3 becomes 768, which is
      // read back as "exit status: 3".
      return ProcessOutcome{exit_code << 8, {}};
    };
  }

  // "" when allowed, else the refusal text.
  std::string url_refusal(const OpenerScope& scope, const std::string& url,
                          std::optional<std::string> with = std::nullopt) {
    auto result = open_url(env, scope, url, with);
    return result ? "" : result.error().message;
  }

  OpenerEnv env;
  Strings detached;
  std::vector<Strings> ran;
  int exit_code = 0;
};

TEST_F(Opener, StandardUrlSet) {
  const auto scope = default_url_scope();
  EXPECT_EQ(url_refusal(scope, "https://a.test/x"), "");
  EXPECT_EQ(url_refusal(scope, "http://a.test/"), "");
  EXPECT_EQ(url_refusal(scope, "mailto:me@a.test"), "");
  EXPECT_EQ(url_refusal(scope, "tel:+4912345"), "");
  EXPECT_EQ(url_refusal(scope, "ftp://a.test/f"), "Not allowed to open url ftp://a.test/f");
  EXPECT_EQ(url_refusal(scope, "file:///etc/passwd"), "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(url_refusal(scope, "https://a.test/", "firefox"),
            "Not allowed to open url https://a.test/ with firefox");
  EXPECT_EQ(url_refusal(scope, "https://a.test/", "inAppBrowser"),
            "Not allowed to open url https://a.test/ with inAppBrowser");
  // The four allowed URLs and nothing else: a refused one must not reach a launcher at all.
  EXPECT_EQ(detached,
            (Strings{"https://a.test/x", "http://a.test/", "mailto:me@a.test", "tel:+4912345"}));
  EXPECT_TRUE(ran.empty());
}

TEST_F(Opener, DenyWinsAndAppRulesDecideTheLauncher) {
  const auto scope = opener_scope_from_json(
      {{{"url", "https://*"}, {"app", true}}, {{"url", "https://b.test/*"}, {"app", "firefox"}}},
      {{{"url", "https://evil.test/*"}, {"app", true}}});
  EXPECT_EQ(url_refusal(scope, "https://evil.test/x"),
            "Not allowed to open url https://evil.test/x");
  // "inAppBrowser" is not run as a program: the URL turns up in detached, and ran holds just the
  // firefox call.
  EXPECT_EQ(url_refusal(scope, "https://a.test/", "inAppBrowser"), "");
  EXPECT_EQ(url_refusal(scope, "https://b.test/y", "firefox"), "");
  EXPECT_EQ(detached, Strings{"https://a.test/"});
  EXPECT_EQ(ran, (std::vector<Strings>{{"firefox", "https://b.test/y"}}));

  exit_code = 3;
  EXPECT_EQ(url_refusal(scope, "https://b.test/y", "firefox"),
            R"(Launcher "firefox" "https://b.test/y" failed with exit status: 3)");
}

TEST_F(Opener, MalformedEntriesNeverWidenTheScope) {
  // Three entries that are dropped whole: a URL that is no string, one with both url and path, and
  // one whose app is a number. Reading the last two leniently would admit every https address.
  const auto scope = opener_scope_from_json(
      {{{"url", 5}}, {{"url", "https://*"}, {"path", "/x"}}, {{"url", "https://*"}, {"app", 1}}},
      {});
  EXPECT_TRUE(scope.allow.empty());
  const auto denies_all = opener_scope_from_json({{{"url", "https://*"}}}, {{{"url", nullptr}}});
  EXPECT_NE(url_refusal(denies_all, "https://a.test/"), "");
}

TEST_F(Opener, PathRules) {
  // The "*" entry is for URLs. As text it would match "/etc/passwd", so the refusal below shows
  // that URL entries don't admit paths.
  const auto scope = opener_scope_from_json({{{"path", "/home/u/docs/**"}}, {{"url", "*"}}}, {});
  const auto refusal = [&](const std::string& path, std::optional<std::string> with = {}) {
    auto result = open_path(env, scope, path, with);
    return result ? "" : result.error().message;
  };
  EXPECT_EQ(refusal("/home/u/docs/a/b.txt"), "");
  // "**" would match this as plain text; the ".." step is what gets it refused. The relative path
  // after it is refused as well.
  EXPECT_EQ(refusal("/home/u/docs/../secret"), "Not allowed to open path /home/u/docs/../secret");
  EXPECT_EQ(refusal("docs/a.txt"), "Not allowed to open path docs/a.txt");
  EXPECT_EQ(refusal("/home/u/docs/a.txt", "gedit"),
            "Not allowed to open path /home/u/docs/a.txt with gedit");
  EXPECT_EQ(refusal("/etc/passwd"), "Not allowed to open path /etc/passwd");
  EXPECT_EQ(detached, Strings{"/home/u/docs/a/b.txt"});
  // A path entry never admits a URL.
  EXPECT_NE(url_refusal(opener_scope_from_json({{{"path", "**"}}}, {}), "https://a.test/"), "");
}

TEST_F(Opener, NamedApplicationRunsAsARealProcess) {
  OpenerEnv real;
  // Returns an error, so the success on the next line proves that a named program doesn't go
  // through launch_detached.
  real.launch_detached = [](const std::string&) -> Status { return make_error("unused"); };
  EXPECT_TRUE(launch(real, "/tmp", std::string("/bin/true")));
  auto failed = launch(real, "/tmp", std::string("/bin/false"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, R"(Launcher "/bin/false" "/tmp" failed with exit status: 1)");
  // A program that can't be started gives the system's error text, not an exit status as
  // "/bin/false" does.
  auto missing = launch(real, "/tmp", std::string("/nonexistent/app"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");
  // "/bin/true" would succeed with this argument, so the failure comes from launch turning down
  // the target itself.
  EXPECT_FALSE(launch(real, "--help", std::string("/bin/true"))) << "option-like targets";
  EXPECT_EQ(macos_open_arguments("https://a.test/", std::string("Safari")),
            (Strings{"/usr/bin/open", "https://a.test/", "-a", "Safari"}));
  EXPECT_EQ(macos_open_arguments("https://a.test/", std::nullopt),
            (Strings{"/usr/bin/open", "https://a.test/"}));
}

TEST_F(Opener, RevealUsesTheFileManagerElseOpensParentFolders) {
  std::vector<Strings> shown;
  env.show_items = [&](const Strings& urls) -> Status {
    shown.push_back(urls);
    return {};
  };
  ASSERT_TRUE(reveal_item_in_dir(env, {"/home/u/a b.txt", "/home/u/50%/é"}));
  // One call carries both items. The space and the percent sign are escaped, "é" becomes its two
  // UTF-8 bytes, and the slashes stay.
  EXPECT_EQ(shown,
            (std::vector<Strings>{{"file:///home/u/a%20b.txt", "file:///home/u/50%25/%C3%A9"}}));
  EXPECT_TRUE(detached.empty());

  env.show_items = [](const Strings&) -> Status { return make_error("no file manager"); };
  ASSERT_TRUE(reveal_item_in_dir(env, {"/home/u/a", "/home/u/b", "/tmp/c", "/top"}));
  // Four items give three folders: "a" and "b" share "/home/u", which is opened once, and the
  // parent of "/top" is the root. The order is that of first appearance.
  EXPECT_EQ(detached, (Strings{"/home/u", "/tmp", "/"}));
  EXPECT_FALSE(reveal_item_in_dir(env, {"relative"}));
}

} // namespace
} // namespace zv::desktop
