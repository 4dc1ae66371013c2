#include "core/main_window.h"

#include <memory>
#include <utility>

#include "core/boot.h"

namespace zv::core {

platform::WindowSpec main_window_spec(const ShellConfig& config, NavigationRule rule) {
  platform::WindowSpec window_spec;
  window_spec.label = std::string(MAIN_LABEL);
  window_spec.url = std::string(config.hosted_origin);
  window_spec.title = std::string(config.identity.product_name) + ".";
  window_spec.width = MAIN_WIDTH;
  window_spec.height = MAIN_HEIGHT;
  window_spec.min_width = MAIN_MIN_WIDTH;
  window_spec.min_height = MAIN_MIN_HEIGHT;
  window_spec.center = true;
  // Only the reveal shows it; remembered geometry never does.
  window_spec.visible = false;
  window_spec.init_scripts = {desktop_marker_script()};
  // The handler outlives this call and may be copied by the backend; the
  // rule is shared rather than copied with it.
  auto shared_rule = std::make_shared<const NavigationRule>(std::move(rule));
  window_spec.on_navigation = [shared_rule](const std::string& url) {
    return allow_navigation(*shared_rule, url);
  };
  return window_spec;
}

} // namespace zv::core
