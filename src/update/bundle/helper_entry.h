#pragma once

// The boundary between the launcher and the privileged update helper. An
// update that needs administrator rights runs the bundle's own launcher
// through pkexec with UPDATE_HELPER_FLAG; the launcher then loads this small
// library beside it (no toolkit, no web view) and hands over. Plain C types
// only: the two sides are linked separately.

extern "C" {

// Runs the helper with the launcher's arguments and returns its exit status.
int zv_update_helper_main(int argc, char** argv);

using ZvUpdateHelperMain = int (*)(int, char**);
}

inline constexpr char ZV_UPDATE_HELPER_LIBRARY[] = "libduvidozad-update-helper.so";
inline constexpr char ZV_UPDATE_HELPER_ENTRY[] = "zv_update_helper_main";
inline constexpr char ZV_UPDATE_HELPER_FLAG[] = "--apply-update";
// The helper puts the previous build back in place of a failed one, in a
// folder only root may change (see kept_copy.h).
inline constexpr char ZV_ROLL_BACK_FLAG[] = "--roll-back";
// The launcher loads each of its libraries and ends, with status 0 when all
// of them loaded: an update runs a new build this way before installing it.
inline constexpr char ZV_CHECK_START_FLAG[] = "--check-start";
