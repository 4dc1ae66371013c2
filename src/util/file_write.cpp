/*
 * Writes the content to a temporary sibling, syncs and closes it, then renames it over the target;
 * a failure after the open unlinks the sibling and returns the error.
 */
#include "util/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "util/unique_fd.h"

namespace zv {

Status replace_file(const std::filesystem::path& path, std::string_view content) {
  // The same directory keeps both names on one filesystem, as rename needs; the process id keeps
  // two processes' temporaries apart.
  const std::filesystem::path temp =
      path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()));
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) {
    return make_error(std::strerror(errno));
  }
  if (const int error = write_all(fd.get(), content); error != 0) {
    fd.reset();
    ::unlink(temp.c_str());
    return make_error(std::strerror(error));
  }
  // The first error is kept, since close and unlink may overwrite errno.
  int error = ::fsync(fd.get()) == 0 ? 0 : errno;
  // The close is checked: a delayed write error shows only there.
  if (::close(fd.release()) != 0 && error == 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temp.c_str());
    return make_error(std::strerror(error));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temp.c_str());
    return make_error(std::strerror(error));
  }
  return {};
}

} // namespace zv
