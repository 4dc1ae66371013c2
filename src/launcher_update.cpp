#include "launcher_update.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "build_settings.h"
#include "library_entry.h"
#include "program_files.h"

namespace zv::launcher {

int check_start(const std::string& folder) {
  for (const auto& library : PROGRAM_LIBRARIES) {
    if (auto loaded = load_entry(folder, library.file, library.entry); !loaded) {
      std::fprintf(stderr, "start check: %s\n", loaded.error().message.c_str());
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
