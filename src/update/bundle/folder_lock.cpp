/*
 * Takes an exclusive flock on the folder above a bundle and moves the open descriptor into the
 * returned FolderLock, which holds the lock through it.
 */
#include "update/bundle/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace zv::update {

Result<FolderLock> FolderLock::take(const std::filesystem::path& bundle, bool wait) {
  const std::filesystem::path parent = bundle.parent_path();
  UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd)
    return make_error("cannot open " + parent.string() + ": " + std::strerror(errno));
  const int how = wait ? LOCK_EX : LOCK_EX | LOCK_NB;
  while (::flock(fd.get(), how) != 0) {
    // A signal can interrupt the wait without settling who has the lock, so the call is repeated.
    if (errno == EINTR)
      continue;
    if (errno == EWOULDBLOCK)
      return make_error("another update of " + bundle.string() + " is under way");
    return make_error("cannot lock " + parent.string() + ": " + std::strerror(errno));
  }
  return FolderLock(std::move(fd));
}

} // namespace zv::update
