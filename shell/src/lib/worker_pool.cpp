#include "lib/worker_pool.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tavro {

WorkerPool::WorkerPool(Options options) : m_options(options) {
  if (m_options.max_threads == 0) m_options.max_threads = 1;
}

WorkerPool::~WorkerPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    threads.swap(m_threads);
  }
  m_wake.notify_all();
  // Threads run what is still queued before they see the stop.
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
}

void WorkerPool::reap_finished_locked() {
  if (m_finished.empty()) return;
  for (const auto id : m_finished) {
    const auto it = std::find_if(m_threads.begin(), m_threads.end(), [id](const std::thread& t) { return t.get_id() == id; });
    if (it == m_threads.end()) continue;
    // It has left its loop and holds no lock; joining only waits for its exit.
    it->join();
    m_threads.erase(it);
  }
  m_finished.clear();
}

bool WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return false;
    reap_finished_locked();
    m_queue.push_back(std::move(task));
    // Idle threads take queued tasks first; start one more only for a task
    // that no idle thread will pick up.
    if (m_queue.size() > m_idle && m_threads.size() < m_options.max_threads) {
      try {
        m_threads.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // Out of threads: the running ones will get to it, if there are any.
        if (m_threads.empty()) {
          m_queue.pop_back();
          return false;
        }
      }
    }
  }
  m_wake.notify_one();
  return true;
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_threads.size() - m_finished.size();
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_queue.empty()) {
      if (m_stopping) return;
      ++m_idle;
      const bool woken =
          m_wake.wait_for(lock, m_options.idle_timeout, [this] { return !m_queue.empty() || m_stopping; });
      --m_idle;
      if (!woken) {
        m_finished.push_back(std::this_thread::get_id());
        return;
      }
      continue;
    }
    std::function<void()> task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // Tasks answer their own failures; this thread stays usable regardless.
    }
    task = nullptr;  // captured state is released outside the lock
    lock.lock();
  }
}

}  // namespace tavro
