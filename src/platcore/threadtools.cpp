#include "platcore/threadtools.h"

#include "platcore/platseam.h"

namespace {
constexpr int kSpinTries = 1000;
}

bool CThreadFastRecursiveMutex::TryAcquire(unsigned long tid) {
  unsigned long expected = 0;
  return m_ownerId.compare_exchange_strong(expected, tid, std::memory_order_acquire);
}

void CThreadFastRecursiveMutex::Lock() {
  const unsigned long tid = Plat_CurrentThreadId();
  if (m_ownerId.load(std::memory_order_relaxed) == tid) {
    ++m_depth;
    return;
  }
  for (int i = 0; i < kSpinTries; ++i) {
    if (TryAcquire(tid)) {
      m_depth = 1;
      return;
    }
    Plat_Pause();
  }
  // Long waits queue on the mutex; only its holder competes for ownership.
  std::lock_guard<std::mutex> queue(m_queue);
  while (!TryAcquire(tid)) Plat_Pause();
  m_depth = 1;
}

void CThreadFastRecursiveMutex::Unlock() {
  if (--m_depth == 0) m_ownerId.store(0, std::memory_order_release);
}

bool CThreadFastRecursiveMutex::IsOwnedByCurrentThread() const {
  return m_ownerId.load(std::memory_order_relaxed) == Plat_CurrentThreadId();
}
