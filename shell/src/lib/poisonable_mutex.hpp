#pragma once
// A mutex that remembers when a holder left it by throwing. The data it
// guards may then be half-updated, so every later user is refused with the
// fixed "poisoned lock" text instead of reading it.
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "lib/result.hpp"

namespace tavro {

inline constexpr const char* k_poisoned_lock_text = "poisoned lock: another task failed inside";

template <class T = Unit>
class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : m_owner(std::exchange(other.m_owner, nullptr)), m_uncaught_at_entry(other.m_uncaught_at_entry) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() { release(); }

    T& operator*() const { return m_owner->m_value; }
    T* operator->() const { return &m_owner->m_value; }

    // Unlocks early; the guard is empty afterwards.
    void release() {
      if (!m_owner) return;
      // Leaving by an exception thrown after the lock was taken poisons it.
      if (std::uncaught_exceptions() > m_uncaught_at_entry) m_owner->m_poisoned.store(true);
      m_owner->m_mutex.unlock();
      m_owner = nullptr;
    }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex* owner) : m_owner(owner), m_uncaught_at_entry(std::uncaught_exceptions()) {}
    PoisonableMutex* m_owner;
    int m_uncaught_at_entry;
  };

  PoisonableMutex() = default;
  explicit PoisonableMutex(T value) : m_value(std::move(value)) {}
  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  // Blocks until the lock is free; fails when a previous holder threw inside.
  Result<Guard> lock() {
    m_mutex.lock();
    if (m_poisoned.load()) {
      m_mutex.unlock();
      return Error{k_poisoned_lock_text};
    }
    return Guard(this);
  }

  // For an owner tearing down: takes the lock even when poisoned.
  Guard lock_ignoring_poison() {
    m_mutex.lock();
    return Guard(this);
  }

  bool poisoned() const { return m_poisoned.load(); }

 private:
  std::mutex m_mutex;
  std::atomic<bool> m_poisoned{false};
  T m_value{};
};

}  // namespace tavro
