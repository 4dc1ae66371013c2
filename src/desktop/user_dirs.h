#pragma once

// The per-user folders of the XDG base-directory layout.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zv::desktop {

// $HOME, else the user database's entry for the effective user.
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

} // namespace zv::desktop
