#include "webkit/leak_watch.h"

#include <glib.h>

#include <list>
#include <utility>

namespace zv::webkit_test {

namespace {

struct Watched {
  // GLib clears this pointer when the object is finalised.
  gpointer object;
  std::string what;
};

// A list keeps every entry at its address, which the weak pointer refers to.
std::list<Watched>& watched() {
  static std::list<Watched> list;
  return list;
}

bool all_gone() {
  for (const auto& w : watched()) {
    if (w.object != nullptr)
      return false;
  }
  return true;
}

} // namespace

void watch_for_leaks(gpointer object, std::string what) {
  Watched& w = watched().emplace_back(Watched{object, std::move(what)});
  g_object_add_weak_pointer(G_OBJECT(object), &w.object);
}

std::vector<std::string> take_survivors(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  // WebKit lets go of a destroyed view once its pending replies are in; the
  // ticker wakes the loop often enough to notice the deadline meanwhile.
  const guint ticker = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!all_gone() && Clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(ticker);

  std::vector<std::string> alive;
  for (auto& w : watched()) {
    if (w.object != nullptr) {
      alive.push_back(w.what);
      g_object_remove_weak_pointer(G_OBJECT(w.object), &w.object);
    }
  }
  watched().clear();
  return alive;
}

} // namespace zv::webkit_test
