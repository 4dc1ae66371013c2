/*
 * Keeps an ordered list of request strings and a map of planned failures behind one mutex.
 * Recording an entry wakes the waiters and then runs the hook; failure lookups read only the map.
 */
#include "support/request_log.h"

#include <algorithm>
#include <utility>

namespace zv::test {

void RequestLog::record(std::string entry) {
  // Copied under the lock and called after it, so the hook can use this log without deadlock and
  // set_hook can replace it meanwhile.
  std::shared_ptr<std::function<void(const std::string&)>> hook;
  {
    std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
    hook = m_hook;
  }
  m_changed.notify_all();
  if (hook && *hook)
    (*hook)(entry);
}

std::vector<std::string> RequestLog::entries() const {
  std::lock_guard lock(m_mutex);
  return m_entries;
}

std::vector<std::string> RequestLog::entries_for(std::string_view label) const {
  // The colon keeps labels apart: "main" finds "main:eval" but not "main2:eval".
  const std::string prefix = std::string(label) + ":";
  std::vector<std::string> out;
  std::lock_guard lock(m_mutex);
  for (const auto& entry : m_entries) {
    if (entry.starts_with(prefix))
      out.push_back(entry);
  }
  return out;
}

bool RequestLog::wait_for(const std::string& entry, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // The condition is tested before sleeping, so an entry already recorded returns true at once.
  return m_changed.wait_for(lock, timeout, [&] {
    return std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end();
  });
}

void RequestLog::clear() {
  std::lock_guard lock(m_mutex);
  m_entries.clear();
}

void RequestLog::fail(std::string what, std::string message) {
  if (message.empty())
    message = "fake failure: " + what;
  std::lock_guard lock(m_mutex);
  m_failures[std::move(what)] = std::move(message);
}

void RequestLog::succeed(const std::string& what) {
  std::lock_guard lock(m_mutex);
  m_failures.erase(what);
}

std::optional<std::string> RequestLog::failure_for(std::string_view label,
                                                   std::string_view name) const {
  std::lock_guard lock(m_mutex);
  const std::string scoped = std::string(label) + ":" + std::string(name);
  // The scoped name wins: with "main:snapshot" and "snapshot" both set, main gets the scoped
  // message.
  if (auto it = m_failures.find(scoped); it != m_failures.end())
    return it->second;
  if (auto it = m_failures.find(name); it != m_failures.end())
    return it->second;
  return std::nullopt;
}

void RequestLog::set_hook(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(m_mutex);
  m_hook = std::make_shared<std::function<void(const std::string&)>>(std::move(hook));
}

} // namespace zv::test
