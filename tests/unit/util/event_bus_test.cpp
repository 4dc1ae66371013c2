/*
 * Checks the order in which an event bus calls its listeners, and what holds when that set changes
 * or a listener throws. Listeners append to one vector captured by reference, so a single
 * comparison covers order, payloads and the absence of extra calls.
 */
#include "util/event_bus.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zv {
namespace {

TEST(EventBus, NamedListenersHearTheirEventBeforeThoseOfEveryEvent) {
  EventBus bus;
  std::vector<std::string> heard;
  bus.listen_all([&](const std::string& event, const std::string& payload) {
    heard.push_back("all " + event + " " + payload);
  });
  const auto a =
      bus.listen("a", [&](const std::string& payload) { heard.push_back("a " + payload); });
  bus.listen("b", [&](const std::string& payload) { heard.push_back("b " + payload); });

  bus.emit("a", "1");
  bus.emit("c", "2");
  bus.unlisten(a);
  bus.unlisten(a);
  bus.emit("a", "3");
  EXPECT_EQ(heard, (std::vector<std::string>{"a 1", "all a 1", "all c 2", "all a 3"}));
}

TEST(EventBus, ChangesDuringAnEventCountFromTheNextAndAThrowingListenerStopsNoOther) {
  EventBus bus;
  std::vector<std::string> heard;
  // Declared ahead of the first listener, which captures it by reference; the real id is filled in
  // below, before any event runs.
  ListenerId second = 0;
  bus.listen("e", [&](const std::string& payload) {
    heard.push_back("first " + payload);
    // Removing the next listener and adding another while the event runs.
    bus.unlisten(second);
    bus.listen("e", [&](const std::string& p) { heard.push_back("late " + p); });
    throw std::runtime_error("a listener's fault");
  });
  second =
      bus.listen("e", [&](const std::string& payload) { heard.push_back("second " + payload); });

  bus.emit("e", "1");
  EXPECT_EQ(heard, (std::vector<std::string>{"first 1", "second 1"}));
  heard.clear();
  // The first listener adds another late one during this event too, which stays silent until the
  // next, hence a single "late 2".
  bus.emit("e", "2");
  EXPECT_EQ(heard, (std::vector<std::string>{"first 2", "late 2"}));
}

} // namespace
} // namespace zv
