#pragma once

// Remembers where windows were and how large, per label, and puts them back
// when a window of that label is created again. Main thread only, as the
// windows are.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/window_state_file.h"
#include "platform/app.h"

namespace zv::desktop {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct WindowStateSettings {
  std::uint32_t flags = STATE_DEFAULT;
  std::set<std::string, std::less<>> denylist; // never restored, never tracked
  // The state file; absent when no home folder is known, and then nothing is
  // loaded and every save fails.
  std::optional<std::filesystem::path> file;
  // Logical inner sizes a restored window is never made smaller than, by
  // label, even when the screen it lands on is smaller still.
  std::map<std::string, LogicalSize, std::less<>> minimum_sizes;

  // The shell's choice: size, position and maximized state; `splashscreen`
  // excluded; the file in the per-user data folder of `identifier`; the main
  // window never restored below `main_minimum`.
  static WindowStateSettings for_shell(std::string_view identifier, LogicalSize main_minimum);
};

class WindowStateComponent {
public:
  // Loads the state file once; a missing or malformed file gives an empty map.
  explicit WindowStateComponent(WindowStateSettings settings);

  // The application whose monitors decide where a window may be put back.
  // Set once the application is built, before its first window is created.
  void set_app(const platform::AppPtr& app);

  // The platform layer's window-created hook.
  void on_window_created(const platform::WindowPtr& window);

  // Puts the remembered geometry back onto the window; with nothing (or only
  // the default entry) remembered, records the window's current state instead.
  Status restore(platform::App& app, platform::Window& window, std::uint32_t flags);

  // Brings the entries of the open windows up to date and writes the file.
  // Runs once at the exit event.
  Status save(platform::App& app, std::uint32_t flags);

  // The component's page commands.
  Status save_window_state(platform::App& app, std::optional<std::uint64_t> flags);
  Status restore_state(platform::App& app, const std::string& label,
                       std::optional<std::uint64_t> flags);
  static std::string filename() { return STATE_FILENAME; }

  StateMap snapshot() const;

private:
  // Shared with the listeners of the windows, which may outlive the
  // component.
  struct Shared {
    // Set while a restore runs; the window events it causes are not the
    // user's.
    bool restoring = false;
    StateMap map;
  };

  Status restore_on(const std::vector<platform::Monitor>& monitors,
                    const std::optional<platform::Monitor>& primary, platform::Window& window,
                    std::uint32_t flags);
  // The two halves of restore_on: putting a saved entry back on the window,
  // and, for a window with none, the entry of how it is now.
  Status apply_saved_state(const std::vector<platform::Monitor>& monitors,
                           const std::optional<platform::Monitor>& primary,
                           platform::Window& window, const WindowEntry& e,
                           std::uint32_t flags) const;
  static Result<WindowEntry> current_state(platform::Window& window, std::uint32_t flags);
  static Status update_entry(platform::Window& window, WindowEntry& entry, std::uint32_t flags);
  void subscribe(const platform::WindowPtr& window);

  WindowStateSettings m_settings;
  std::shared_ptr<Shared> m_shared;
  std::weak_ptr<platform::App> m_app;
};

// "Invalid state flags bits: {}" for a mask above 63.
Result<std::uint32_t> checked_state_flags(std::optional<std::uint64_t> flags);

} // namespace zv::desktop
