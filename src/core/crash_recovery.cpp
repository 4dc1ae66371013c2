#include "core/crash_recovery.h"

#include "core/boot.h"
#include "url/url.h"

namespace zv::core {

CrashAction CrashRecovery::on_process_ended(std::string_view label, Clock::time_point now) {
  const auto found = m_last_end.find(label);
  const bool again = found != m_last_end.end() && now - found->second < CRASH_REPEAT_WINDOW;
  if (found == m_last_end.end()) {
    m_last_end.emplace(std::string(label), now);
  } else {
    found->second = now;
  }
  if (!again)
    return CrashAction::Reload;
  // The main window is the application: it never goes away, it shows the
  // offline page, whose countdown retries the hosted app. A splash page or a
  // sign-in popup that keeps dying is closed; the boot and the opener carry
  // on without it.
  return label == MAIN_LABEL ? CrashAction::ShowOffline : CrashAction::Close;
}

void recover_window(platform::App& app, CrashAction action, std::string_view label,
                    const std::string& offline_url) {
  auto window = app.get_window(label);
  if (!window)
    return;
  switch (action) {
  case CrashAction::Reload:
    (void)window->reload();
    break;
  case CrashAction::ShowOffline:
    if (auto target = url::parse(offline_url))
      (void)window->navigate(target->href());
    break;
  case CrashAction::Close:
    (void)window->close();
    break;
  }
}

} // namespace zv::core
