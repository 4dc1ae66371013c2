#pragma once

// What the launcher does for the self-update besides starting the shell: the
// start check of a new build, the watch over a freshly updated build, and the
// return of the previous build when the one on trial failed its last start.
// None of it loads a toolkit.

#include <string>

namespace zv::launcher {

// Loads each library of the build in `folder` and ends: 0 when all of them
// loaded and have their entry, 1 (with the loader's message) otherwise.
int check_start(const std::string& folder);

// The watching mode: starts the updated build and watches its start-up.
int watch_update(int argc, char** argv);

// True when the build in `folder` was on trial, failed its last start, and
// the previous build is now back in its place: the caller then starts
// `folder`/`launcher` (the restored build) in place of this process.
bool restored_previous_build(const std::string& folder, const std::string& launcher);

} // namespace zv::launcher
