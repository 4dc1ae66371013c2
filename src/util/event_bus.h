#pragma once

// The shell's in-process events: a component emits a named event with a JSON
// payload, and whoever listens for that name hears it at once. The command
// bridge listens for every event, so pages that subscribed get them too.
// Plain logic, no toolkit: it runs on the thread that owns the windows, and
// every listener runs inside emit(), on that thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zv {

using ListenerId = std::uint64_t;

class EventBus {
public:
  using Listener = std::function<void(const std::string& payload_json)>;
  using AnyListener =
      std::function<void(const std::string& event, const std::string& payload_json)>;

  // Listens for one event name.
  ListenerId listen(std::string event, Listener listener);
  // Listens for every event, after the listeners of its name.
  ListenerId listen_all(AnyListener listener);
  // A listener that is gone is no error.
  void unlisten(ListenerId id);

  // Runs the listeners of `event`, then those of every event, each in the
  // order they came. A listener added or removed meanwhile takes effect from
  // the next event; one that throws is logged, and the others still hear it.
  void emit(const std::string& event, const std::string& payload_json);

private:
  struct Entry {
    bool every = false;
    std::string event;
    std::shared_ptr<const AnyListener> listener;
  };
  std::map<ListenerId, Entry> m_listeners;
  ListenerId m_next = 1;
};

} // namespace zv
