#pragma once

// The per-user folders of the XDG base-directory layout.

#include <filesystem>
#include <optional>

namespace zv::desktop {

// $HOME, else the user database's entry for the effective user.
std::optional<std::filesystem::path> home_dir();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::optional<std::filesystem::path> data_home();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::optional<std::filesystem::path> config_home();
// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
std::optional<std::filesystem::path> cache_home();

} // namespace zv::desktop
