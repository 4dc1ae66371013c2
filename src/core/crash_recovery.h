#pragma once

// What the shell does when a window's web process ends (a crash, the memory
// limit, a kill): the page comes back, and a page that keeps dying does not
// bring the window into a loop.

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
// A web process that cannot live at all (it dies as soon as it starts, so
// the offline page dies too) ends this many times within CRASH_BURST_WINDOW;
// the window is then left as it is rather than loaded again in a loop.
inline constexpr int CRASH_BURST_ENDS = 3;
inline constexpr std::chrono::seconds CRASH_BURST_WINDOW{10};

enum class CrashAction {
  Reload,      // load the window's page again
  ShowOffline, // the main window: the offline page, targeting the hosted app
  Close,       // any other window: gone rather than blank
  Leave,       // the main window's processes die at once: nothing more is loaded
};

// Remembers, per window label, when its web process ended. Main thread.
class CrashRecovery {
public:
  CrashAction on_process_ended(std::string_view label, Clock::time_point now);

private:
  struct Ends {
    Clock::time_point last;
    // The ends within the last CRASH_BURST_WINDOW, oldest first.
    std::vector<Clock::time_point> recent;
  };
  std::map<std::string, Ends, std::less<>> m_ends;
};

// Carries the action out on the window of that label: a reload, the offline
// page at `offline_url`, a close, or nothing; one line of the log says
// which. Errors are dropped.
void recover_window(platform::App& app, CrashAction action, std::string_view label,
                    const std::string& offline_url);

} // namespace zv::core
