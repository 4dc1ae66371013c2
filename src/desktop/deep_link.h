#pragma once

// Links of the shell's own scheme that the system hands over while the shell
// runs (open-URL events) become one "deep-link://new-url" event each; the
// component remembers the last event's links for pages that ask.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/second_instance.h"
#include "url/url.h"
#include "util/event_bus.h"

namespace zv::desktop {

inline constexpr char DEEP_LINK_EVENT[] = "deep-link://new-url";

class DeepLinkComponent {
public:
  // One open-URL event: first tell every listener, then replace the current
  // links, so a listener that asks for them still sees the previous list.
  void handle_open_urls(EventBus& events, const std::vector<url::Url>& urls);

  std::optional<std::vector<url::Url>> current() const;
  // The `get_current` command's result: a JSON array of hrefs, or "null"
  // until the first event.
  std::string get_current_json() const;

private:
  mutable std::mutex m_mutex;
  std::optional<std::vector<url::Url>> m_current;
};

// The payload of a new-URL event for these links.
std::string deep_link_payload(const std::vector<url::Url>& urls);

// The shell's listener: routes every URL of the payload, in order, unless the
// payload is not an array of absolute URL strings; then it routes none.
void route_deep_link_payload(const std::string& payload, const NavigateFn& navigate);

// Links of the configured schemes among the first launch's arguments
// (argument 0 excluded): the integrator delivers them as one open-URL event
// once setup has made the main window. An argument counts when it starts with
// exactly "<scheme>://" as configured (lower case), the rule a hand-off from
// a second launch follows, and parses as a URL.
std::vector<url::Url> scheme_urls_in_args(const std::vector<std::string>& args,
                                          const std::vector<std::string_view>& schemes);

} // namespace zv::desktop
