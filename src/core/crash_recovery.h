#pragma once

// What the shell does when a window's web process ends (a crash, the memory
// limit, a kill): the page comes back, and a page that keeps dying does not
// bring the window into a loop.

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "platform/app.h"

namespace zv::core {

// A second end of a window's web process this soon after the first counts as
// a page that keeps dying. It covers a page that dies again while it loads
// or soon after (seconds), and the offline page's whole countdown (15 s) and
// the load that follows it, so a hosted app that dies on every load settles
// on the offline page instead of reloading; crashes minutes apart are
// unrelated and each gets its plain reload.
inline constexpr std::chrono::seconds CRASH_REPEAT_WINDOW{30};

enum class CrashAction {
  Reload,      // load the window's page again
  ShowOffline, // the main window: the offline page, targeting the hosted app
  Close,       // any other window: gone rather than blank
};

// Remembers, per window label, when its web process last ended. Main thread.
class CrashRecovery {
public:
  CrashAction on_process_ended(std::string_view label, Clock::time_point now);

private:
  std::map<std::string, Clock::time_point, std::less<>> m_last_end;
};

// Carries the action out on the window of that label: a reload, the offline
// page at `offline_url`, or a close. Errors are dropped.
void recover_window(platform::App& app, CrashAction action, std::string_view label,
                    const std::string& offline_url);

} // namespace zv::core
