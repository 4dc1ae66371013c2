#pragma once

// The boot sequence: stage lines on the splash page, the once-only reveal of
// the main window, and the fall-back to the offline page when the hosted
// application does not load.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/window_labels.h"
#include "platform/app.h"

namespace zv::core {

inline constexpr std::chrono::milliseconds MIN_SPLASH_MS{3200};
inline constexpr std::chrono::milliseconds REVEAL_SETTLE_MS{780};
inline constexpr std::chrono::seconds OFFLINE_TIMEOUT_S{15};

inline constexpr std::string_view STAGE_REACHING_EDGE_SCRIPT =
    "window.bootStage&&bootStage('REACHING THE EDGE')";
inline constexpr std::string_view STAGE_UPDATING_SCRIPT =
    "window.bootStage&&bootStage('UPDATING THE SHELL')";
inline constexpr std::string_view REVEAL_FINISH_SCRIPT = "window.bootZarvioed&&bootZarvioed()";
// Stages kept for a splash page that has not loaded yet; a longer wait keeps
// the latest ones.
inline constexpr std::size_t MAX_KEPT_STAGES = 16;

// Everything the boot routines share, for the life of the process. One
// instance is made at start-up and handed (by shared_ptr) to every hook and
// timer that needs it. Main thread only, but for is_revealed().
class BootState {
public:
  struct Settings {
    Clock::time_point launch_instant;
    std::string product_domain;
    std::string offline_url; // where the watchdog sends the main window
    // Read for the time since launch; the waits are the loop's timers.
    std::shared_ptr<Clock> clock;
    // Called once, on the main thread, after the main window was shown.
    std::function<void()> on_revealed;
  };

  explicit BootState(Settings settings);

  // Set once by reveal_main. Any thread: the update step's worker reads it.
  bool is_revealed() const { return m_revealed.load(std::memory_order_acquire); }
  // Sets the flag and returns its previous value: true for every caller but
  // the first.
  bool mark_revealed() { return m_revealed.exchange(true, std::memory_order_acq_rel); }

  Clock& clock() const { return *m_settings.clock; }
  const Settings& settings() const { return m_settings; }

  // The splash page takes stages once it has loaded: until then its stage
  // function may not exist yet, and a script evaluated in the document it
  // replaces is lost with it. True when `script` may go to the page now;
  // otherwise it is kept, in order, for the page's load.
  bool stage_now_or_keep(std::string_view script) const;
  // The splash page started loading (again): stages are kept from now on.
  void splash_page_started() const;
  // The splash page has loaded: the stages kept until now, in order, to be
  // shown now; later ones go to the page at once.
  std::vector<std::string> splash_page_loaded() const;

private:
  Settings m_settings;
  std::atomic<bool> m_revealed{false};
  mutable bool m_splash_loaded = false;
  mutable std::vector<std::string> m_kept_stages;
};

using BootStatePtr = std::shared_ptr<BootState>;

// With the monotonic clock.
BootStatePtr make_boot_state(Clock::time_point launch_instant, std::string product_domain,
                             std::string offline_url, std::function<void()> on_revealed = {});

// Time left of the minimum splash time at `now`: MIN_SPLASH_MS less the
// whole milliseconds since launch, or zero once that much has passed.
std::chrono::milliseconds remaining_splash_time(Clock::time_point launch_instant,
                                                Clock::time_point now);

// Evaluates `script` on the splash page unless the main window has been
// revealed; a stage that comes before the splash page has loaded is shown
// once it has. Main thread; never waits; errors are dropped.
void splash_stage(platform::App& app, const BootState& boot, std::string_view script);

// The page-load hook of every web view. Main thread; never blocks: each
// finished load of the main window sets a timer for the rest of the minimum
// splash time (pages of the product domain only; others at once) that calls
// reveal_main. The splash page's own loads let the stages kept for it
// through.
void on_main_page_load(const platform::AppPtr& app, const BootStatePtr& boot,
                       std::string_view webview_label, platform::PageLoadEvent event,
                       std::string_view page_url);

// Shows the main window and closes the splash window, once per process
// whoever calls it and however often: the splash page's finish call now,
// then, on a timer REVEAL_SETTLE_MS later, main shown and focused, splash
// closed and the settings' on_revealed. Main thread.
void reveal_main(const platform::AppPtr& app, const BootStatePtr& boot);

// What the watchdog does when its time comes: sends a main window that is
// still hidden to the offline page. Its load then reveals it.
void offline_watchdog(platform::App& app, const BootState& boot);

// Sets the watchdog's timer: offline_watchdog runs OFFLINE_TIMEOUT_S from
// now. Main thread.
void start_offline_watchdog(const platform::AppPtr& app, const BootStatePtr& boot);

} // namespace zv::core
