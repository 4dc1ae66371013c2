#pragma once

// A fresh folder for one test, removed with everything in it when the test
// is done.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zv::test {

class ScratchDir {
public:
  // Makes `<under>/<name>-XXXXXX` with a unique suffix, readable by this user
  // only; `under` defaults to the temporary folder.
  explicit ScratchDir(std::string_view name = "zv-test",
                      const std::filesystem::path& under = std::filesystem::temp_directory_path()) {
    std::string pattern = (under / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a scratch folder under " + under.string());
    m_path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    make_writable();
    std::filesystem::remove_all(m_path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
  // Tests leave read-only folders behind (unpacked archives, refused
  // writes); their entries can only be removed once the folder is writable
  // again. Each folder is opened after its own permissions are set, so the
  // walk reaches folders that were closed to it.
  void make_writable() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto owner_all = fs::perms::owner_all;
    fs::permissions(m_path, owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(
             m_path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), owner_all, fs::perm_options::add, ec);
    }
  }

  std::filesystem::path m_path;
};

} // namespace zv::test
