/*
 * Checks which callers may run which bridge commands, and the two matchers for label patterns and
 * local page addresses. check_access returns the grant entries that let a call through, so the
 * tests read an empty list as a refusal and sometimes look at which entry matched. One part uses
 * the shell's own grant, another a small grant built by hand to cover denials and remote pages.
 */
#include <gtest/gtest.h>

#include "bridge/access_check.h"
#include "bridge/fnmatch_glob.h"
#include "bridge/local_origin.h"

namespace zv::bridge {
namespace {

constexpr std::string_view OFFLINE_PAGE = "duvidozad-shell://localhost/offline.html";

TEST(AccessCheck, CallersOfTheShippedGrant) {
  struct Case {
    const char* who;
    Caller caller;
    std::string_view command;
    bool allowed;
  };
  // Only the first two rows are allowed; each later row changes the command, the page or the
  // labels. The NUL row passes its length, 6, because a plain literal would end at "main" and test
  // an ordinary label.
  const Case cases[] = {
      {"offline page in main", {"main", "main", OFFLINE_PAGE, true}, "core.window::title", true},
      {"offline page in main", {"main", "main", OFFLINE_PAGE, true}, "core.app::version", true},
      {"offline page in main, ungranted",
       {"main", "main", OFFLINE_PAGE, true},
       "core.window::set_title",
       false},
      {"offline page in main, component",
       {"main", "main", OFFLINE_PAGE, true},
       "opener::open_url",
       false},
      {"hosted app in main",
       {"main", "main", "https://app.zarvio.test/", false},
       "core.event::listen",
       false},
      {"hosted app in main",
       {"main", "main", "https://app.zarvio.test/", false},
       "opener::open_url",
       false},
      {"splash page",
       {"splashscreen", "splashscreen", "duvidozad-shell://localhost/splash.html", true},
       "core.app::version",
       false},
      {"local page in another window",
       {"other", "other", OFFLINE_PAGE, true},
       "core.app::version",
       false},
      {"label that only starts with main",
       {"main2", "main2", OFFLINE_PAGE, true},
       "core.app::version",
       false},
      {"label with a hidden NUL",
       {std::string_view("main\0x", 6), "x", OFFLINE_PAGE, true},
       "core.app::version",
       false},
      {"odd separators", {"main", "main", OFFLINE_PAGE, true}, "core.window::title::", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!check_access(shell_grant(), c.command, c.caller).empty(), c.allowed)
        << c.who << " calling " << c.command;
  }
}

TEST(AccessCheck, EveryGrantedCommandIsOpenToTheOfflinePageAndNoOtherCaller) {
  const Caller offline{"main", "main", OFFLINE_PAGE, true};
  const Caller hosted{"main", "main", "https://app.zarvio.test/x", false};
  const Caller splash{"splashscreen", "splashscreen", "duvidozad-shell://localhost/splash.html",
                      true};
  // A sign-in popup of the hosted app gets nothing either, even with a page
  // of the shell's own loaded into it.
  const Caller popup{"popup-1", "popup-1", "https://login.idp-signin.net/", false};
  // Same page and local flag as the offline caller, so only the labels can cause the refusal.
  const Caller local_in_popup{"popup-1", "popup-1", OFFLINE_PAGE, true};
  // Walks the grant itself, so a command added to it is tested here without a new row.
  for (const auto& [name, entries] : shell_grant().allowed) {
    // Exactly one entry must match; two overlapping entries for a command would fail here.
    EXPECT_EQ(check_access(shell_grant(), name, offline).size(), 1u) << name;
    for (const Caller* refused : {&hosted, &splash, &popup, &local_in_popup})
      EXPECT_TRUE(check_access(shell_grant(), name, *refused).empty()) << name;
  }
}

TEST(AccessCheck, DeniedEntriesWinAndRemoteContextsNeedAUrlMatch) {
  AccessGrant grant;
  // This entry is limited by the caller's first label, while the remote one below is limited by
  // the second: "view-1" fits "view-*" and "panel" does not.
  const GrantEntry local_main{{GrantContext::Kind::Local, {}}, {"main"}, {}, std::nullopt};
  const GrantEntry remote_docs{
      {GrantContext::Kind::Remote, "https://docs.example.test/*"}, {}, {"view-*"}, std::nullopt};
  grant.allowed["x::a"] = {local_main, remote_docs};
  grant.allowed["x::b"] = {local_main};
  // The denial uses a pattern, so it has to be matched as a glob against "main" before it can beat
  // the allowed entry for the same command.
  grant.denied["x::b"] = {GrantEntry{{GrantContext::Kind::Local, {}}, {"ma?n"}, {}, std::nullopt}};

  const Caller local{"main", "main", "duvidozad-shell://localhost/a.html", true};
  const Caller docs{"w", "view-1", "https://docs.example.test/page", false};
  // The granted address appears only in the query, so a pattern match that could begin in the
  // middle of the URL would wrongly let this caller in.
  const Caller elsewhere{"w", "view-1", "https://evil.test/?https://docs.example.test/", false};
  const Caller docs_elsewhere_label{"w", "panel", "https://docs.example.test/page", false};

  EXPECT_EQ(check_access(grant, "x::a", local).size(), 1u);
  ASSERT_EQ(check_access(grant, "x::a", docs).size(), 1u);
  // Two entries exist for x::a; the kind shows that the remote one let this call through.
  EXPECT_EQ(check_access(grant, "x::a", docs).front()->context.kind, GrantContext::Kind::Remote);
  EXPECT_TRUE(check_access(grant, "x::a", elsewhere).empty());
  EXPECT_TRUE(check_access(grant, "x::a", docs_elsewhere_label).empty());
  EXPECT_TRUE(check_access(grant, "x::b", local).empty()) << "denied entry must win";
  // A command that is in neither map is refused, even for the local page.
  EXPECT_TRUE(check_access(grant, "x::c", local).empty());
}

TEST(Glob, Table) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool match;
  };
  // A pattern must cover the whole text and case counts. A star may match nothing and also runs
  // across slashes. The pattern written "w\\*" is w\* at run time, so it matches a real star only.
  // The rows with length 5 keep a trailing NUL, which makes them differ from the four characters
  // of "main".
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "", false},
      {"*", "", true},
      {"*", "anything/at:all", true},
      {"win-*", "win-", true},
      {"win-*", "win-7", true},
      {"win-*", "wi-7", false},
      {"ma?n", "main", true},
      {"ma?n", "man", false},
      {"w[0-9]", "w5", true},
      {"w[0-9]", "wx", false},
      {"w[!0-9]", "wx", true},
      {"w[!0-9]", "w5", false},
      {"w[ab]c", "wbc", true},
      {"w\\*", "w*", true},
      {"w\\*", "wx", false},
      {"https://*.test/*", "https://a.b.test/c/d", true},
      {std::string_view("main\0", 5), "main", false},
      {"main", std::string_view("main\0", 5), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fnmatch_glob_match(c.pattern, c.text), c.match)
        << "pattern '" << c.pattern << "' text '" << c.text << "'";
  }
}

