#pragma once

// Where downloads go: the user's download folder, under a name made from
// the one the page suggests, never over a file that is already there. The
// file is made (empty, not executable) before the download writes to it, so
// no other file can take the name in between.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/permissions.h"
#include "platform/web_content.h"
#include "util/result.h"

namespace zv::desktop {

// Whose pages may save files. The hosted application's own pages (its
// scheme, a host in the product domain) save at once, as a browser tab does
// for the site the user is on. A web page of another site in the same
// windows (a sign-in host, a plain-http page) may start a download only
// when the user says yes to a question that names the site. Nothing else
// downloads: the shell's own pages, blank, data and local pages, and windows
// that are not the main window or its popups.
enum class DownloadDecision { Save, Ask, Refuse };

// `from_app_window`: the page is in the main window or one of its popups.
DownloadDecision decide_download(const core::PermissionPolicy& policy, std::string_view page_url,
                                 bool from_app_window);

// "login.example wants to download “report.pdf”", saved or refused by the
// user; `file_name` is the name the file will get.
platform::Question download_question(std::string_view app_name, std::string_view page_url,
                                     std::string_view file_name);

// "report (1).pdf" up to "report (999).pdf"; a page that fills all of them
// gets no more downloads under that name.
inline constexpr int MAX_NAME_SUFFIX = 999;
// Names are cut to this many bytes (the extension kept), well under the
// file system's limit with a suffix added.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 200;
inline constexpr char DEFAULT_DOWNLOAD_NAME[] = "download";

// A plain file name from a suggested one, which is outside input: only its
// last path component, without control, format (bidirectional controls,
// zero-width characters) or separator characters, not hidden (no leading
// dot), never "." or "..", valid UTF-8 cut at a character boundary, and
// DEFAULT_DOWNLOAD_NAME when nothing is left.
std::string safe_file_name(std::string_view suggested);

// "name.ext" -> "name (n).ext"; a name without an extension gets the suffix
// at its end.
std::string numbered_name(std::string_view name, int n);

// Makes the file for a download in `dir` (created when missing): the safe
// name, or the first numbered one that does not exist yet. Created
// exclusively, so an existing file (or a link planted under the name) is
// never opened, let alone overwritten.
Result<std::filesystem::path> reserve_download(const std::filesystem::path& dir,
                                               std::string_view suggested);

// Removes a reserved file that a failed download left empty; a file with
// content is the user's and stays.
void release_download(const std::filesystem::path& file);

// Downloads running at once; a page that starts more gets them cancelled.
inline constexpr std::size_t MAX_ACTIVE_DOWNLOADS = 4;
// The notice's action that shows the file in its folder. The file itself is
// never opened: a click on the notice shows it in its folder too.
inline constexpr char SHOW_IN_FOLDER_ACTION[] = "show-in-folder";

// "Download finished" with the file's name and the show-in-folder actions,
// or "Download failed" with the name alone.
platform::DesktopNotice download_notice(const std::filesystem::path& file, bool finished);

} // namespace zv::desktop
