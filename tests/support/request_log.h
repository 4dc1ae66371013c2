#pragma once

// The request log of the fake platform layer: every window request in the
// order it was made, and the requests a test wants to fail. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::test {

// Shared by the fake app and all its windows: the ordered request log and the
// names of requests that must fail.
class RequestLog {
public:
  void record(std::string entry);
  std::vector<std::string> entries() const;
  // Only the entries that start with "<label>:".
  std::vector<std::string> entries_for(std::string_view label) const;
  // Blocks until an entry equal to `entry` has been recorded or the timeout
  // passes; true when it was seen.
  bool wait_for(const std::string& entry, std::chrono::milliseconds timeout) const;
  void clear();

  // Makes request or query `what` fail. `what` is either "<label>:<name>" for
  // one window or "<name>" for every window ("navigate", "inner_size",
  // "create_window", ...).
  void fail(std::string what, std::string message = {});
  void succeed(const std::string& what);
  std::optional<std::string> failure_for(std::string_view label, std::string_view name) const;

  // Called after every recorded entry, outside the lock; lets a test react to
  // a request (for example, answer a navigation with a page load).
  void set_hook(std::function<void(const std::string&)> hook);

private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<std::string> m_entries;
  std::map<std::string, std::string, std::less<>> m_failures;
  std::shared_ptr<std::function<void(const std::string&)>> m_hook;
};

} // namespace zv::test
