#include "core/crash_recovery.h"

#include "core/boot.h"
#include "url/url.h"
#include "util/log.h"

namespace zv::core {

CrashAction CrashRecovery::on_process_ended(std::string_view label, Clock::time_point now) {
  auto found = m_ends.find(label);
  const bool again = found != m_ends.end() && now - found->second.last < CRASH_REPEAT_WINDOW;
  if (found == m_ends.end())
    found = m_ends.emplace(std::string(label), Ends{}).first;
  Ends& ends = found->second;
  ends.last = now;
  std::erase_if(ends.recent, [now](auto at) { return now - at >= CRASH_BURST_WINDOW; });
  ends.recent.push_back(now);
  if (!again)
    return CrashAction::Reload;
  // The main window is the application: it never goes away, it shows the
  // offline page, whose countdown retries the hosted app. A splash page or a
  // sign-in popup that keeps dying is closed; the boot and the opener carry
  // on without it.
  if (label != MAIN_LABEL)
    return CrashAction::Close;
  // Even the offline page died at once: no page can run (the engine cannot
  // start its processes), and loading one again would only start the next.
  if (ends.recent.size() >= static_cast<std::size_t>(CRASH_BURST_ENDS))
    return CrashAction::Leave;
  return CrashAction::ShowOffline;
}

void recover_window(platform::App& app, CrashAction action, std::string_view label,
                    const std::string& offline_url) {
  const std::string ended = "the web process of the " + std::string(label) + " window ended";
  auto window = app.get_window(label);
  if (!window) {
    log::warning("web", ended + "; the window is gone");
    return;
  }
  switch (action) {
  case CrashAction::Reload:
    log::warning("web", ended + "; its page loads again");
    (void)window->reload();
    break;
  case CrashAction::ShowOffline:
    log::warning("web", ended + " again soon after; the offline page is shown");
    if (auto target = url::parse(offline_url))
      (void)window->navigate(target->href());
    break;
  case CrashAction::Close:
    log::warning("web", ended + " again soon after; the window is closed");
    (void)window->close();
    break;
  case CrashAction::Leave:
    log::critical("web", ended + " again at once, the offline page's too; no page is loaded "
                                 "in it any more");
    break;
  }
}

} // namespace zv::core
