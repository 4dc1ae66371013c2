/*
 * Checks how the base folders, the home folder, the desktop names and the download folder are
 * worked out from the environment, the user database and the text of user-dirs.dirs. Three of the
 * tests hand in the variables, the database's answer or the file's text as arguments, so they
 * leave the process environment alone. The other two set real variables through ScopedEnv and call
 * the functions that read them.
 */
#include "util/xdg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>

#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

TEST(Xdg, BaseFolderTakesOnlyAnAbsoluteVariableElseTheHomeFolder) {
  // The transparent std::less<> lets find take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> vars;
  const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  const std::optional<fs::path> home = fs::path("/home/u");

  EXPECT_EQ(xdg_base_dir(env, "XDG_DATA_HOME", home, ".local/share"),
            fs::path("/home/u/.local/share"));
  vars["XDG_DATA_HOME"] = "/data";
  EXPECT_EQ(xdg_base_dir(env, "XDG_DATA_HOME", std::nullopt, ".local/share"), fs::path("/data"));
  for (const char* ignored : {"relative/data", ""}) {
    vars["XDG_DATA_HOME"] = ignored;
    EXPECT_EQ(xdg_base_dir(env, "XDG_DATA_HOME", home, ".local/share"),
              fs::path("/home/u/.local/share"))
        << ignored;
    // With the variable ignored and no home folder either, there is no answer rather than a
    // relative path.
    EXPECT_EQ(xdg_base_dir(env, "XDG_DATA_HOME", std::nullopt, ".local/share"), std::nullopt);
  }
}

TEST(Xdg, ProcessFoldersFollowTheEnvironment) {
  test::ScopedEnv scoped;
  scoped.set("HOME", "/home/u");
  scoped.set("XDG_CONFIG_HOME", "/cfg");
  // A relative value counts as unset, so the cache folder becomes .cache under HOME.
  scoped.set("XDG_CACHE_HOME", "cache");
  // Splits at the colons into four parts, one relative and two empty, which leaves /opt/share
  // alone.
  scoped.set("XDG_DATA_DIRS", "relative::/opt/share:");
  // No absolute entry is left here, so the list falls back to /etc/xdg instead of ending empty.
  scoped.set("XDG_CONFIG_DIRS", "only/relative");
  // The empty name is dropped and the others are put in lower case, in their given order.
  scoped.set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME::X-Cinnamon");
  EXPECT_EQ(home_dir(), fs::path("/home/u"));
  EXPECT_EQ(config_home(), fs::path("/cfg"));
  EXPECT_EQ(cache_home(), fs::path("/home/u/.cache"));
  EXPECT_EQ(data_dirs(), std::vector<fs::path>{"/opt/share"});
  EXPECT_EQ(config_dirs(), std::vector<fs::path>{"/etc/xdg"});
  EXPECT_EQ(current_desktops(), (std::vector<std::string>{"ubuntu", "gnome", "x-cinnamon"}));
}

TEST(Xdg, HomeFolderIsAnAbsoluteHomeVariableElseTheUserDatabase) {
  struct Case {
    std::optional<std::string> variable;
    std::optional<fs::path> database;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"/home/u", fs::path("/db/u"), fs::path("/home/u")},
      {std::nullopt, fs::path("/db/u"), fs::path("/db/u")},
      // An empty or relative $HOME names no folder.
      {"", fs::path("/db/u"), fs::path("/db/u")},
      {"home/u", fs::path("/db/u"), fs::path("/db/u")},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Answers for HOME alone; the database's answer comes from the second argument of home_dir.
    const EnvLookup env = [&](std::string_view name) {
      return name == "HOME" ? c.variable : std::nullopt;
    };
    EXPECT_EQ(home_dir(env, [&] { return c.database; }), c.expected)
        << c.variable.value_or("(unset)");
  }
}

TEST(Xdg, UserDirTakesTheLastLineOfTheTwoFormsTheFileMayHold) {
  const fs::path home("/home/u");
  struct Case {
    const char* text;
    std::optional<fs::path> expected;
  };
  // Blanks may stand before the key, and a trailing slash is dropped. $HOME counts only when a
  // slash or the closing quote follows it, and an escaped \$HOME is plain text, which leaves a
  // path that is not absolute. The backslash of \a stays because, inside double quotes, a shell
  // removes it only before a few characters such as $, " and \.
  const Case cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", fs::path("/home/u/Downloads")},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  "
       "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements/\"",
       fs::path("/home/u/Téléchargements")},
      {"XDG_DOWNLOAD_DIR=\"/srv/dl\"", fs::path("/srv/dl")},
      // The file is sourced by shells: a later line replaces an earlier one,
      // and a line of a form it may not hold replaces nothing.
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"/srv/b\"\n", fs::path("/srv/b")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"b\"\n", fs::path("/home/u/a")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\n#XDG_DOWNLOAD_DIR=\"/srv/b\"\n", fs::path("/home/u/a")},
      // The home folder itself is how a user turns the folder off: it stays
      // the home folder, and no other is made up in its place.
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"", home},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"", home},
      // A shell's escapes inside the quotes.
      {R"(XDG_DOWNLOAD_DIR="$HOME/say \"hi\" \$5 \\ \a")", fs::path(R"(/home/u/say "hi" $5 \ \a)")},
      {R"(XDG_DOWNLOAD_DIR="\$HOME/x")", std::nullopt},
      // Forms the file may not hold, a missing key, a cut line.
      {"XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"${HOME}/Downloads\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOMEDownloads\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/Downloads", std::nullopt},
      {"XDG_DOWNLOAD_DIRX=\"$HOME/x\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Down", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_user_dir(c.text, "DOWNLOAD", home), c.expected) << c.text;
}

TEST(Xdg, DownloadFolderFallsBackToDownloadsInHome) {
  const test::ScratchDir scratch("zv-xdg");
  const fs::path& dir = scratch.path();
  test::ScopedEnv env;
  env.set("HOME", dir);
  env.set("XDG_CONFIG_HOME", dir / "config");
  // Neither the config folder nor Downloads exists yet, so the path is given without the folder
  // having to be there.
  EXPECT_EQ(download_dir(), dir / "Downloads");
  fs::create_directories(dir / "config");
  // The temporary stream is destroyed at the end of this statement, which writes out and closes
  // the file before it is read below.
  std::ofstream(dir / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
  // An answer remembered from the first call would fail here.
  EXPECT_EQ(download_dir(), dir / "Incoming");
  env.restore();
}

} // namespace
} // namespace zv
