#pragma once

// Which application the desktop starts for a MIME type (a URL scheme is the
// type x-scheme-handler/<scheme>), read from the same files the desktop reads:
// the mimeapps.list files of the XDG layout and the installed desktop entries.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zv::desktop {

struct MimeSearchPaths {
  // mimeapps.list files, most important first.
  std::vector<std::filesystem::path> mimeapps_lists;
  // Folders of installed desktop entries, most important first.
  std::vector<std::filesystem::path> application_dirs;

  // The current user's: $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME
  // and $XDG_DATA_DIRS, each with the lists of $XDG_CURRENT_DESKTOP first.
  static std::optional<MimeSearchPaths> for_this_process();
};

// The desktop id (file name such as "browser.desktop") of the entry the
// desktop would start for `mime`: the first installed default of the lists,
// else the first installed added association, else the first installed entry
// that declares the type and no list removes. Empty when nothing handles it.
std::optional<std::string> default_handler(const MimeSearchPaths& paths, const std::string& mime);

// Whether the desktop entry at `entry` lists `mime` among its MimeType values.
bool entry_declares(const std::filesystem::path& entry, const std::string& mime);

// The path of the installed entry `desktop_id`, if there is one.
std::optional<std::filesystem::path> find_desktop_entry(const MimeSearchPaths& paths,
                                                        const std::string& desktop_id);

} // namespace zv::desktop
