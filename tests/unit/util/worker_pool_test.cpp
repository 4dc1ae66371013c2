#include "util/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace zv {
namespace {

using namespace std::chrono_literals;

// Waits, bounded, for `done` to become true.
bool eventually(const std::atomic<bool>& done) {
  for (int i = 0; i < 1000 && !done.load(); ++i)
    std::this_thread::sleep_for(5ms);
  return done.load();
}

// A pool whose workers may stay blocked for the rest of the process, as the
// shell's own pool: it is never destroyed.
WorkerPool& leaked_pool() {
  return *new WorkerPool();
}

TEST(WorkerPool, ATaskNeverWaitsBehindOneThatBlocksForever) {
  auto& pool = leaked_pool();
  // The first task stands for the accept loop: it never returns.
  pool.spawn([] {
    std::promise<void> never;
    never.get_future().wait();
  });
  std::atomic<bool> flag{false};
  pool.spawn([&flag] { flag = true; });
  EXPECT_TRUE(eventually(flag));
}

TEST(WorkerPool, TwoQuickSpawnsWithOneIdleWorkerGetTwoWorkers) {
  auto& pool = leaked_pool();
  // Leave one worker idle.
  std::atomic<bool> warmed{false};
  pool.spawn([&warmed] { warmed = true; });
  ASSERT_TRUE(eventually(warmed));
  for (int i = 0; i < 200 && pool.thread_count() != 1; ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(pool.thread_count(), 1u);
  std::this_thread::sleep_for(20ms); // let the worker go back to waiting

  // Now two spawns in a row: the first blocks, the second must still run.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  pool.spawn([gate] { gate.wait(); });
  std::atomic<bool> flag{false};
  pool.spawn([&flag] { flag = true; });
  EXPECT_TRUE(eventually(flag));
  release.set_value();
}

TEST(WorkerPool, ManyBlockedTasksEachGetAWorker) {
  auto& pool = leaked_pool();
  constexpr int kBlocked = 40;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> started{0};
  for (int i = 0; i < kBlocked; ++i) {
    pool.spawn([gate, &started] {
      ++started;
      gate.wait();
    });
  }
  std::atomic<bool> flag{false};
  pool.spawn([&flag] { flag = true; });
  EXPECT_TRUE(eventually(flag));
  for (int i = 0; i < 1000 && started.load() != kBlocked; ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(started.load(), kBlocked);
  release.set_value();
}

TEST(WorkerPool, FinishedWorkersAreReused) {
  auto& pool = leaked_pool();
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> done{false};
    pool.spawn([&done] { done = true; });
    ASSERT_TRUE(eventually(done));
    std::this_thread::sleep_for(2ms);
  }
  // Tasks that ran one after another do not each need a thread.
  EXPECT_LT(pool.thread_count(), 20u);
}

TEST(WorkerPool, AThrowingTaskLeavesTheWorkerUsable) {
  auto& pool = leaked_pool();
  pool.spawn([] { throw std::runtime_error("task failed"); });
  std::atomic<bool> flag{false};
  pool.spawn([&flag] { flag = true; });
  EXPECT_TRUE(eventually(flag));
}

} // namespace
} // namespace zv
