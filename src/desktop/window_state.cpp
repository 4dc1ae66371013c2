#include "desktop/window_state.h"

#include "core/window_labels.h"

#include <vector>

namespace zv::desktop {

namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::WindowEvent;

// Marks a restore in progress for as long as it runs: the window's events
// that the restore itself causes come during it, on this thread.
class RestoringMark {
public:
  explicit RestoringMark(bool& flag) : m_flag(flag) { m_flag = true; }
  ~RestoringMark() { m_flag = false; }
  RestoringMark(const RestoringMark&) = delete;
  RestoringMark& operator=(const RestoringMark&) = delete;

private:
  bool& m_flag;
};

bool corner_on_monitor(std::int64_t cx, std::int64_t cy, const platform::Monitor& m) {
  const std::int64_t left = m.position.x, top = m.position.y;
  return left <= cx && cx < left + m.size.width && top <= cy && cy < top + m.size.height;
}

bool rectangle_touches(const WindowEntry& e, const platform::Monitor& m) {
  const std::int64_t x = e.x, y = e.y;
  const std::int64_t right = x + e.width, bottom = y + e.height;
  return corner_on_monitor(x, y, m) || corner_on_monitor(right, y, m) ||
         corner_on_monitor(x, bottom, m) || corner_on_monitor(right, bottom, m);
}

// The monitor a restored window ends up on: the one that holds its new
// top-left corner, else the first one a corner of it touches; a window whose
// position was not applied stays centred on the primary monitor.
std::optional<platform::Monitor> landing_monitor(const std::vector<platform::Monitor>& monitors,
                                                 const std::optional<platform::Monitor>& primary,
                                                 const WindowEntry& e, bool position_applied,
                                                 PhysicalPosition target) {
  if (position_applied) {
    for (const auto& monitor : monitors) {
      if (corner_on_monitor(target.x, target.y, monitor)) {
        return monitor;
      }
    }
    for (const auto& monitor : monitors) {
      if (rectangle_touches(e, monitor)) {
        return monitor;
      }
    }
  }
  if (primary) {
    return primary;
  }
  if (!monitors.empty()) {
    return monitors.front();
  }
  return std::nullopt;
}

std::uint32_t clamp_side(std::uint32_t remembered, std::uint32_t available, double minimum_logical,
                         double scale) {
  const double minimum = minimum_logical * (scale > 0 ? scale : 1.0);
  const auto floor = minimum > 0 ? static_cast<std::uint32_t>(minimum + 0.5) : 0u;
  std::uint32_t side = remembered;
  if (available > 0 && side > available) {
    side = available;
  }
  return side < floor ? floor : side;
}

// A remembered size that does not fit the work area of the monitor the window
// lands on (a corrupted file, or monitors that are gone) is cut down to it, so
// the window can always be seen and used; it never goes below the window's
// minimum size.
PhysicalSize fitted_size(const WindowEntry& e, const std::optional<platform::Monitor>& monitor,
                         std::optional<LogicalSize> minimum) {
  if (!monitor) {
    return {e.width, e.height};
  }
  const PhysicalSize area = monitor->work_size.width > 0 && monitor->work_size.height > 0
                                ? monitor->work_size
                                : monitor->size;
  const LogicalSize floor = minimum.value_or(LogicalSize{});
  return {clamp_side(e.width, area.width, floor.width, monitor->scale_factor),
          clamp_side(e.height, area.height, floor.height, monitor->scale_factor)};
}

} // namespace

Result<std::uint32_t> checked_state_flags(std::optional<std::uint64_t> flags) {
  if (flags && *flags > STATE_ALL) {
    return make_error("Invalid state flags bits: " + std::to_string(*flags));
  }
  return static_cast<std::uint32_t>(flags.value_or(STATE_DEFAULT));
}

WindowStateSettings WindowStateSettings::for_shell(std::string_view identifier,
                                                   LogicalSize main_minimum) {
  WindowStateSettings settings;
  settings.flags = STATE_DEFAULT;
  settings.denylist = {std::string(core::SPLASH_LABEL)};
  settings.minimum_sizes.emplace(core::MAIN_LABEL, main_minimum);
  if (auto folder = state_dir(identifier)) {
    settings.file = *folder / STATE_FILENAME;
  }
  return settings;
}

