#include "update/install/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "update/bundle/bundle_files.h"
#include "update/bundle/folder_lock.h"
#include "update/bundle/staging.h"
#include "update/install/extract.h"
#include "update/trial/kept_copy.h"
#include "util/log.h"
#include "util/process.h"

namespace zv::update {
namespace fs = std::filesystem;
namespace {

constexpr char MOVE_FAILED[] = "Failed to move the new app into place";

Error move_error(const fs::path& from, const fs::path& to, int err) {
  return make_error("failed to move " + from.string() + " to " + to.string() + ": " +
                    std::strerror(err));
}

bool is_permission_error(int err) {
  return err == EACCES || err == EPERM;
}

// File systems that cannot trade two folders in one step say so with one of
// these; only then is the bundle moved aside and the new one moved in.
bool exchange_unsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

int real_rename(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int real_exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

void real_touch(const fs::path& path) {
  // The result is of no consequence: the refresh of the modification time is
  // a courtesy to the desktop, not part of the installation.
  (void)run_and_wait({"/usr/bin/touch", path.string()});
}

// Staging folders of an installation that was killed before it could remove
// them; nothing else in the parent folder carries these names. A bundle that
// was moved aside and never replaced, where the file system could not trade
// folders, is put back first rather than removed with its staging folder.
void remove_leftover_staging(const fs::path& bundle) {
  const fs::path parent = bundle.parent_path();
  std::error_code ec;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(CURRENT_STAGING_PREFIX, 0) != 0 && name.rfind(UPDATED_STAGING_PREFIX, 0) != 0)
      continue;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::directory)
      leftovers.push_back(it->path());
  }
  for (const fs::path& dir : leftovers) {
    std::error_code exists_ec;
    const fs::path saved = dir / "current_app";
    if (dir.filename().string().rfind(CURRENT_STAGING_PREFIX, 0) == 0 &&
        fs::symlink_status(bundle, exists_ec).type() == fs::file_type::not_found &&
        fs::symlink_status(saved, exists_ec).type() == fs::file_type::directory) {
      // The only copy of the application must never go with the leftovers.
      if (int err = real_rename(saved, bundle); err != 0) {
        log::warning("update", "cannot put the application left at " + saved.string() +
                                   " back in place: " + std::strerror(err));
        continue;
      }
    }
    remove_tree(dir);
  }
}

class Installation {
public:
  Installation(std::string_view archive, const InstallOptions& options)
      : m_archive(archive), m_options(options), m_bundle(options.bundle_path),
        m_exchange(options.exchange ? options.exchange : MoveFn(real_exchange)),
        m_rename(options.rename ? options.rename : MoveFn(real_rename)) {}

  Status run() {
    const fs::path parent = m_bundle.parent_path();
    // Staging beside the bundle keeps every rename on one file system; a
    // folder the user cannot write is the privileged helper's to change,
    // and its helper takes the folder's lock itself.
    const bool writable = !m_bundle.empty() && ::access(parent.c_str(), W_OK | X_OK) == 0;
    const int access_error = errno;
    if (writable) {
      auto taken = FolderLock::take(m_bundle, false);
      if (!taken)
        return taken.error();
      m_lock = std::move(*taken);
      // Under the lock, staging folders are those of an installation that
      // was killed: none of a live one can be there.
      remove_leftover_staging(m_bundle);
    }
    // Only a folder the self-updating install owns is ever replaced: a
    // program found in a shared folder, or anywhere without the marker, is
    // not the shell's bundle whatever the folder is called.
    if (m_bundle.empty() || !is_bundle(m_bundle)) {
      return make_error("refusing to replace " + m_bundle.string() + ": it has no " +
                        BUNDLE_MARKER);
    }
    if (!writable) {
      if (access_error == EACCES)
        return privileged();
      return make_error("cannot install into " + parent.string() + ": " +
                        std::strerror(access_error));
    }
    // Another installation of the same archive may have finished while this
    // one downloaded: the bundle already is what it would become.
    if (already_in_place()) {
      log::info("update",
                "version " + m_options.version + " is already in place in " + m_bundle.string());
      return {};
    }

    int err = 0;
    auto current = TempDir::create(parent, CURRENT_STAGING_PREFIX, &err);
    if (!current)
      return is_permission_error(err) ? privileged() : current.error();
    auto updated = TempDir::create(parent, UPDATED_STAGING_PREFIX, &err);
    if (!updated)
      return is_permission_error(err) ? privileged() : updated.error();
    // mkdtemp keeps a folder to its owner; the bundle is for every user
    // unless the archive's own top-level entry says otherwise.
    ::chmod(updated->path().c_str(), 0755);
    step(InstallStep::Staged);

    if (Status s = extract_bundle(m_archive, updated->path(), m_options.limits); !s)
      return s;
    if (Status s = check_unpacked(updated->path()); !s)
      return s;
    if (Status s = lay_bundle_files(updated->path(), m_options.version, m_options.signature); !s)
      return s;
    if (m_options.seal_trial) {
      if (Status s = seal_trial(updated->path()); !s)
        return s;
    }
    step(InstallStep::Unpacked);

    auto swapped = swap(*current, *updated);
    if (!swapped)
      return swapped.error();
    if (swapped->kind == Swap::NeedsPrivilege) {
      current->remove();
      updated->remove();
      return privileged();
    }
    step(InstallStep::Swapped);
    // The old build stays beside the bundle until the new one has shown its
    // main window; where it cannot, it goes with the staging folders.
    if (Status kept = keep_previous_build(swapped->previous, m_bundle); kept) {
      step(InstallStep::Kept);
    } else {
      log::warning("update", kept.error().message + "; the new build runs without a way back");
    }
    current->remove();
    updated->remove();
    step(InstallStep::Cleaned);
    touch();
    return {};
  }

private:
  struct Swap {
    enum Kind { Done, NeedsPrivilege } kind;
    fs::path previous; // where the old build is once done
  };

