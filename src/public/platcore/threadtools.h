// Locks used by the diagnostic channel and the dump writer.
#pragma once

#include <atomic>
#include <mutex>

// A recursive lock: the owner is set with a compare-and-swap; a waiting thread
// spins a bounded number of times with a pause between tries and then keeps
// retrying while holding a mutex, so that waiting threads queue there.
// Recursive use by the owner only counts up.
class CThreadFastRecursiveMutex {
 public:
  void Lock();
  void Unlock();
  bool IsOwnedByCurrentThread() const;

 private:
  bool TryAcquire(unsigned long tid);

  std::atomic<unsigned long> m_ownerId{0};
  int m_depth = 0;
  std::mutex m_queue;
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