WindowStateComponent::WindowStateComponent(WindowStateSettings settings)
    : m_settings(std::move(settings)), m_shared(std::make_shared<Shared>()) {
  if (m_settings.file) {
    m_shared->map = load_state_file(*m_settings.file);
  }
}

void WindowStateComponent::set_app(const platform::AppPtr& app) {
  m_app = app;
}

StateMap WindowStateComponent::snapshot() const {
  return m_shared->map;
}

void WindowStateComponent::on_window_created(const platform::WindowPtr& window) {
  const std::string label = window->label();
  if (m_settings.denylist.contains(label)) {
    return;
  }
  // Without the application no monitor is known, and the position stays as
  // created; size and maximized state are still put back.
  const auto app = m_app.lock();
  (void)restore_on(app ? app->available_monitors() : std::vector<platform::Monitor>{},
                   app ? app->primary_monitor() : std::nullopt, *window, m_settings.flags);
  m_shared->map.try_emplace(label, WindowEntry{});
  subscribe(window);
}

Status WindowStateComponent::restore(platform::App& app, platform::Window& window,
                                     std::uint32_t flags) {
  return restore_on(app.available_monitors(), app.primary_monitor(), window, flags);
}

Status WindowStateComponent::restore_on(const std::vector<platform::Monitor>& monitors,
                                        const std::optional<platform::Monitor>& primary,
                                        platform::Window& window, std::uint32_t flags) {
  const RestoringMark mark(m_shared->restoring);
  const std::string label = window.label();
  const auto found = m_shared->map.find(label);
  if (found != m_shared->map.end() && !found->second.is_default())
    return apply_saved_state(monitors, primary, window, found->second, flags);
  // Nothing saved for this window: recording starts from how it is now.
  auto recorded = current_state(window, flags);
  if (!recorded)
    return recorded.error();
  m_shared->map[label] = *recorded;
  return {};
}

Status WindowStateComponent::apply_saved_state(const std::vector<platform::Monitor>& monitors,
                                               const std::optional<platform::Monitor>& primary,
                                               platform::Window& window, const WindowEntry& e,
                                               std::uint32_t flags) const {
  const std::string label = window.label();
  const PhysicalPosition target =
      e.maximized ? PhysicalPosition{e.prev_x, e.prev_y} : PhysicalPosition{e.x, e.y};
  bool position_applied = false;
  if (flags & STATE_POSITION) {
    for (const auto& monitor : monitors) {
      if (rectangle_touches(e, monitor)) {
        if (auto set = window.set_outer_position(target); !set) {
          return set;
        }
        position_applied = true;
      }
    }
  }
  if (flags & STATE_SIZE) {
    std::optional<LogicalSize> minimum;
    if (const auto it = m_settings.minimum_sizes.find(label);
        it != m_settings.minimum_sizes.end()) {
      minimum = it->second;
    }
    const PhysicalSize size =
        fitted_size(e, landing_monitor(monitors, primary, e, position_applied, target), minimum);
    if (auto set = window.set_inner_size(size); !set) {
      return set;
    }
  }
  if ((flags & STATE_MAXIMIZED) && e.maximized) {
    if (auto set = window.maximize(); !set) {
      return set;
    }
  }
  // The window interface can show a window but cannot change its decorations
  // or full-screen state, so those two aspects are recorded, never applied.
  if ((flags & STATE_VISIBLE) && e.visible) {
    if (auto set = window.show(); !set) {
      return set;
    }
  }
  return {};
}

namespace {

// The aspects that a window's snapshot gives as they are.
void record_flags(const platform::WindowSnapshot& now, WindowEntry& entry, std::uint32_t flags) {
  if (flags & STATE_MAXIMIZED)
    entry.maximized = now.maximized;
  if (flags & STATE_VISIBLE)
    entry.visible = now.visible;
  if (flags & STATE_DECORATIONS)
    entry.decorated = now.decorated;
  if (flags & STATE_FULLSCREEN)
    entry.fullscreen = now.fullscreen;
}

} // namespace

