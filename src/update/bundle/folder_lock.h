#pragma once

// One change at a time to the folder that holds a bundle: an installation, a
// roll-back and the removal of the kept copy each hold an exclusive lock on
// the bundle's parent folder from their first look at it to their last
// change. Processes of every user who may change the folder take the same
// lock, root's helper included.

#include <filesystem>

#include "util/result.h"
#include "util/unique_fd.h"

namespace zv::update {

class FolderLock {
public:
  // Waits for the lock when `wait` is set; otherwise fails at once, with a
  // message saying another change is under way, when someone holds it.
  static Result<FolderLock> take(const std::filesystem::path& bundle, bool wait);

  FolderLock(FolderLock&&) = default;
  FolderLock& operator=(FolderLock&&) = default;
  // Gives the lock up before the end of the scope.
  void release() { m_fd.reset(); }

private:
  explicit FolderLock(UniqueFd fd) : m_fd(std::move(fd)) {}
  UniqueFd m_fd;
};

} // namespace zv::update
