/*
 * Finds the user's home, data, config, cache and download folders from environment variables, with
 * defaults for those that are unset. Single-folder variables pass through absolute_env(), so an
 * empty or relative value counts as unset; lists are split by split_env() and lose their relative
 * entries. download_dir() builds on the rest: it takes the config folder, reads the user-dirs file
 * there and has parse_user_dir() choose and unquote the value. Nothing is cached, so each call
 * reads the environment again.
 */
#include "util/xdg.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/ascii.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

// The non-empty entries of a colon-separated list in the environment.
std::vector<std::string> split_env(std::string_view name) {
  std::vector<std::string> parts;
  const auto value = process_env(name);
  if (!value)
    return parts;
  const std::string& text = *value;
  std::size_t start = 0;
  // A trailing colon leaves start equal to the size; that last piece is empty and is dropped.
  // "/a::/b:" gives "/a" and "/b".
  while (start <= text.size()) {
    const auto colon = text.find(':', start);
    const auto end = colon == std::string::npos ? text.size() : colon;
    if (end > start)
      parts.push_back(text.substr(start, end - start));
    if (colon == std::string::npos)
      break;
    start = colon + 1;
  }
  return parts;
}

std::vector<fs::path> dirs_from_env_or(std::string_view name, std::vector<fs::path> fallback) {
  std::vector<fs::path> dirs;
  for (const auto& part : split_env(name)) {
    // split_env() returns no empty parts, so front() is valid here.
    if (part.front() == '/')
      dirs.emplace_back(part);
  }
  // The fallback also applies when the variable is set but holds no absolute entry, as with "a:b".
  return dirs.empty() ? fallback : dirs;
}

// "/a/b/" and "/a/b" name one folder; "/" stays as it is.
fs::path without_trailing_separator(const fs::path& path) {
  // Normalizing works on the text alone: "." and ".." are folded without following symbolic links.
  // "/a/b/" keeps an empty last element, which parent_path() then removes.
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path())
    normal = normal.parent_path();
  return normal;
}

// The rest of a double-quoted shell word up to its closing quote, with the
// backslash escapes a shell undoes there; nothing without a closing quote.
std::optional<std::string> unquote(std::string_view quoted) {
  std::string value;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c == '"')
      return value;
    // A backslash before another character stays in the value: \$a\b" becomes $a\b.
    if (c == '\\' && i + 1 < quoted.size() &&
        std::string_view("$`\"\\").find(quoted[i + 1]) != std::string_view::npos) {
      value += quoted[++i];
      continue;
    }
    value += c;
  }
  return std::nullopt;
}

// A value of the file's two forms, "$HOME/Path" (or "$HOME" alone) and
// "/Path", from just after its opening quote; nothing for any other. The
// home folder is named only by the unescaped word.
std::optional<fs::path> user_dir_value(std::string_view quoted, const fs::path& home) {
  // Tested before unquoting, so an escaped \$HOME/x is not taken for the home folder; it unquotes
  // to text without a leading slash and is refused.
  const bool below_home = quoted.starts_with("$HOME");
  if (below_home)
    quoted.remove_prefix(5);
  const auto value = unquote(quoted);
  if (!value)
    return std::nullopt;
  // "$HOMEX/a" leaves "X/a" and is refused. The strings are joined because the path operator /
  // would discard home when the right side is absolute.
  if (below_home && (value->empty() || value->front() == '/'))
    return without_trailing_separator(fs::path(home.string() + *value));
  if (!below_home && !value->empty() && value->front() == '/')
    return without_trailing_separator(fs::path(*value));
  return std::nullopt;
}

std::optional<fs::path> own_base_dir(std::string_view variable, std::string_view below_home) {
  return xdg_base_dir(process_env, variable, home_dir(), below_home);
}

} // namespace

std::optional<std::string> process_env(std::string_view name) {
  // The view may not end in a zero byte, which getenv needs, hence the temporary string. A
  // variable set to nothing gives an empty string, not nullopt.
  if (const char* value = std::getenv(std::string(name).c_str()))
    return std::string(value);
  return std::nullopt;
}

std::optional<fs::path> user_database_home() {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no limit, so a fixed size takes over.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is not an error: the call returns 0 and leaves found null.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  // pw_dir points into buffer, so it is copied into the path before buffer goes away.
  return fs::path(found->pw_dir);
}

std::optional<std::string> absolute_env(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty() || value->front() != '/')
    return std::nullopt;
  return value;
}

std::optional<fs::path> xdg_base_dir(const EnvLookup& env, std::string_view variable,
                                     const std::optional<fs::path>& home,
                                     std::string_view below_home) {
  if (auto value = absolute_env(env, variable))
    return fs::path(*value);
  if (!home)
    return std::nullopt;
  return *home / below_home;
}

std::optional<fs::path> home_dir(const EnvLookup& env, const HomeLookup& database) {
  if (auto home = absolute_env(env, "HOME"))
    return fs::path(*home);
  // Calling an empty std::function would throw, so an unset lookup gives nothing instead.
  return database ? database() : std::nullopt;
}

std::optional<fs::path> home_dir() {
  return home_dir(process_env, user_database_home);
}

std::optional<fs::path> data_home() {
  return own_base_dir("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> config_home() {
  return own_base_dir("XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> cache_home() {
  return own_base_dir("XDG_CACHE_HOME", ".cache");
}

std::vector<fs::path> data_dirs() {
  return dirs_from_env_or("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
}

std::vector<fs::path> config_dirs() {
  return dirs_from_env_or("XDG_CONFIG_DIRS", {"/etc/xdg"});
}

std::vector<std::string> current_desktops() {
  std::vector<std::string> names;
  for (const auto& name : split_env("XDG_CURRENT_DESKTOP"))
    names.push_back(ascii_lowercase(name));
  return names;
}

std::optional<fs::path> parse_user_dir(std::string_view text, std::string_view name,
                                       const fs::path& home) {
  // The key includes the equals sign and opening quote, so lines with spaces around "=" or an
  // unquoted value do not match.
  const std::string key = "XDG_" + std::string(name) + "_DIR=\"";
  std::optional<fs::path> found;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
      line.remove_prefix(1);
    if (!line.starts_with(key))
      continue;
    line.remove_prefix(key.size());
    // Only a usable value replaces an earlier one; a later malformed line leaves found as it was.
    if (auto dir = user_dir_value(line, home))
      found = std::move(dir);
  }
  return found;
}

std::optional<fs::path> download_dir() {
  const auto home = home_dir();
  if (!home)
    return std::nullopt;
  if (const auto config = config_home()) {
    std::ifstream in(*config / USER_DIRS_FILE);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      if (auto dir = parse_user_dir(text.str(), "DOWNLOAD", *home))
        return dir;
    }
  }
  // Reached when the file cannot be opened as well as when no line in it gives a usable folder.
  return *home / "Downloads";
}

} // namespace zv
