#pragma once

// The files a build of the shell is made of: the launcher and the libraries
// it loads beside it. An update checks that a new build holds them all, and
// the launcher's start check loads each of them.

#include <string>
#include <vector>

#include "platform/splash_entry.h"
#include "shell_entry.h"
#include "update/bundle/helper_entry.h"
#include "update/bundle/staged_tree.h"

namespace zv {

struct ProgramLibrary {
  const char* file;
  const char* entry;
};

inline constexpr ProgramLibrary PROGRAM_LIBRARIES[] = {
    {ZV_SPLASH_LIBRARY, ZV_SPLASH_ENTRY},
    {ZV_SHELL_LIBRARY, ZV_SHELL_ENTRY},
    {ZV_UPDATE_HELPER_LIBRARY, ZV_UPDATE_HELPER_ENTRY},
};

// The program files of the build whose launcher is called `launcher`.
inline update::ProgramFiles program_files(std::string launcher) {
  update::ProgramFiles files{std::move(launcher), {}};
  for (const auto& library : PROGRAM_LIBRARIES)
    files.libraries.emplace_back(library.file);
  return files;
}

} // namespace zv
