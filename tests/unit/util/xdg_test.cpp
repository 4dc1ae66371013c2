#include "util/xdg.h"

#include <gtest/gtest.h>

#include <map>

#include "support/scoped_env.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

TEST(Xdg, BaseFolderTakesOnlyAnAbsoluteVariableElseTheHomeFolder) {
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
    EXPECT_EQ(xdg_base_dir(env, "XDG_DATA_HOME", std::nullopt, ".local/share"), std::nullopt);
  }
}

TEST(Xdg, ProcessFoldersFollowTheEnvironment) {
  test::ScopedEnv scoped;
  scoped.set("HOME", "/home/u");
  scoped.set("XDG_CONFIG_HOME", "/cfg");
  scoped.set("XDG_CACHE_HOME", "cache");
  scoped.set("XDG_DATA_DIRS", "relative::/opt/share:");
  scoped.set("XDG_CONFIG_DIRS", "only/relative");
  scoped.set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME::X-Cinnamon");
  EXPECT_EQ(home_dir(), fs::path("/home/u"));
  EXPECT_EQ(config_home(), fs::path("/cfg"));
  EXPECT_EQ(cache_home(), fs::path("/home/u/.cache"));
  EXPECT_EQ(data_dirs(), std::vector<fs::path>{"/opt/share"});
  EXPECT_EQ(config_dirs(), std::vector<fs::path>{"/etc/xdg"});
  EXPECT_EQ(current_desktops(), (std::vector<std::string>{"ubuntu", "gnome", "x-cinnamon"}));
}

} // namespace
} // namespace zv
