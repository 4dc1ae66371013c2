/*
 * Removes folder trees that may hold read-only directories, and ties a temporary folder's life to
 * one owning object.
 */
#include "update/bundle/staging.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zv::update {
namespace fs = std::filesystem;

void remove_tree(const fs::path& path) {
  std::error_code ec;
  if (fs::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec)
    return;
  for (auto it = fs::recursive_directory_iterator(
           path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The mode changes before increment opens the folder, so the walk can enter it and the second
    // remove_all can empty it. Links are passed over because chmod would act on their target.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      ::chmod(it->path().c_str(), S_IRWXU);
  }
  ::chmod(path.c_str(), S_IRWXU);
  fs::remove_all(path, ec);
}

Result<TempDir> TempDir::create(const fs::path& root, const std::string& prefix, int* errno_out) {
  std::string pattern = (root / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    // Saved at once, since building the message may overwrite errno.
    const int err = errno;
    if (errno_out)
      *errno_out = err;
    return make_error("failed to create a temporary directory in " + root.string() + ": " +
                      std::strerror(err));
  }
  return TempDir(pattern);
}

TempDir::TempDir(TempDir&& o) noexcept : m_path(std::move(o.m_path)), m_keep(o.m_keep) {
  // Only the new object may delete the folder now.
  o.m_keep = true;
}

TempDir::~TempDir() {
  remove();
}

void TempDir::remove() {
  if (!m_keep && !m_path.empty())
    remove_tree(m_path);
  m_keep = true;
}

} // namespace zv::update
