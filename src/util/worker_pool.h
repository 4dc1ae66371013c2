#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zv {

// The asynchronous runtime's workers. A task may block for a long time (the
// single-instance accept loop does for the life of the process, an opener
// command waits for the program it started), so a task never waits behind
// another one: a spawn that finds no worker free to take it starts a new
// thread. Threads are kept and reused once their task ends.
class WorkerPool {
public:
  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> task);

  // How many threads the pool has started so far.
  std::size_t thread_count() const;

private:
  void worker_main();

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  std::vector<std::thread> m_threads;
  // Threads waiting for a task, and threads started but not yet waiting.
  // A spawn starts a thread whenever the queued tasks outnumber them, so two
  // quick spawns with one idle worker start a second thread instead of
  // queueing the second task behind the first.
  std::size_t m_waiting = 0;
  std::size_t m_starting = 0;
  bool m_stopping = false;
};

} // namespace zv
