#pragma once

// An in-memory platform layer for unit tests. It records every window request
// in the order it was made, answers queries from state the test sets, can be
// told to fail any request or query. Posted work waits in a queue until the
// test runs it, as work posted to the real loop waits for the loop; spawned
// work runs the way the test chooses (inline, queued, or on real threads).
//
// Request log entries have the form "<label>:<request>[ <argument>]":
//   main:show  main:hide  main:focus  main:focus <activation token>  main:close
//   main:navigate https://example.test/
//   splashscreen:eval window.x()
//   main:set_outer_position 10,20   main:set_inner_size 800x600
//   main:maximize  main:unmaximize  main:toggle_maximize  main:toggle_devtools
//   main:reload   main:ask <question title>
// App requests are logged as "app:create_window <label>", "app:exit <code>",
// "app:relaunch", "app:notify <notice title>". Snapshots are not logged. A
// window creation fails when "create_window" or "<label>:create_window" is
// set to fail.
//
// Every member may be called from any thread, but post_after(), which, like
// the real one, stops a debug build when called off the main thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "support/fake_clock.h"
#include "support/request_log.h"

namespace zv::test {

// Window state answered by snapshot(). Requests update it the way a real
// window would (show makes it visible, navigate sets the URL, and so on).
struct FakeWindowState {
  std::string title;
  std::string url;
  platform::PhysicalSize inner_size{800, 600};
  platform::PhysicalSize outer_size{800, 628};
  platform::PhysicalPosition outer_position{0, 0};
  platform::PhysicalPosition inner_position{0, 28};
  double scale_factor = 1.0;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool visible = true;
  bool focused = false;
  bool always_on_top = false;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool enabled = true;
  bool devtools_open = false;
};

class FakeApp;

class FakeWindow : public platform::Window {
public:
  FakeWindow(std::string label, std::shared_ptr<RequestLog> log, std::weak_ptr<FakeApp> app);

  std::string label() const override;

  Status show() override;
  Status hide() override;
  Status set_focus() override;
  // Logged as a focus request with the token: "main:focus <token>".
  Status activate(const std::string& activation_token) override;
  // Closes the window: it is removed from its app and gets a Destroyed event.
  Status close() override;
  Status navigate(const std::string& url) override;
  Status reload() override;
  Status eval(const std::string& script) override;
  // Records the question; the test answers it with answer().
  void ask(const platform::Question& question, platform::AnswerHandler answered) override;

  // The state a test set, unless "snapshot" is set to fail.
  Result<platform::WindowSnapshot> snapshot() override;

  Status set_outer_position(platform::PhysicalPosition position) override;
  Status set_inner_size(platform::PhysicalSize size) override;
  Status maximize() override;
  Status unmaximize() override;
  Status toggle_maximize() override;
  Status toggle_devtools() override;

  void on_event(std::function<void(const platform::WindowEvent&)> listener) override;

  // --- test controls ---
  FakeWindowState state() const;
  void set_state(const FakeWindowState& state);
  void update_state(const std::function<void(FakeWindowState&)>& change);
  // Delivers a window event to every listener, on the calling thread.
  void fire(const platform::WindowEvent& event);
  std::size_t listener_count() const;
  // The questions asked so far, and the answer to the oldest one still open;
  // false when none is open.
  std::vector<platform::Question> questions() const;
  std::size_t open_questions() const;
  bool answer(platform::Answer answer);
  // The window_spec the window was created from (empty for windows added by a test).
  const platform::WindowSpec& window_spec() const { return m_window_spec; }
  void set_spec(platform::WindowSpec window_spec) { m_window_spec = std::move(window_spec); }

private:
  Status request(std::string_view name, const std::string& argument,
                 const std::function<void(FakeWindowState&)>& change);

  const std::string m_label;
  std::shared_ptr<RequestLog> m_log;
  std::weak_ptr<FakeApp> m_app;
  platform::WindowSpec m_window_spec;
  mutable std::mutex m_mutex;
  FakeWindowState m_state;
  std::vector<std::function<void(const platform::WindowEvent&)>> m_listeners;
  std::vector<platform::Question> m_questions;
  std::deque<platform::AnswerHandler> m_open_questions;
};

// Thrown by FakeApp::relaunch, which may not return.
struct RelaunchRequested : std::runtime_error {
  RelaunchRequested() : std::runtime_error("relaunch requested") {}
};

class FakeApp : public platform::App, public std::enable_shared_from_this<FakeApp> {
public:
  enum class SpawnMode { Inline, Queued, Thread };

  // Always held by shared_ptr: windows keep a weak reference to their app.
  static std::shared_ptr<FakeApp> create();
  ~FakeApp() override;

