#pragma once

// Page listeners: which page asked, through the bridge, to hear which event.
// Events reach a page only by a script evaluated in its window that calls the
// page script's dispatcher with the listener's handler number.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

namespace zv::bridge {

inline constexpr std::size_t MAX_EVENT_NAME_BYTES = 256;

// Event names are short texts of letters, digits and "-/:_" (for example
// "deep-link://new-url"), so they can never break out of a delivery script.
bool valid_event_name(std::string_view event);

class PageEvents {
public:
  // `app` must outlive this object.
  explicit PageEvents(platform::App& app);

  // Subscribes a page's handler (a number the page script chose) to an event
  // and returns the listener's id.
  std::uint64_t listen(std::string webview_label, std::string event, std::uint64_t handler);
  // Removes one listener of that web view; false when it has no such listener.
  bool unlisten(std::string_view webview_label, std::string_view event, std::uint64_t id);
  // Forgets every listener of a web view: its page has gone (navigated away,
  // reloaded or closed) and the new page starts without subscriptions.
  void forget_webview(std::string_view webview_label);

  // Delivers an event to every subscribed page. The bridge calls this for
  // every event of the shell's event bus.
  void deliver(const std::string& event, const std::string& payload_json);
  // Delivers an event to the subscribed pages of one web view only.
  void deliver_to(std::string_view webview_label, const std::string& event,
                  const std::string& payload_json);

  std::size_t listener_count() const;

private:
  struct Listener {
    std::uint64_t id;
    std::string webview;
    std::string event;
    std::uint64_t handler;
  };
  void deliver_matching(const std::string* webview_label, const std::string& event,
                        const std::string& payload_json);

  platform::App& m_app;
  mutable std::mutex m_mutex;
  std::vector<Listener> m_listeners;
  std::uint64_t m_next_id = 1;
};

// The script that hands one event to a page's handler.
std::string delivery_script(std::string_view event, std::uint64_t listener_id,
                            std::uint64_t handler, std::string_view payload_json);

} // namespace zv::bridge
