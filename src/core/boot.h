#pragma once

// The boot sequence: stage lines on the splash page, the once-only reveal of
// the main window, and the fall-back to the offline page when the hosted
// application does not load.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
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
// thread that needs it.
class BootState {
public:
  struct Settings {
    Clock::time_point launch_instant;
    std::string product_domain;
    std::string offline_url; // where the watchdog sends the main window
    std::shared_ptr<Clock> clock;
    ThreadStarter start_thread;
    FatalHandler fatal;
    // Called once, on the revealing thread, after the main window was shown.
    std::function<void()> on_revealed;
  };

  explicit BootState(Settings settings);

  // Set once by reveal_main; the update step reads it too.
  bool is_revealed() const { return m_revealed.load(std::memory_order_acquire); }
  // Sets the flag and returns its previous value: true for every caller but
  // the first.
  bool mark_revealed() { return m_revealed.exchange(true, std::memory_order_acq_rel); }

  Clock& clock() const { return *m_settings.clock; }
  const Settings& settings() const { return m_settings; }

  // Starts `work` on a new plain thread; when none can be started the
  // process stops with "failed to spawn thread".
  void start_thread(std::function<void()> work) const;

  // The splash page takes stages once it has loaded: until then its stage
  // function may not exist yet, and a script evaluated in the document it
  // replaces is lost with it. True when `script` may go to the page now;
  // otherwise it is kept, in order, for the page's load. Any thread.
  bool stage_now_or_keep(std::string_view script) const;
  // The splash page started loading (again): stages are kept from now on.
  void splash_page_started() const;
  // The splash page has loaded: the stages kept until now, in order, to be
  // shown now; later ones go to the page at once.
  std::vector<std::string> splash_page_loaded() const;

private:
  Settings m_settings;
  std::atomic<bool> m_revealed{false};
  mutable std::mutex m_stages_mutex;
  mutable bool m_splash_loaded = false;
  mutable std::vector<std::string> m_kept_stages;
};

using BootStatePtr = std::shared_ptr<BootState>;

// The real seams: the monotonic clock, detached threads, exit on a fault.
BootStatePtr make_boot_state(Clock::time_point launch_instant, std::string product_domain,
                             std::string offline_url, std::function<void()> on_revealed = {});

// Time left of the minimum splash time at `now`: MIN_SPLASH_MS less the
// whole milliseconds since launch, or zero once that much has passed.
std::chrono::milliseconds remaining_splash_time(Clock::time_point launch_instant,
                                                Clock::time_point now);

// Evaluates `script` on the splash page unless the main window has been
// revealed; a stage that comes before the splash page has loaded is shown
// once it has. Never waits; errors are dropped.
void splash_stage(platform::App& app, const BootState& boot, std::string_view script);

// The page-load hook of every web view. Main thread; never blocks: each
// finished load of the main window starts one short-lived thread that waits
// out the minimum splash time (pages of the product domain only) and then
// calls reveal_main. The splash page's own loads let the stages kept for it
// through.
void on_main_page_load(const platform::AppPtr& app, const BootStatePtr& boot,
                       std::string_view webview_label, platform::PageLoadEvent event,
                       std::string_view page_url);

// Shows the main window and closes the splash window, once per process
// whoever calls it and however often: the splash page's finish call, a pause
// of REVEAL_SETTLE_MS, main shown and focused, splash closed, then the
// settings' on_revealed. Sleeps on the calling thread, which therefore is
// never the main thread.
void reveal_main(platform::App& app, BootState& boot);

// Body of the watchdog thread: after OFFLINE_TIMEOUT_S, sends a main window
// that is still hidden to the offline page. Its load then reveals it.
void offline_watchdog(platform::App& app, const BootState& boot);

// Starts offline_watchdog on its own plain thread.
void start_offline_watchdog(const platform::AppPtr& app, const BootStatePtr& boot);

} // namespace zv::core