Result<WindowEntry> WindowStateComponent::current_state(platform::Window& window,
                                                        std::uint32_t flags) {
  auto now = window.snapshot();
  if (!now)
    return now.error();
  WindowEntry recorded;
  if (flags & STATE_SIZE) {
    recorded.width = now->inner_size.width;
    recorded.height = now->inner_size.height;
  }
  if (flags & STATE_POSITION) {
    recorded.x = now->outer_position.x;
    recorded.y = now->outer_position.y;
  }
  record_flags(*now, recorded, flags);
  return recorded;
}

Status WindowStateComponent::update_entry(platform::Window& window, WindowEntry& entry,
                                          std::uint32_t flags) {
  auto now = window.snapshot();
  if (!now)
    return now.error();
  record_flags(*now, entry, flags);
  // The size and place of a maximized or minimized window are not its own.
  if (now->maximized || now->minimized)
    return {};
  // A window on its way to or from being minimized can report a zero size,
  // which would make it impossible to see at the next start.
  if ((flags & STATE_SIZE) && now->inner_size.width > 0 && now->inner_size.height > 0) {
    entry.width = now->inner_size.width;
    entry.height = now->inner_size.height;
  }
  if (flags & STATE_POSITION) {
    entry.x = now->outer_position.x;
    entry.y = now->outer_position.y;
  }
  return {};
}

void WindowStateComponent::subscribe(const platform::WindowPtr& window) {
  // The window keeps its listeners; a strong reference here would keep the
  // window alive for ever.
  std::weak_ptr<platform::Window> weak = window;
  auto shared = m_shared;
  const std::string label = window->label();
  const std::uint32_t flags = m_settings.flags;

  window->on_event([weak, shared, label, flags](const WindowEvent& event) {
    const auto win = weak.lock();
    if (!win)
      return;
    const auto found = shared->map.find(label);
    if (found == shared->map.end())
      return;
    WindowEntry& e = found->second;
    if (event.kind == WindowEvent::Kind::CloseRequested) {
      (void)update_entry(*win, e, flags);
      return;
    }
    if (event.kind != WindowEvent::Kind::Moved && event.kind != WindowEvent::Kind::Resized)
      return;
    // Changes made by a restore are not the user's; they are not recorded.
    if (shared->restoring)
      return;
    // A window whose state cannot be read counts as a plain one.
    const auto now = win->snapshot();
    const platform::WindowSnapshot state = now ? *now : platform::WindowSnapshot{};
    if (now && state.minimized)
      return;
    if (event.kind == WindowEvent::Kind::Moved) {
      e.prev_x = e.x;
      e.prev_y = e.y;
      e.x = event.position.x;
      e.y = event.position.y;
      return;
    }
    // Sizes while maximized are the screen's, not the window's own.
    if (now && state.decorated && state.resizable && state.maximized)
      return;
    e.width = event.size.width;
    e.height = event.size.height;
  });
}

Status WindowStateComponent::save(platform::App& app, std::uint32_t flags) {
  if (!m_settings.file) {
    return make_error("cannot determine the state folder");
  }
  const auto open = app.windows();
  for (const auto& window : open) {
    if (!window)
      continue;
    const std::string label = window->label();
    if (m_settings.denylist.contains(label))
      continue;
    const auto found = m_shared->map.find(label);
    if (found == m_shared->map.end())
      continue;
    if (auto updated = update_entry(*window, found->second, flags); !updated)
      return updated;
  }
  return save_state_file(*m_settings.file, m_shared->map);
}

Status WindowStateComponent::save_window_state(platform::App& app,
                                               std::optional<std::uint64_t> flags) {
  auto checked = checked_state_flags(flags);
  if (!checked) {
    return checked.error();
  }
  return save(app, *checked);
}

Status WindowStateComponent::restore_state(platform::App& app, const std::string& label,
                                           std::optional<std::uint64_t> flags) {
  auto checked = checked_state_flags(flags);
  if (!checked) {
    return checked.error();
  }
  const auto window = app.get_window(label);
  if (!window) {
    return make_error("Couldn't find window with label: " + label);
  }
  return restore(app, *window, *checked);
}

} // namespace zv::desktop
