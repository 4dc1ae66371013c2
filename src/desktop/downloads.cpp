#include "desktop/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "util/unique_fd.h"
#include "util/utf8.h"

namespace zv::desktop {

namespace {

bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a
// character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes)
    return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

} // namespace

std::string safe_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : replace_invalid_utf8(std::string(suggested))) {
    if (!is_control(static_cast<unsigned char>(c)))
      name += c;
  }
  // No hidden file, and nothing a shell or file manager would trim away.
  const auto first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
    name.pop_back();
  if (name.empty())
    return DEFAULT_DOWNLOAD_NAME;
  if (name.size() > MAX_FILE_NAME_BYTES) {
    const auto dot = name.rfind('.');
    const std::string extension =
        dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : std::string();
    name = std::string(utf8_prefix(name, MAX_FILE_NAME_BYTES - extension.size())) + extension;
  }
  return name;
}

std::string numbered_name(std::string_view name, int n) {
  const std::string suffix = " (" + std::to_string(n) + ")";
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return std::string(name) + suffix;
  return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

Result<std::filesystem::path> reserve_download(const std::filesystem::path& dir,
                                               std::string_view suggested) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec)
    return make_error(ec.message());
  const std::string name = safe_file_name(suggested);
  for (int n = 0; n <= MAX_NAME_SUFFIX; ++n) {
    const std::filesystem::path file = dir / (n == 0 ? name : numbered_name(name, n));
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd)
      return file;
    if (errno != EEXIST)
      return make_error(std::strerror(errno));
  }
  return make_error("every name for " + name + " is taken");
}

void release_download(const std::filesystem::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
    ::unlink(file.c_str());
}

platform::DesktopNotice download_notice(const std::filesystem::path& file, bool finished) {
  platform::DesktopNotice notice;
  notice.body = file.filename().string();
  if (!finished) {
    notice.title = "Download failed";
    return notice;
  }
  notice.title = "Download finished";
  notice.actions = {{"default", "Show in Folder"}, {SHOW_IN_FOLDER_ACTION, "Show in Folder"}};
  return notice;
}

} // namespace zv::desktop
