/*
 * Checks that an unpacked build has the programs it needs to start, and replaces the bundle
 * records inside it with ones written here.
 */
#include "update/bundle/staged_tree.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "update/bundle/bundle_files.h"
#include "update/bundle/staging.h"

namespace zv::update {
namespace fs = std::filesystem;

Status check_program_files(const fs::path& dir, const ProgramFiles& program) {
  if (program.launcher.empty())
    return make_error("no program is named for the update to check");
  std::vector<std::string> names{program.launcher};
  names.insert(names.end(), program.libraries.begin(), program.libraries.end());
  for (const auto& name : names) {
    struct stat st {};
    // lstat reports a link itself, so even a link to a good program fails the regular-file test
    // below.
    if (::lstat((dir / name).c_str(), &st) != 0) {
      if (errno == ENOENT)
        return make_error("the update holds no " + name);
      return make_error("cannot inspect the update's " + name + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
      return make_error("the update's " + name + " is not a regular file");
    // Libraries must pass this too: mode 0755 passes, 0644 fails.
    if ((st.st_mode & S_IXUSR) == 0)
      return make_error("the update's " + name + " is not executable");
  }
  return {};
}

Status lay_bundle_files(const fs::path& dir, const std::string& version,
                        const std::string& signature) {
  // This comes before the signature test, so a call with an empty signature also leaves no release
  // record from the archive behind.
  for (const char* name :
       {FAILED_RECORD, RELEASE_RECORD, BUNDLE_MARKER, TRIAL_TICKET, TRIAL_SEAL}) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling one is found and removed too.
    if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found)
      remove_tree(dir / name);
  }
  if (Status s = write_bundle_marker(dir); !s)
    return s;
  if (signature.empty())
    return {};
  return write_release_record(dir, ReleaseRecord{version, signature});
}

} // namespace zv::update
