#pragma once

// Folders that an installation creates for a while and removes again.

#include <filesystem>
#include <string>

#include "util/result.h"

namespace zv::update {

// Deletes a tree even where it holds read-only directories, which a plain
// recursive removal cannot empty. Symbolic links are removed, never followed.
void remove_tree(const std::filesystem::path& path);

// A directory made with mkdtemp (mode 0700), removed with its contents when
// it goes out of scope unless it was told to keep it.
class TempDir {
public:
  // `errno_out`, when given, receives the errno of a failed creation so the
  // caller can tell a permission problem from others.
  static Result<TempDir> create(const std::filesystem::path& root, const std::string& prefix,
                                int* errno_out = nullptr);
  TempDir(TempDir&& o) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  TempDir& operator=(TempDir&&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return m_path; }
  void keep() { m_keep = true; }
  // Removes it now rather than at the end of the scope.
  void remove();

private:
  explicit TempDir(std::filesystem::path p) : m_path(std::move(p)) {}
  std::filesystem::path m_path;
  bool m_keep = false;
};

} // namespace zv::update
