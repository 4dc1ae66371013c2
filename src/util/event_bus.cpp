#include "util/event_bus.h"

#include <utility>
#include <vector>

#include "util/log.h"

namespace zv {

ListenerId EventBus::listen(std::string event, Listener listener) {
  auto any = std::make_shared<const AnyListener>(
      [listener = std::move(listener)](const std::string&, const std::string& payload) {
        listener(payload);
      });
  const ListenerId id = m_next++;
  m_listeners.emplace(id, Entry{false, std::move(event), std::move(any)});
  return id;
}

ListenerId EventBus::listen_all(AnyListener listener) {
  const ListenerId id = m_next++;
  m_listeners.emplace(id,
                      Entry{true, {}, std::make_shared<const AnyListener>(std::move(listener))});
  return id;
}

void EventBus::unlisten(ListenerId id) {
  m_listeners.erase(id);
}

void EventBus::emit(const std::string& event, const std::string& payload_json) {
  // Taken first: a listener may add or remove listeners while it runs.
  std::vector<std::shared_ptr<const AnyListener>> named, every;
  for (const auto& [id, entry] : m_listeners) {
    if (entry.every)
      every.push_back(entry.listener);
    else if (entry.event == event)
      named.push_back(entry.listener);
  }
  for (const auto* list : {&named, &every}) {
    for (const auto& listener : *list) {
      try {
        (*listener)(event, payload_json);
      } catch (...) {
        // The event's name may be a page's: it stays out of the line.
        log::caught("events", "an event's listener");
      }
    }
  }
}

} // namespace zv
