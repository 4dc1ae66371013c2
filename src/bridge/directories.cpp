#include "bridge/directories.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <utility>

#include "bridge/path_rules.h"
#include "util/xdg.h"

namespace zv::bridge {
namespace {

Result<std::string> home(const PathEnvironment& env) {
  if (auto value = absolute_env(env.getenv, "HOME"))
    return *value;
  return make_error("the home directory is unknown");
}

Result<std::string> xdg_base(const PathEnvironment& env, std::string_view variable,
                             std::string_view fallback_below_home) {
  auto home_dir = home(env);
  auto base =
      xdg_base_dir(env.getenv, variable,
                   home_dir ? std::optional<std::filesystem::path>(*home_dir) : std::nullopt,
                   fallback_below_home);
  if (!base)
    return home_dir.error();
  return path_normalize(base->string());
}

// Reads one XDG_<NAME>_DIR line of user-dirs.dirs. Values are either
// "$HOME/<relative>" or an absolute path, always in double quotes.
std::optional<std::string> user_dir_from_file(const std::string& text, std::string_view key,
                                              const std::string& home_dir) {
  std::istringstream lines(text);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(lines, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#')
      continue;
    std::string_view rest(line);
    rest.remove_prefix(start);
    if (!rest.starts_with(key) || rest.substr(key.size()).substr(0, 1) != "=")
      continue;
    rest.remove_prefix(key.size() + 1);
    if (rest.size() < 2 || rest.front() != '"')
      continue;
    const auto close = rest.find('"', 1);
    if (close == std::string_view::npos)
      continue;
    std::string_view value = rest.substr(1, close - 1);
    if (value.starts_with("$HOME")) {
      value.remove_prefix(5);
      if (!value.empty() && value.front() != '/')
        continue;
      found = path_normalize(home_dir + std::string(value));
    } else if (path_is_absolute(value)) {
      found = path_normalize(value);
    }
  }
  return found;
}

Result<std::string> user_dir(const PathEnvironment& env, std::string_view name) {
  auto home_dir = home(env);
  if (!home_dir)
    return home_dir;
  const std::string key = "XDG_" + std::string(name) + "_DIR";
  auto config = xdg_base(env, "XDG_CONFIG_HOME", ".config");
  if (config) {
    if (auto text = env.read_file(path_join({*config, "user-dirs.dirs"}))) {
      if (auto dir = user_dir_from_file(*text, key, *home_dir))
        return *dir;
    }
  }
  // Only the desktop folder has a customary default; the others exist only
  // where the user's configuration names them.
  if (name == "DESKTOP")
    return path_join({*home_dir, "Desktop"});
  return make_error("the " + std::string(name) + " directory is not configured");
}

Result<std::string> below(Result<std::string> base, std::string_view child) {
  if (!base)
    return base;
  return path_join({*base, std::string(child)});
}

} // namespace

PathEnvironment PathEnvironment::system() {
  PathEnvironment env;
  env.getenv = [](std::string_view name) -> std::optional<std::string> {
    if (auto value = process_env(name))
      return value;
    if (name == "HOME") {
      if (auto home = user_database_home())
        return home->string();
    }
    return std::nullopt;
  };
  env.read_file = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in)
      return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  env.current_dir = [] {
    std::array<char, 4096> buffer{};
    if (::getcwd(buffer.data(), buffer.size()) == nullptr)
      return std::string("/");
    return std::string(buffer.data());
  };
  return env;
}

Result<std::string> resolve_directory(const PathEnvironment& env, std::string_view directory,
                                      std::string_view identifier) {
  const std::string id(identifier);
  if (directory == "home")
    return home(env);
  if (directory == "config")
    return xdg_base(env, "XDG_CONFIG_HOME", ".config");
  if (directory == "data" || directory == "local_data") {
    return xdg_base(env, "XDG_DATA_HOME", ".local/share");
  }
  if (directory == "cache")
    return xdg_base(env, "XDG_CACHE_HOME", ".cache");
  if (directory == "state")
    return xdg_base(env, "XDG_STATE_HOME", ".local/state");
  if (directory == "executable")
    return xdg_base(env, "XDG_BIN_HOME", ".local/bin");
  if (directory == "font")
    return below(xdg_base(env, "XDG_DATA_HOME", ".local/share"), "fonts");
  if (directory == "runtime") {
    if (auto value = absolute_env(env.getenv, "XDG_RUNTIME_DIR"))
      return path_normalize(*value);
    return make_error("the runtime directory is not set");
  }
  if (directory == "temp") {
    if (auto value = absolute_env(env.getenv, "TMPDIR"))
      return path_normalize(*value);
    return std::string("/tmp");
  }
  if (directory == "app_config")
    return below(xdg_base(env, "XDG_CONFIG_HOME", ".config"), id);
  if (directory == "app_data" || directory == "app_local_data") {
    return below(xdg_base(env, "XDG_DATA_HOME", ".local/share"), id);
  }
  if (directory == "app_cache")
    return below(xdg_base(env, "XDG_CACHE_HOME", ".cache"), id);
  if (directory == "app_log") {
    return below(below(xdg_base(env, "XDG_DATA_HOME", ".local/share"), id), "logs");
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> USER_DIRS = {{
      {"desktop", "DESKTOP"},
      {"document", "DOCUMENTS"},
      {"download", "DOWNLOAD"},
      {"picture", "PICTURES"},
      {"video", "VIDEOS"},
      {"audio", "MUSIC"},
      {"public", "PUBLICSHARE"},
      {"template", "TEMPLATES"},
  }};
  for (const auto& [name, xdg_name] : USER_DIRS) {
    if (directory == name)
      return user_dir(env, xdg_name);
  }
  return make_error("unknown directory: " + std::string(directory));
}

} // namespace zv::bridge
