#pragma once

// The per-user folders of the XDG base-directory layout, for every layer that
// keeps or looks up files of the user.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// Reads one environment variable; tests pass their own in place of the
// process environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> process_env(std::string_view name);

// The user database's home folder for the effective user.
std::optional<std::filesystem::path> user_database_home();

// Looks up the user database's home folder; tests pass their own.
using HomeLookup = std::function<std::optional<std::filesystem::path>()>;

// The user's home folder: $HOME when it holds an absolute path, else the
// user database's entry (`database`).
std::optional<std::filesystem::path> home_dir(const EnvLookup& env, const HomeLookup& database);

// $name when it holds an absolute path. The XDG rules call a relative value
// invalid, to be ignored as if unset.
std::optional<std::string> absolute_env(const EnvLookup& env, std::string_view name);

// One base folder by the XDG rule: $variable when it is an absolute path, else
// `below_home` inside `home`; nothing when neither is known.
std::optional<std::filesystem::path> xdg_base_dir(const EnvLookup& env, std::string_view variable,
                                                  const std::optional<std::filesystem::path>& home,
                                                  std::string_view below_home);

// The process's own folders.
// home_dir of the process environment and the user database.
std::optional<std::filesystem::path> home_dir();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::optional<std::filesystem::path> data_home();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::optional<std::filesystem::path> config_home();
// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
std::optional<std::filesystem::path> cache_home();
// $XDG_DATA_DIRS (absolute entries only), else /usr/local/share and /usr/share.
std::vector<std::filesystem::path> data_dirs();
// $XDG_CONFIG_DIRS (absolute entries only), else /etc/xdg.
std::vector<std::filesystem::path> config_dirs();
// $XDG_CURRENT_DESKTOP's names, lower-cased, in order.
std::vector<std::string> current_desktops();

// The file in $XDG_CONFIG_HOME that names the user's well-known folders
// (desktop, downloads, documents, ...).
inline constexpr char USER_DIRS_FILE[] = "user-dirs.dirs";

// The folder a user-dirs.dirs text names for `name` ("DOWNLOAD" for its line
// XDG_DOWNLOAD_DIR="..."). The file is written to be sourced by a shell, so
// the last line that sets the folder wins. A value is either "$HOME/Path" or
// "/Path", double-quoted, with a shell's backslash escapes; a line of any
// other form is passed over, and lines that begin with '#' are comments. A
// folder set to the home folder itself ("$HOME") is one the user turned off:
// it is the home folder, and nothing is made in its place. Nothing when no
// line sets the folder.
std::optional<std::filesystem::path> parse_user_dir(std::string_view text, std::string_view name,
                                                    const std::filesystem::path& home);
// The user's download folder: the one user-dirs.dirs names, else ~/Downloads.
std::optional<std::filesystem::path> download_dir();

} // namespace zv