  platform::WindowPtr get_window(std::string_view label) override;
  std::vector<platform::WindowPtr> windows() override;
  Result<platform::WindowPtr> create_window(const platform::WindowSpec& window_spec) override;
  bool on_main_thread() const override;
  bool post(std::function<void()> work) override;
  // A timer on the fake clock: it runs when a test moves the clock past its
  // time with advance() or run_timers().
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  void spawn(std::function<void()> work) override;
  std::vector<platform::Monitor> available_monitors() override;
  std::optional<platform::Monitor> primary_monitor() override;
  platform::PhysicalPosition cursor_position() override;
  platform::Theme theme() override;
  void notify(const platform::DesktopNotice& notice,
              platform::NoticeActionHandler on_action) override;
  void exit(int code) override;
  [[noreturn]] void relaunch() override;
  // Plays the loop without one: the configured windows in order (a failure
  // is the platform layer's own), then setup (a failure is setup's), then the
  // loop set with set_loop(). The exit code is the one last asked for with
  // exit(), else 0. `delegate` gets the window-created hook from then on.
  platform::RunOutcome run(platform::AppDelegate& delegate) override;

  // --- test controls ---
  RequestLog& log() { return *m_log; }
  std::vector<std::string> requests() const { return m_log->entries(); }
  std::shared_ptr<FakeWindow> add_window(const std::string& label);
  std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  // Removes a window without a close request (as if it was never there).
  void remove_window(std::string_view label);

  // After this, post() refuses work and returns false, as when the loop is gone.
  void set_loop_gone(bool gone);
  // Runs queued posted work, including work posted while running; returns
  // how many items ran.
  std::size_t run_posted();
  std::size_t posted_pending() const;

  // The clock the timers run on; a fresh fake clock unless a test sets one.
  void set_clock(std::shared_ptr<FakeClock> clock);
  std::shared_ptr<FakeClock> clock() const;
  // Moves the clock forward by `duration`, running posted work and each timer
  // whose time comes, at its time, in order; returns how many timers ran.
  std::size_t advance(std::chrono::nanoseconds duration);
  // Runs posted work and every timer, moving the clock to each timer's time,
  // until none is left; returns how many timers ran.
  std::size_t run_timers();
  std::size_t timers_pending() const;

  void set_spawn_mode(SpawnMode mode);
  std::size_t run_spawned();
  // Waits for every thread started by spawn() in Thread mode.
  void join_spawned();

  // Overrides the answer of on_main_thread(); by default it is true on the
  // thread that created the app.
  void set_on_main_thread(std::optional<bool> answer);

  void set_monitors(std::vector<platform::Monitor> monitors);
  void set_primary_monitor(std::optional<platform::Monitor> monitor);
  void set_cursor_position(platform::PhysicalPosition position);
  void set_theme(platform::Theme theme);

  std::optional<int> exit_code() const;

  // Every notice shown, in order, and the user's pick of an action on one.
  std::vector<platform::DesktopNotice> notices() const;
  void act_on_notice(std::size_t index, const std::string& action_id);

  // The windows run() creates before setup, as a platform layer creates those
  // of its options.
  void set_configured_windows(std::vector<platform::WindowSpec> windows);
  // What run() does once setup returned, in place of the event loop.
  void set_loop(std::function<void()> loop);
  // The hooks run() was given; null before.
  platform::AppDelegate* delegate() const;

private:
  FakeApp();
  friend class FakeWindow;
  void forget_window(const std::string& label);

  std::shared_ptr<RequestLog> m_log;
  const std::thread::id m_main_thread;
  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<FakeWindow>> m_windows;
  bool m_loop_gone = false;
  std::deque<std::function<void()>> m_posted;
  struct Timer {
    core::Clock::time_point due;
    std::uint64_t order;
    std::function<void()> work;
  };
  // Runs the earliest timer due by `limit`, if any, after the posted work.
  bool run_next_timer(std::optional<core::Clock::time_point> limit);
  std::shared_ptr<FakeClock> m_clock;
  std::vector<Timer> m_timers;
  std::uint64_t m_timer_order = 0;
  SpawnMode m_spawn_mode = SpawnMode::Inline;
  std::deque<std::function<void()>> m_spawned;
  std::vector<std::thread> m_threads;
  std::optional<bool> m_on_main_override;
  std::vector<platform::Monitor> m_monitors;
  std::optional<platform::Monitor> m_primary;
  platform::PhysicalPosition m_cursor;
  platform::Theme m_theme = platform::Theme::Light;
  std::optional<int> m_exit_code;
  std::vector<platform::DesktopNotice> m_notices;
  std::vector<platform::NoticeActionHandler> m_notice_handlers;
  platform::AppDelegate* m_shell = nullptr;
  std::vector<platform::WindowSpec> m_configured_windows;
  std::function<void()> m_loop;
};

} // namespace zv::test
