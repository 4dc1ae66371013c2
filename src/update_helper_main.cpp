// The privileged update helper's entry, loaded by the launcher only when it
// was started with the helper flag. It carries the update layer and nothing
// of the window shell.

#include <string>
#include <vector>

#include "build_settings.h"
#include "update/helper_entry.h"
#include "update/update_helper.h"
#include "update/updater.h"

extern "C" __attribute__((visibility("default"))) int zv_update_helper_main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv, argv + argc);
    auto exe = zv::update::current_executable_path();
    if (!exe)
      return zv::update::HELPER_REFUSED;
    return zv::update::run_update_helper(args,
                                         {zv::build::UPDATE_PUBKEY, *exe, zv::build::SELF_UPDATE});
  } catch (...) {
    return zv::update::HELPER_FAILED;
  }
}
