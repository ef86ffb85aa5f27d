#pragma once
// The threads that run blocking command bodies.
//
// A thread is reused for the next task instead of being created per call, and
// a new one starts only when every running thread is busy, up to a cap. Past
// the cap, tasks wait in an unbounded FIFO queue: submitting never blocks the
// caller (the main loop) and never drops a task. Threads left idle for a while
// end, so a burst does not pin its threads for the life of the process.
// Destruction runs every queued task and joins every thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro {

class WorkerPool {
 public:
  struct Options {
    // At most this many tasks run at once; the rest wait their turn in order.
    std::size_t max_threads = 256;
    // An idle thread ends after this long without work: long enough to carry
    // a steady stream of calls, short enough that a burst leaves nothing behind.
    std::chrono::milliseconds idle_timeout{2000};
  };

  WorkerPool() : WorkerPool(Options{}) {}
  explicit WorkerPool(Options options);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; it starts once a thread is free, after every task queued
  // before it has started. A task must not throw (wrap the body). Fails (with
  // the reason) only if no thread exists and none can be created.
  bool submit(std::function<void()> task);

  // Threads alive now, busy or idle.
  std::size_t thread_count() const;

 private:
  void work();
  void reap_finished_locked();

  Options m_options;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  std::vector<std::thread> m_threads;
  // Threads that ended on their idle timeout and wait to be joined.
  std::vector<std::thread::id> m_finished;
  std::size_t m_idle = 0;
  bool m_stopping = false;
};

}  // namespace tavro
