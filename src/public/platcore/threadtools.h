// The recursive lock of the file system and of the diagnostic channel (each
// has its own instance).
#pragma once

#include <atomic>
#include <mutex>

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
  std::mutex m_mutex;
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