TEST(LocalOrigin, OnlyTheLocalSchemeOnLocalhostIsLocal) {
  struct Case {
    std::string_view url;
    bool local;
  };
  // The scheme may be in capitals but the host must be exactly "localhost" in lower case, with no
  // port or user name. A local address inside another site's query does not count.
  const Case cases[] = {
      {"duvidozad-shell://localhost/offline.html", true},
      {"duvidozad-shell://localhost/offline.html?to=https%3A%2F%2Fapp.zarvio.test%2F", true},
      {"DUVIDOZAD-SHELL://localhost/splash.html", true},
      {"duvidozad-shell://LOCALHOST/offline.html", false},
      {"duvidozad-shell://localhost:8080/offline.html", false},
      {"duvidozad-shell://user@localhost/offline.html", false},
      {"duvidozad-shell://evil.test/offline.html", false},
      {"duvidozad-shell:offline.html", false},
      {"https://localhost/offline.html", false},
      {"https://app.zarvio.test/?duvidozad-shell://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_local_page_url(c.url, "duvidozad-shell"), c.local) << c.url;
  }
  // With no local scheme configured, no page may pass as local, not even one that passes above.
  EXPECT_FALSE(is_local_page_url("duvidozad-shell://localhost/x", ""));
}

} // namespace
} // namespace zv::bridge
