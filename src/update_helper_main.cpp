// The privileged update helper's entry, loaded by the launcher only when it
// was started with the helper flag. It carries the update layer and nothing
// of the platform layer.

#include <exception>
#include <string>
#include <vector>

#include "build_settings.h"
#include "program_files.h"
#include "source_epoch.h"
#include "update/bundle/helper_entry.h"
#include "update/check/updater.h"
#include "update/helper/update_helper.h"
#include "update/release/manifest.h"
#include "util/executable_path.h"
#include "util/log.h"

// C linkage keeps the name unmangled and default visibility exports it, so that it can be looked
// up in the loaded library. Exceptions are turned into exit codes here rather than crossing that
// boundary.
extern "C" __attribute__((visibility("default"))) int zv_update_helper_main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv, argv + argc);
    auto exe = zv::executable_path();
    // Asked of executable_path rather than read from argv[0], which is whatever the starting
    // process passed. Without a path the request is refused before its arguments are looked at.
    if (!exe) {
      zv::log::warning("update helper", "refused: " + exe.error().message);
      return zv::update::HELPER_REFUSED;
    }
    // The context is filled from this build's constants and the executable's path, never from the
    // arguments, so a request cannot choose the key or version it is checked with.
    zv::update::HelperContext context;
    context.pubkey = zv::build::UPDATE_PUBKEY;
    context.version = zv::build::VERSION;
    context.platform_keys = zv::update::PlatformKeys{zv::build::TARGET_OS, zv::build::TARGET_ARCH,
                                                     zv::update::BUNDLE_KIND, std::nullopt}
                                .keys();
    context.source_epoch = zv::build::SOURCE_EPOCH;
    context.executable = *exe;
    // Only the file name is passed, so the program files follow from what the launcher is called,
    // not from its folder.
    context.program = zv::program_files(exe->filename().string());
    context.self_update = zv::build::SELF_UPDATE;
    return zv::update::run_update_helper(args, context);
  } catch (const std::exception& e) {
    zv::log::warning("update helper", std::string("failed: ") + e.what());
    return zv::update::HELPER_FAILED;
  } catch (...) {
    zv::log::warning("update helper", "failed: an unexpected error");
    return zv::update::HELPER_FAILED;
  }
}
