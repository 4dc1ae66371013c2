#include "bridge/command_families.h"
#include "bridge/command_name.h"
#include "bridge/geometry_json.h"

namespace zv::bridge::detail {
namespace {

// Every web view of this shell fills the content area of the window of the
// same label, so a web view is found through its window.
Result<platform::WindowPtr> target_webview(platform::App& app, const platform::BridgeCall& call,
                                           const Json& args) {
  const std::string label = args.value("label", caller_webview(call));
  auto window = app.get_window(label);
  if (!window)
    return make_error("webview not found: " + label);
  return window;
}

} // namespace

void register_webview_family(Bridge& bridge) {
  bridge.add_command(
      core_command("webview", "get_all_webviews"),
      [](platform::App& app, const platform::BridgeCall&, const Json&) -> Result<Json> {
        Json webviews = Json::array();
        for (const auto& window : app.windows()) {
          const auto label = window->label();
          webviews.push_back({{"label", label}, {"window_label", label}});
        }
        return webviews;
      });
  bridge.add_command(
      core_command("webview", "webview_position"),
      [](platform::App& app, const platform::BridgeCall& call, const Json& args) -> Result<Json> {
        auto window = target_webview(app, call, args);
        if (!window)
          return window.error();
        // The position is relative to the window's content area,
        // whose whole extent the web view covers.
        return to_json_value(platform::PhysicalPosition{0, 0});
      });
  bridge.add_command(
      core_command("webview", "webview_size"),
      [](platform::App& app, const platform::BridgeCall& call, const Json& args) -> Result<Json> {
        auto window = target_webview(app, call, args);
        if (!window)
          return window.error();
        auto state = (*window)->snapshot();
        if (!state)
          return state.error();
        return to_json_value(state->inner_size);
      });
  bridge.add_command(
      core_command("webview", "internal_toggle_devtools"),
      [](platform::App& app, const platform::BridgeCall& call, const Json& args) -> Result<Json> {
        // Like the maximize toggle, this acts on the caller's own web view only.
        if (args.value("label", caller_webview(call)) != caller_webview(call))
          return make_error("a page may only change its own webview");
        auto window = target_webview(app, call, args);
        if (!window)
          return window.error();
        auto toggled = (*window)->toggle_devtools();
        if (!toggled)
          return toggled.error();
        return Json(nullptr);
      });
}

} // namespace zv::bridge::detail
