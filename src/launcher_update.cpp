#include "launcher_update.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "build_settings.h"
#include "program_files.h"

namespace zv::launcher {

int check_start(const std::string& folder) {
  for (const auto& library : PROGRAM_LIBRARIES) {
    // Every symbol is bound now, so that a library whose dependencies this
    // system lacks fails here rather than in the middle of a launch.
    void* handle = ::dlopen((folder + "/" + library.file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle || !::dlsym(handle, library.entry)) {
      std::fprintf(stderr, "start check: %s\n", ::dlerror());
      return 1;
    }
  }
  return 0;
}

update::TrialOutcome keep_trial(const std::string& folder, const std::string& launcher) {
  const auto record = update::attempt_record_path(build::APP_IDENTIFIER);
  if (!record)
    return {};
  // Without a display no build can start, the previous one no more than the
  // new; such a start says nothing about the build and is not kept.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    return {};
  update::TrialKeeping keeping;
  keeping.bundle = folder;
  keeping.program = program_files(launcher);
  keeping.record = *record;
  return update::keep_trial(keeping);
}

} // namespace zv::launcher
