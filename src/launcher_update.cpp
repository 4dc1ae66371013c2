#include "launcher_update.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "build_settings.h"
#include "program_files.h"
#include "update/start_attempts.h"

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

int watch_update(int argc, char** argv) {
  auto successor = update::successor_from_args(std::vector<std::string>(argv, argv + argc));
  if (!successor) {
    std::fprintf(stderr, "%s\n", successor.error().message.c_str());
    return 2;
  }
  const std::string launcher = std::filesystem::path(successor->argv.front()).filename().string();
  update::watch_successor(*successor, program_files(launcher),
                          update::attempt_record_path(build::APP_IDENTIFIER));
  return 0;
}

bool restored_previous_build(const std::string& folder, const std::string& launcher) {
  const auto record = update::attempt_record_path(build::APP_IDENTIFIER);
  return record && update::check_trial_at_start(folder, program_files(launcher), *record) ==
                       update::StartDecision::RolledBack;
}

} // namespace zv::launcher
