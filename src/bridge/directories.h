#pragma once

// Well-known directories of the user, found the XDG way: environment first,
// the user-dirs file for the media folders, the usual defaults otherwise.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zv::bridge {

// Where the directory lookup reads the outside world; tests replace it.
struct PathEnvironment {
  std::function<std::optional<std::string>(std::string_view name)> getenv;
  std::function<std::optional<std::string>(const std::string& path)> read_file;
  std::function<std::string()> current_dir;
  // The user database's home folder, for when $HOME does not name one.
  std::function<std::optional<std::filesystem::path>()> database_home;

  // The process environment, the real file system, the real working
  // directory and the real user database.
  static PathEnvironment system();
};

// Directory names understood by resolve_directory: home, config, data,
// local_data, cache, state, runtime, temp, executable, font, desktop,
// document, download, picture, video, audio, public, template, app_config,
// app_data, app_local_data, app_cache, app_log. The app_ ones end in the
// application identifier.
Result<std::string> resolve_directory(const PathEnvironment& env, std::string_view directory,
                                      std::string_view identifier);

} // namespace zv::bridge
