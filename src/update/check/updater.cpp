/*
 * Builds the Updater that a check works from, using the settings, the build's constants and the
 * path of the running executable. The path gives the bundle folder, and the records in that folder
 * then refine the version, signing floor and failure data. Any missing endpoint, unusable path or
 * unreadable version ends the setup with an error.
 */
#include "update/check/updater.h"

#include "build_settings.h"
#include "source_epoch.h"
#include "update/release/manifest.h"
#include "update/release/release_floor.h"
#include "util/executable_path.h"

namespace zv::update {
namespace {

constexpr char EXTRACT_PATH_ERROR[] = "Failed to determine updater package extract path.";

} // namespace

UpdaterEnvironment process_environment() {
  return UpdaterEnvironment{build::VERSION, build::TARGET_OS, build::TARGET_ARCH, executable_path,
                            build::SOURCE_EPOCH};
}

Result<std::filesystem::path> bundle_path_for(const std::filesystem::path& executable) {
  // A bare name such as "app" has no parent path, and "/" is its own parent; neither names a
  // folder to replace.
  if (!executable.has_parent_path() || executable.parent_path() == executable) {
    return make_error(EXTRACT_PATH_ERROR);
  }
  std::filesystem::path dir = executable.parent_path();
#if defined(__APPLE__)
  // Inside a macOS bundle the executable lives in X.app/Contents/MacOS, and
  // the whole X.app is what an update replaces.
  if (dir.string().find("Contents/MacOS") != std::string::npos) {
    // Two steps up lead from X.app/Contents/MacOS to X.app.
    for (int i = 0; i < 2; ++i) {
      if (!dir.has_parent_path() || dir.parent_path() == dir)
        return make_error(EXTRACT_PATH_ERROR);
      dir = dir.parent_path();
    }
  }
#else
  if (!is_bundle(dir)) {
    return make_error(dir.string() + " is not a self-updating install: it has no " + BUNDLE_MARKER);
  }
#endif
  return dir;
}

std::vector<std::string> Updater::platform_keys() const {
  return PlatformKeys{os_token, arch_token, bundle_kind, target}.keys();
}

Result<Updater> make_updater(const core::UpdaterSettings& settings, const UpdaterEnvironment& env) {
  if (settings.endpoints.empty())
    return make_error("Updater does not have any endpoints set.");
  // An environment without a path function falls back to the process's own lookup.
  auto exe = env.executable_path ? env.executable_path() : executable_path();
  if (!exe)
    return exe.error();
  auto bundle = bundle_path_for(*exe);
  if (!bundle)
    return bundle.error();
  auto version = parse_version(env.current_version);
  if (!version)
    return version.error();

  Updater u;
  for (auto e : settings.endpoints)
    u.endpoints.emplace_back(e);
  u.current_version = *version;
  u.os_token = env.os_token;
  u.arch_token = env.arch_token;
  u.bundle_kind = BUNDLE_KIND;
  u.bundle_path = std::move(*bundle);
  u.executable_path = std::move(*exe);
  u.pubkey = std::string(settings.pubkey);
  u.transport.accept_invalid_certs = settings.dangerous_accept_invalid_certs;
  u.transport.accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames;
  u.transport.insecure_transport = settings.dangerous_insecure_transport;
  // The tokens, bundle kind, key and path must be set by now, because platform_keys and
  // own_release read them. The compiled-in version goes in, and the release that comes back
  // replaces it in current_version.
  auto own =
      own_release(u.bundle_path, OwnBuild{u.pubkey, *version, u.platform_keys(), env.source_epoch});
  u.current_version = std::move(own.version);
  u.floor = own.floor;
  u.installed_signature_id = std::move(own.installed_signature_id);
  u.failed = read_failed_record(u.bundle_path);
  return u;
}

} // namespace zv::update
