#include "platcore/threadtools.h"

#include "platcore/platseam.h"

namespace {
// Looks at a taken lock before sleeping: each look is one pause (from a few
// to about 50 ns, depending on the processor).
constexpr int kSpinTries = 8;
}  // namespace

void CThreadFastRecursiveMutex::Lock() {
  const unsigned long tid = Plat_CurrentThreadId();
  if (m_ownerId.load(std::memory_order_relaxed) == tid) {
    ++m_depth;
    return;
  }
  bool taken = m_mutex.try_lock();
  // Only a free-looking lock is tried again: a failed try writes the lock's
  // cache line, which the holder needs too.
  for (int i = 0; !taken && i < kSpinTries; ++i) {
    Plat_Pause();
    taken = m_ownerId.load(std::memory_order_relaxed) == 0 && m_mutex.try_lock();
  }
  if (!taken) m_mutex.lock();
  m_ownerId.store(tid, std::memory_order_relaxed);
  m_depth = 1;
}

void CThreadFastRecursiveMutex::Unlock() {
  if (--m_depth > 0) return;
  m_ownerId.store(0, std::memory_order_relaxed);
  m_mutex.unlock();
}

bool CThreadFastRecursiveMutex::IsOwnedByCurrentThread() const {
  return m_ownerId.load(std::memory_order_relaxed) == Plat_CurrentThreadId();
}
