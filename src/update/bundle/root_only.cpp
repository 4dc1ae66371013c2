/*
 * Climbs from a path to the root directory and stops with an error at the first step that is a
 * link, belongs to another user or is writable by group or others.
 */
#include "update/bundle/root_only.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zv::update {
namespace fs = std::filesystem;

Status check_root_only(const fs::path& path) {
  if (!path.is_absolute())
    return make_error(path.string() + " is not an absolute path");
  fs::path p = path.lexically_normal();
  while (true) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
      return make_error("cannot inspect " + p.string() + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode))
      return make_error(p.string() + " is a symbolic link");
    if (st.st_uid != 0)
      return make_error(p.string() + " is not owned by root");
    // The sticky bit earns no exception: a folder of mode 1777 is refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return make_error(p.string() + " is writable by group or others");
    // The root directory is its own parent, so the climb must end here, after checking it too.
    if (!p.has_relative_path())
      return {};
    p = p.parent_path();
  }
}

} // namespace zv::update