  // A signed archive that cannot run here is remembered as failed, so that
  // it is not fetched and unpacked again at every launch; an archive that
  // could not be unpacked (a full disk) may well install next time and is
  // not.
  Status check_unpacked(const fs::path& dir) const {
    StartCheck check = StartCheck::passed();
    if (Status files = check_program_files(dir, m_options.program); !files) {
      check = StartCheck::fails(files.error().message);
    } else {
      const fs::path launcher = dir / m_options.program.launcher;
      check = m_options.check_start ? m_options.check_start(launcher)
                                    : run_start_check(launcher, std::nullopt);
    }
    if (check)
      return {};
    // A check that could not run says nothing about the build: it is tried
    // again at the next launch.
    if (check.kind == StartCheck::Kind::Fails)
      remember_failure();
    return make_error(check.message);
  }

  bool already_in_place() const {
    const auto installed = read_release_record(m_bundle);
    const auto ours = signature_id(m_options.signature);
    return installed && ours && signature_id(installed->signature) == ours;
  }

  void remember_failure() const {
    const auto id = signature_id(m_options.signature);
    if (!id || m_options.version.empty())
      return;
    if (Status s = write_failed_record(m_bundle, FailedUpdate{m_options.version, *id}); !s)
      log::warning("update", s.error().message);
  }

  void step(InstallStep s) const {
    if (m_options.checkpoint)
      m_options.checkpoint(s);
  }

  void touch() const {
    if (m_options.touch) {
      m_options.touch(m_bundle);
    } else {
      real_touch(m_bundle);
    }
  }

  // Puts the unpacked bundle in place. The exchange trades the two folders
  // in one step, so the bundle path never names a missing or half-built
  // application; the old build is left in the staging folder.
  Result<Swap> swap(TempDir& current, TempDir& updated) {
    int err = m_exchange(updated.path(), m_bundle);
    if (err == 0)
      return Swap{Swap::Done, updated.path()};
    if (is_permission_error(err))
      return Swap{Swap::NeedsPrivilege, {}};
    if (!exchange_unsupported(err))
      return move_error(updated.path(), m_bundle, err);

    const fs::path saved = current.path() / "current_app";
    if (int aside = m_rename(m_bundle, saved); aside != 0) {
      if (is_permission_error(aside))
        return Swap{Swap::NeedsPrivilege, {}};
      return move_error(m_bundle, saved, aside);
    }
    std::error_code ec;
    if (fs::symlink_status(m_bundle, ec).type() != fs::file_type::not_found)
      remove_tree(m_bundle);
    if (int in = m_rename(updated.path(), m_bundle); in != 0) {
      // The running application must never be left missing: the saved
      // bundle goes back, and if even that fails it stays where it was saved.
      if (m_rename(saved, m_bundle) != 0) {
        current.keep();
        return make_error(move_error(updated.path(), m_bundle, in).message +
                          "; the previous application was kept at " + saved.string());
      }
      return move_error(updated.path(), m_bundle, in);
    }
    // The new bundle now lives at the bundle path; the staging folder is
    // already gone and must not be removed again under that name.
    updated.keep();
    return Swap{Swap::Done, saved};
  }

  // Hands the signed archive to the bundle's own helper, which checks it
  // again and installs it with administrator rights. It runs here, on the
  // installing thread, while the windows carry on.
  Status privileged() {
    // Root's helper takes the same lock.
    m_lock.reset();
    if (!m_options.privileged || !m_options.privileged->install(m_archive, m_options.signature,
                                                                m_options.version, m_bundle)) {
      return make_error(MOVE_FAILED);
    }
    return {};
  }

  std::string_view m_archive;
  const InstallOptions& m_options;
  fs::path m_bundle;
  MoveFn m_exchange;
  MoveFn m_rename;
  std::optional<FolderLock> m_lock;
};

} // namespace

InstallOptions default_install_options(const UpdateOffer& offer, ProgramFiles program) {
  InstallOptions o;
  o.bundle_path = offer.bundle_path;
  o.signature = offer.signature;
  o.version = offer.version;
  PkexecSettings pkexec;
  pkexec.helper = offer.executable_path;
  o.privileged = make_pkexec_installer(std::move(pkexec));
  o.program = std::move(program);
  return o;
}

Status apply_update(std::string_view archive, const InstallOptions& options) {
  return Installation(archive, options).run();
}

Status fetch_and_apply_update(const UpdateOffer& offer, HttpClient& http,
                              const ChunkCallback& on_chunk, const FinishCallback& on_finish,
                              const InstallOptions& options) {
  auto bytes = fetch_update(offer, http, on_chunk, on_finish);
  if (!bytes)
    return bytes.error();
  InstallOptions with_signature = options;
  if (with_signature.signature.empty())
    with_signature.signature = offer.signature;
  if (with_signature.version.empty())
    with_signature.version = offer.version;
  return apply_update(*bytes, with_signature);
}

} // namespace zv::update
