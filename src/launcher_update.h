#pragma once

// What the launcher does for the self-update besides starting the shell: the
// start check of a new build, and the keeping of a build on trial. None of it
// loads a toolkit.

#include <string>

#include "update/trial/keep_trial.h"

namespace zv::launcher {

// Loads each library of the build in `folder` and ends: 0 when all of them
// loaded and have their entry, 1 (with the loader's message) otherwise.
int check_start(const std::string& folder);

// For the one copy that runs: keeps the trial of the build in `folder`, whose
// launcher is called `launcher` (see update::keep_trial).
update::TrialOutcome keep_trial(const std::string& folder, const std::string& launcher);

} // namespace zv::launcher
