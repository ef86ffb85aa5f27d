#pragma once
// A lock that a waiter may give up on at a deadline.
//
// std::timed_mutex would do, but its timed wait goes through
// pthread_mutex_clocklock, which ThreadSanitizer does not see: every unlock
// after a timed lock is then reported as the unlock of an unlocked mutex.
// A plain mutex and a condition variable give the same behaviour in terms
// every checker understands. Meets Lockable and TimedLockable, so
// std::unique_lock works with it.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavro {

class TimedTurn {
 public:
  void lock() {
    std::unique_lock guard(m_mutex);
    m_free.wait(guard, [&] { return !m_held; });
    m_held = true;
  }

  bool try_lock() {
    std::lock_guard guard(m_mutex);
    if (m_held) return false;
    m_held = true;
    return true;
  }

  template <class Clock, class Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    std::unique_lock guard(m_mutex);
    if (!m_free.wait_until(guard, deadline, [&] { return !m_held; })) return false;
    m_held = true;
    return true;
  }

  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
    return try_lock_until(std::chrono::steady_clock::now() + wait);
  }

  void unlock() {
    {
      std::lock_guard guard(m_mutex);
      m_held = false;
    }
    m_free.notify_one();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_free;
  bool m_held = false;
};

}  // namespace tavro
