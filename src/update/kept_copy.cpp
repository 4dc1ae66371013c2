#include "update/kept_copy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "update/bundle_files.h"
#include "update/helper_entry.h"
#include "update/root_only.h"
#include "update/staging.h"
#include "util/process.h"
#include "util/unique_fd.h"

namespace zv::update {
namespace fs = std::filesystem;
namespace {

// Where a tree waits while it is removed: a staging folder of the prefix an
// installation clears, so that a removal cut short is finished by the next
// installation rather than left for ever.
constexpr char DISCARD_PREFIX[] = ".shell_current_app";

Error os_error(const std::string& what, int err) {
  return make_error(what + ": " + std::strerror(err));
}

// Holds an exclusive lock on the bundle's parent folder for its lifetime.
class ParentLock {
public:
  explicit ParentLock(const fs::path& bundle)
      : m_fd(::open(bundle.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd) {
      while (::flock(m_fd.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }

private:
  UniqueFd m_fd;
};

bool is_real_directory(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// Takes the tree away from its name at once, then removes it.
void discard(const fs::path& tree) {
  auto bin = TempDir::create(tree.parent_path(), DISCARD_PREFIX);
  if (!bin || ::rename(tree.c_str(), (bin->path() / "discarded").c_str()) != 0)
    remove_tree(tree);
}

// Trades the two folders in one step where the file system can; elsewhere
// moves `bundle` aside, `kept` in, and puts `bundle` back when that fails.
// Afterwards `kept` names the folder that was at `bundle`.
Status trade(const fs::path& kept, const fs::path& bundle) {
  if (::renameat2(AT_FDCWD, kept.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) == 0)
    return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    return os_error("cannot put " + kept.string() + " back in place of " + bundle.string(), errno);
  const fs::path aside = kept.string() + ".failed";
  if (::rename(bundle.c_str(), aside.c_str()) != 0)
    return os_error("cannot move " + bundle.string() + " aside", errno);
  if (::rename(kept.c_str(), bundle.c_str()) != 0) {
    const int err = errno;
    (void)::rename(aside.c_str(), bundle.c_str());
    return os_error("cannot put " + kept.string() + " back", err);
  }
  if (::rename(aside.c_str(), kept.c_str()) != 0)
    discard(aside);
  return {};
}

} // namespace

Status keep_previous_build(const fs::path& previous, const fs::path& bundle) {
  const ParentLock lock(bundle);
  const fs::path kept = kept_copy_path(bundle);
  std::error_code ec;
  if (fs::symlink_status(kept, ec).type() != fs::file_type::not_found)
    discard(kept);
  if (::rename(previous.c_str(), kept.c_str()) != 0)
    return os_error("cannot keep the previous build at " + kept.string(), errno);
  return {};
}

std::optional<std::string> trial_of(const fs::path& bundle) {
  if (!is_real_directory(kept_copy_path(bundle)))
    return std::nullopt;
  auto record = read_release_record(bundle);
  if (!record)
    return std::nullopt;
  return std::move(record->signature);
}

Result<RollBack> roll_back(const fs::path& bundle, const std::string& trial,
                           const ProgramFiles& program) {
  const ParentLock lock(bundle);
  if (trial_of(bundle) != trial)
    return RollBack::NotNeeded;
  const fs::path kept = kept_copy_path(bundle);
  if (Status whole = check_program_files(kept, program); !whole) {
    return make_error("the kept build at " + kept.string() +
                      " cannot be put back: " + whole.error().message);
  }
  const auto record = read_release_record(bundle);
  if (Status traded = trade(kept, bundle); !traded)
    return traded.error();
  // Without this record the check would offer the failed build again at the
  // next launch; failing to write it costs one more failed attempt, no more.
  if (record) {
    (void)write_failed_record(
        bundle, FailedUpdate{record->version, signature_id(record->signature).value_or("unknown")});
  }
  discard(kept);
  return RollBack::Done;
}

Result<RollBack> put_previous_back(const fs::path& bundle, const std::string& trial,
                                   const ProgramFiles& program, const RootRollBack& root) {
  if (::access(bundle.parent_path().c_str(), W_OK | X_OK) == 0 || errno != EACCES)
    return roll_back(bundle, trial, program);
  // Root runs the kept build's launcher and helper; if the user could change
  // either, asking for the password would hand root to the user's processes.
  const fs::path kept = kept_copy_path(bundle);
  const fs::path launcher = kept / program.launcher;
  const std::function<Status(const fs::path&)> trusted =
      root.check_trusted ? root.check_trusted : check_root_only;
  for (const fs::path& file : {launcher, kept / ZV_UPDATE_HELPER_LIBRARY}) {
    if (Status s = trusted(file); !s)
      return s.error();
  }
  auto status =
      run_and_wait({root.pkexec, launcher.string(), ZV_ROLL_BACK_FLAG, bundle.string(), trial});
  if (!status)
    return status.error();
  if (*status != 0)
    return make_error("the privileged roll-back ended with status " + std::to_string(*status));
  return trial_of(bundle) == trial ? RollBack::NotNeeded : RollBack::Done;
}

void end_trial(const fs::path& bundle, const std::string& trial) {
  // In a folder only root may change the copy stays until the next update
  // replaces it; the user's record already says the trial passed.
  if (::access(bundle.parent_path().c_str(), W_OK | X_OK) != 0)
    return;
  const ParentLock lock(bundle);
  if (trial_of(bundle) == trial)
    discard(kept_copy_path(bundle));
}

} // namespace zv::update
