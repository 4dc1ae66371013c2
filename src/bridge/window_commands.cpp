#include "bridge/command_families.h"
#include "bridge/command_name.h"
#include "bridge/geometry_json.h"

namespace zv::bridge::detail {
namespace {

using WindowQuery = std::function<Result<Json>(platform::App&, platform::Window&)>;

// The window a call is about: the one named by the "label" argument, or the
// calling window when there is none.
Result<platform::WindowPtr> target_window(platform::App& app, const platform::BridgeCall& call,
                                          const Json& args) {
  const std::string label = args.value("label", call.window_label);
  auto window = app.get_window(label);
  if (!window)
    return make_error("window not found: " + label);
  return window;
}

// The calling window itself. Queries may name any window, but a page changes
// only the window it runs in, so one page cannot act on another's window.
Result<platform::WindowPtr> own_window(platform::App& app, const platform::BridgeCall& call,
                                       const Json& args) {
  const std::string label = args.value("label", call.window_label);
  if (label != call.window_label)
    return make_error("a page may only change its own window");
  return target_window(app, call, args);
}

Handler on_window(WindowQuery query) {
  return [query = std::move(query)](platform::App& app, const platform::BridgeCall& call,
                                    const Json& args) -> Result<Json> {
    auto window = target_window(app, call, args);
    if (!window)
      return window.error();
    return query(app, **window);
  };
}

// One field of the window's snapshot, as the page reads it.
template <typename T> Handler window_getter(T platform::WindowSnapshot::*field) {
  return on_window([field](platform::App&, platform::Window& window) -> Result<Json> {
    auto state = window.snapshot();
    if (!state)
      return state.error();
    return to_json_value((*state).*field);
  });
}

Handler unsupported(std::string full_name) {
  return [full_name = std::move(full_name)](platform::App&, const platform::BridgeCall&,
                                            const Json&) -> Result<Json> {
    return make_error(unsupported_message(full_name));
  };
}

// The monitor holding a point, or null when the point is on none.
Json monitor_at(platform::App& app, platform::PhysicalPosition point) {
  for (const auto& monitor : app.available_monitors()) {
    const auto right = static_cast<std::int64_t>(monitor.position.x) + monitor.size.width;
    const auto bottom = static_cast<std::int64_t>(monitor.position.y) + monitor.size.height;
    if (point.x >= monitor.position.x && point.x < right && point.y >= monitor.position.y &&
        point.y < bottom) {
      return to_json_value(monitor);
    }
  }
  return nullptr;
}

using AddCommand = std::function<void(std::string_view command, Handler handler)>;

// What a page may read of any window.
void add_window_getters(const AddCommand& add) {
  using S = platform::WindowSnapshot;
  add("title", window_getter(&S::title));
  add("inner_size", window_getter(&S::inner_size));
  add("outer_size", window_getter(&S::outer_size));
  add("inner_position", window_getter(&S::inner_position));
  add("outer_position", window_getter(&S::outer_position));
  add("scale_factor", window_getter(&S::scale_factor));
  add("is_maximized", window_getter(&S::maximized));
  add("is_minimized", window_getter(&S::minimized));
  add("is_fullscreen", window_getter(&S::fullscreen));
  add("is_decorated", window_getter(&S::decorated));
  add("is_resizable", window_getter(&S::resizable));
  add("is_visible", window_getter(&S::visible));
  add("is_focused", window_getter(&S::focused));
  add("is_always_on_top", window_getter(&S::always_on_top));
  add("is_maximizable", window_getter(&S::maximizable));
  add("is_minimizable", window_getter(&S::minimizable));
  add("is_closable", window_getter(&S::closable));
  add("is_enabled", window_getter(&S::enabled));
}

// What a page may change of its own window.
void add_window_changes(const AddCommand& add) {
  add("internal_toggle_maximize",
      [](platform::App& app, const platform::BridgeCall& call, const Json& args) -> Result<Json> {
        auto target = own_window(app, call, args);
        if (!target)
          return target.error();
        platform::Window& window = **target;
        // A window the user cannot resize cannot be maximized either; the
        // toggle then leaves it alone, as the title bar button would.
        auto state = window.snapshot();
        if (!state)
          return state.error();
        if (!state->resizable)
          return Json(nullptr);
        auto toggled = window.toggle_maximize();
        if (!toggled)
          return toggled.error();
        return Json(nullptr);
      });
}

// The windows and monitors of the application, and where the cursor is.
void add_window_and_monitor_queries(const AddCommand& add) {
  add("get_all_windows",
      [](platform::App& app, const platform::BridgeCall&, const Json&) -> Result<Json> {
        Json labels = Json::array();
        for (const auto& window : app.windows())
          labels.push_back(window->label());
        return labels;
      });
  add("available_monitors",
      [](platform::App& app, const platform::BridgeCall&, const Json&) -> Result<Json> {
        Json monitors = Json::array();
        for (const auto& monitor : app.available_monitors())
          monitors.push_back(to_json_value(monitor));
        return monitors;
      });
  add("primary_monitor",
      [](platform::App& app, const platform::BridgeCall&, const Json&) -> Result<Json> {
        const auto monitor = app.primary_monitor();
        return monitor ? to_json_value(*monitor) : Json(nullptr);
      });
  add("cursor_position",
      [](platform::App& app, const platform::BridgeCall&, const Json&) -> Result<Json> {
        return to_json_value(app.cursor_position());
      });
  add("monitor_from_point",
      [](platform::App& app, const platform::BridgeCall&, const Json& args) -> Result<Json> {
        const platform::PhysicalPosition point{args.at("x").get<std::int32_t>(),
                                               args.at("y").get<std::int32_t>()};
        return monitor_at(app, point);
      });
  // The style the window's pages are shown in, which the desktop chooses.
  add("theme", on_window([](platform::App& app, platform::Window&) -> Result<Json> {
        return Json(app.theme() == platform::Theme::Dark ? "dark" : "light");
      }));
  add("current_monitor",
      on_window([](platform::App& app, platform::Window& window) -> Result<Json> {
        // The monitor under the window's centre, as window managers place it.
        auto state = window.snapshot();
        if (!state)
          return state.error();
        const auto& position = state->outer_position;
        const auto& size = state->outer_size;
        const platform::PhysicalPosition centre{
            static_cast<std::int32_t>(position.x + static_cast<std::int64_t>(size.width) / 2),
            static_cast<std::int32_t>(position.y + static_cast<std::int64_t>(size.height) / 2)};
        return monitor_at(app, centre);
      }));
}

void add_unsupported_window_commands(const AddCommand& add) {
  // These have no counterpart on a desktop backend of the platform layer:
  // they name mobile activities and scenes.
  add("activity_name", unsupported(core_command("window", "activity_name")));
  add("scene_identifier", unsupported(core_command("window", "scene_identifier")));
}

} // namespace

void register_window_family(Bridge& bridge) {
  const AddCommand add = [&bridge](std::string_view command, Handler handler) {
    bridge.add_command(core_command("window", command), std::move(handler));
  };
  add_window_getters(add);
  add_window_changes(add);
  add_window_and_monitor_queries(add);
  add_unsupported_window_commands(add);
}

} // namespace zv::bridge::detail
