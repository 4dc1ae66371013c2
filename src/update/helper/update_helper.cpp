#include "update/helper/update_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "update/bundle/helper_entry.h"
#include "update/check/updater.h"
#include "update/install/install.h"
#include "update/release/release_floor.h"
#include "update/release/signed_release.h"
#include "update/trial/kept_copy.h"
#include "util/log.h"
#include "util/unique_fd.h"

namespace zv::update {
namespace fs = std::filesystem;
namespace {

// The helper's lines go to its standard error, which pkexec hands on to the
// shell's. A few error texts quote what they were given; the signature is
// left out of them.
std::string loggable(std::string text, const std::vector<std::string>& args) {
  if (args.size() == 6 && args[1] == ZV_UPDATE_HELPER_FLAG && !args[3].empty()) {
    for (auto at = text.find(args[3]); at != std::string::npos; at = text.find(args[3], at))
      text.replace(at, args[3].size(), "(the offered signature)");
  }
  return text;
}

int refuse(const std::string& why, const std::vector<std::string>& args) {
  log::warning("update helper", "refused: " + loggable(why, args));
  return HELPER_REFUSED;
}

int fail(const std::string& why, const std::vector<std::string>& args) {
  log::warning("update helper", "failed: " + loggable(why, args));
  return HELPER_FAILED;
}

// Reads a regular file once, never through a symbolic link.
Result<std::string> read_archive(const fs::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd)
    return make_error("cannot open " + path.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return make_error(path.string() + " is not a regular file");
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return make_error("cannot read " + path.string() + ": " + std::strerror(errno));
    if (n == 0)
      break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

int roll_back_helper(const std::vector<std::string>& args, const HelperContext& context) {
  if (args.size() != 4 || args[3].empty())
    return refuse("expected " + std::string(ZV_ROLL_BACK_FLAG) + " BUNDLE TRIAL", args);
  const fs::path bundle = args[2];
  // The build that puts itself back must be the one kept beside the bundle,
  // so that no other folder is ever changed.
  auto own_bundle = bundle_path_for(context.executable);
  if (!own_bundle || !bundle.is_absolute() || kept_copy_path(bundle) != *own_bundle)
    return refuse("only the build kept beside a bundle can be put back in its place", args);
  // Root decides from what root laid: once any start has shown the main
  // window, the ticket no longer holds root's text, whatever a user's own
  // record says about the starts.
  if (!trial_still_sealed(bundle))
    return refuse("the build in " + bundle.string() +
                      " has shown its main window since it was installed; it is not put back",
                  args);
  auto rolled = roll_back(bundle, args[3], context.program);
  if (!rolled)
    return fail(rolled.error().message, args);
  if (*rolled == RollBack::Done)
    log::message("update helper", "put the previous build back in " + bundle.string());
  return HELPER_INSTALLED;
}

} // namespace

int run_update_helper(const std::vector<std::string>& args, const HelperContext& context) {
  if (!context.self_update)
    return refuse("this build is updated by its package manager", args);
  if (args.size() >= 2 && args[1] == ZV_ROLL_BACK_FLAG)
    return roll_back_helper(args, context);
  if (args.size() != 6 || args[1] != ZV_UPDATE_HELPER_FLAG) {
    return refuse("expected " + std::string(ZV_UPDATE_HELPER_FLAG) +
                      " ARCHIVE SIGNATURE VERSION BUNDLE",
                  args);
  }
  const fs::path archive_path = args[2];
  const std::string& signature = args[3];
  const fs::path bundle = args[5];
  if (signature.empty())
    return refuse("no signature", args);
  auto compiled_version = parse_version(context.version);
  auto offered = parse_release_version(args[4]);
  if (!compiled_version || !offered)
    return refuse("the version " + args[4] + " is not a semantic version", args);
  auto own_bundle = bundle_path_for(context.executable);
  if (!own_bundle || !bundle.is_absolute() || bundle != *own_bundle) {
    return refuse("only the bundle of this executable can be updated", args);
  }
  // The user's process said which version is on offer; nothing older than
  // this build's release, or equal to it, is installed whatever it says.
  const OwnRelease own = own_release(bundle, OwnBuild{context.pubkey, *compiled_version,
                                                      context.platform_keys, context.source_epoch});
  if (!(*offered > own.version)) {
    return refuse("the version " + offered->to_string() + " is not newer than this build's " +
                      own.version.to_string(),
                  args);
  }

  auto archive = read_archive(archive_path);
  if (!archive)
    return refuse(archive.error().message, args);
  const ReleaseRules rules{*offered, context.platform_keys, own.floor};
  if (Status verified = verify_release(*archive, signature, context.pubkey, rules); !verified)
    return refuse(verified.error().message, args);

  // Running with the rights to write the bundle's folder, the installation
  // stages beside the bundle in folders only this user can change.
  InstallOptions options;
  options.bundle_path = bundle;
  options.signature = signature;
  options.version = offered->to_string();
  options.program = context.program;
  // Root never runs code of the new build with its own rights.
  options.check_start = [account = check_account()](const fs::path& launcher) {
    return run_start_check(launcher, account);
  };
  options.seal_trial = true;
  if (Status installed = apply_update(*archive, options); !installed)
    return fail(installed.error().message, args);
  log::message("update helper", "installed version " + options.version + " in " + bundle.string());
  return HELPER_INSTALLED;
}

} // namespace zv::update
