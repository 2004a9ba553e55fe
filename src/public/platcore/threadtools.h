// The recursive lock of the file system and of the diagnostic channel (each
// has its own instance).
#pragma once

#include <atomic>
#include <mutex>

// A plain lock (callers do not take it twice) whose free path costs one
// atomic instruction each way and whose waiters sleep. Meets the Lockable
// requirements. On Windows it is a word of state and the system's address
// waits (a waiter sleeps until the holder's release wakes it): the C++
// runtime's std::mutex there goes through a POSIX-threads layer that costs
// several times as much, a slim reader/writer lock wakes the address's
// waiters at every release under Wine, and a contended critical section
// waits through the Wine server. Systems without address waits (before
// Windows 8) sleep on one condition variable shared by all locks. Elsewhere
// it is std::mutex.
class CThreadMutex {
 public:
  CThreadMutex() = default;
  CThreadMutex(const CThreadMutex&) = delete;
  CThreadMutex& operator=(const CThreadMutex&) = delete;
#ifdef _WIN32
  void lock() noexcept {
    long expected = 0;
    if (!m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
      LockContended();
  }
  bool try_lock() noexcept {
    long expected = 0;
    return m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void unlock() noexcept {
    if (m_state.exchange(0, std::memory_order_release) == 2) WakeOne();
  }

 private:
  void LockContended() noexcept;
  void WakeOne() noexcept;
  std::atomic<long> m_state{0};  // 0 free, 1 held, 2 held and a waiter may sleep
#else
  void lock() { m_mutex.lock(); }
  bool try_lock() { return m_mutex.try_lock(); }
  void unlock() { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
#endif
};

#ifdef _WIN32
// For tests: false makes every CThreadMutex sleep as it does on systems
// without address waits; true (the start) uses them where the system has
// them. Switch only while no thread waits for a lock.
void ThreadTools_UseAddressWaits(bool use) noexcept;
#endif

// A recursive lock. The owner's thread id and the recursion count sit beside
// a mutex that the owner holds while it owns the lock. A thread that finds
// the lock taken looks again a few times, a few hundred nanoseconds in all,
// so that a holder about to leave does not cost it a sleep; then it sleeps on
// the mutex until the holder lets go. It never spins longer: a spinning
// waiter takes the processor that the holder needs to finish. Recursive use
// by the owner only counts up; the last Unlock releases the mutex.
class CThreadFastRecursiveMutex {
 public:
  void Lock();
  void Unlock();
  bool IsOwnedByCurrentThread() const;

 private:
  // 0 while no thread owns the lock. Only the owner writes its own id, so a
  // thread reading its own id here is the owner.
  std::atomic<unsigned long> m_ownerId{0};
  int m_depth = 0;  // touched by the owner only
  CThreadMutex m_mutex;
};

class CAutoLock {
 public:
  explicit CAutoLock(CThreadFastRecursiveMutex& m) : m_mutex(m) { m_mutex.Lock(); }
  ~CAutoLock() { m_mutex.Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CThreadFastRecursiveMutex& m_mutex;
};
