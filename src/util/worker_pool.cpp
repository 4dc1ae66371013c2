#include "util/worker_pool.h"
#include "util/log.h"

namespace zv {

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  // Workers blocked inside a task for the life of the process (a socket
  // accept loop) cannot be joined; they end with the process.
  for (auto& t : m_threads)
    t.detach();
}

void WorkerPool::spawn(std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  m_queue.push_back(std::move(task));
  if (m_queue.size() > m_waiting + m_starting) {
    ++m_starting;
    m_threads.emplace_back([this] { worker_main(); });
  } else {
    m_wake.notify_one();
  }
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard lock(m_mutex);
  return m_threads.size();
}

void WorkerPool::worker_main() {
  std::unique_lock lock(m_mutex);
  --m_starting;
  for (;;) {
    ++m_waiting;
    m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    --m_waiting;
    if (m_stopping)
      return;
    auto task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task's failure is its own; the worker stays available.
      log::caught("worker", "a task on a worker");
    }
    task = nullptr;
    lock.lock();
  }
}

} // namespace zv
