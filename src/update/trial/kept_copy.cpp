#include "update/trial/kept_copy.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "update/bundle/bundle_files.h"
#include "update/bundle/folder_lock.h"
#include "update/bundle/helper_entry.h"
#include "update/bundle/root_only.h"
#include "update/bundle/staging.h"
#include "util/file_read.h"
#include "util/log.h"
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

// The ticket holds this many hexadecimal digits while it is sealed; anything
// a start writes after the reveal is shorter.
constexpr std::size_t SEAL_DIGITS = 64;
constexpr char TICKET_REVEALED[] = "revealed\n";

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
  // Root's ticket cannot be read by the user; its length tells whether a
  // start has written it since. A user who writes it back to that length
  // only keeps a trial open that root will not end in a roll-back.
  struct stat ticket {};
  if (::lstat((bundle / TRIAL_TICKET).c_str(), &ticket) == 0 &&
      (!S_ISREG(ticket.st_mode) || static_cast<std::size_t>(ticket.st_size) != SEAL_DIGITS)) {
    return std::nullopt;
  }
  auto record = read_release_record(bundle);
  if (!record)
    return std::nullopt;
  return std::move(record->signature);
}

Status seal_trial(const fs::path& dir) {
  unsigned char random[SEAL_DIGITS / 2];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    return os_error("cannot make the trial's seal", errno);
  static const char HEX[] = "0123456789abcdef";
  std::string seal;
  for (const unsigned char byte : random) {
    seal += HEX[byte >> 4];
    seal += HEX[byte & 0xF];
  }
  // The modes are set on the open files, whatever the creation mask says.
  const std::pair<const char*, mode_t> files[] = {{TRIAL_SEAL, 0600}, {TRIAL_TICKET, 0622}};
  for (const auto& [name, mode] : files) {
    const fs::path path = dir / name;
    const UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || ::fchmod(fd.get(), mode) != 0 || write_all(fd.get(), seal) != 0)
      return os_error("cannot write " + path.string(), errno);
  }
  return {};
}

bool trial_still_sealed(const fs::path& bundle) {
  // Both must be root's own regular files: a ticket made by anyone else is
  // not the one root laid.
  for (const char* name : {TRIAL_TICKET, TRIAL_SEAL}) {
    struct stat st {};
    if (::lstat((bundle / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0)
      return false;
  }
  const auto ticket = read_small_regular_file(bundle / TRIAL_TICKET, SEAL_DIGITS);
  const auto seal = read_small_regular_file(bundle / TRIAL_SEAL, SEAL_DIGITS);
  return ticket && seal && seal->size() == SEAL_DIGITS && *ticket == *seal;
}

Result<RollBack> roll_back(const fs::path& bundle, const std::string& trial,
                           const ProgramFiles& program) {
  auto lock = FolderLock::take(bundle, true);
  if (!lock)
    return lock.error();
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
  const auto failed_id = record ? signature_id(record->signature) : std::nullopt;
  if (!failed_id) {
    log::warning("update", "the build put back in " + bundle.string() +
                               " cannot remember which update failed: its record is unreadable");
  } else if (Status written =
                 write_failed_record(bundle, FailedUpdate{record->version, *failed_id});
             !written) {
    log::warning("update", written.error().message);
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
  if (trial_of(bundle) != trial)
    return;
  // In a folder only root may change the copy stays until the next update
  // replaces it; the ticket tells root's helper that the trial passed.
  if (::access(bundle.parent_path().c_str(), W_OK | X_OK) != 0) {
    const fs::path ticket = bundle / TRIAL_TICKET;
    const UniqueFd fd(
        ::open(ticket.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        write_all(fd.get(), TICKET_REVEALED) != 0) {
      log::warning("update", "cannot end the trial of the build in " + bundle.string() + ": " +
                                 std::strerror(errno));
    }
    return;
  }
  // An installation under way will replace the copy anyway; the next start
  // ends the trial otherwise.
  auto lock = FolderLock::take(bundle, false);
  if (!lock) {
    log::info("update", lock.error().message);
    return;
  }
  if (trial_of(bundle) == trial)
    discard(kept_copy_path(bundle));
}

} // namespace zv::update
