#include "platcore/threadtools.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "platcore/platseam.h"

#ifdef _WIN32
static_assert(sizeof(SRWLOCK) == sizeof(void*), "CThreadMutex holds an SRWLOCK in a pointer");

namespace {

// The system's address waits, looked up once (ntdll has them from Windows 8
// on, and under Wine); null when missing.
typedef LONG(NTAPI* WaitOnAddressFn)(const volatile void*, const void*, SIZE_T, const LARGE_INTEGER*);
typedef void(NTAPI* WakeAddressFn)(const void*);
struct AddressWaits {
  WaitOnAddressFn wait = nullptr;
  WakeAddressFn wake = nullptr;
};
const AddressWaits& Waits() {
  static const AddressWaits waits = [] {
    AddressWaits w;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
      w.wait = reinterpret_cast<WaitOnAddressFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlWaitOnAddress")));
      w.wake = reinterpret_cast<WakeAddressFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlWakeAddressSingle")));
    }
    if (!w.wait || !w.wake) w = AddressWaits();
    return w;
  }();
  return waits;
}

PSRWLOCK Srw(void** storage) { return reinterpret_cast<PSRWLOCK>(storage); }

}  // namespace

void CThreadMutex::lock() noexcept {
  if (!Waits().wait) return AcquireSRWLockExclusive(Srw(&m_srw));
  long expected = 0;
  if (!m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
    LockContended();
}

// Marks the lock as having a sleeper (2) and sleeps while it stays so; the
// release that finds a 2 wakes one sleeper, which marks it again.
void CThreadMutex::LockContended() noexcept {
  const AddressWaits& waits = Waits();
  const long sleeping = 2;
  while (m_state.exchange(2, std::memory_order_acquire) != 0) waits.wait(&m_state, &sleeping, sizeof(long), nullptr);
}

bool CThreadMutex::try_lock() noexcept {
  if (!Waits().wait) return TryAcquireSRWLockExclusive(Srw(&m_srw)) != 0;
  long expected = 0;
  return m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void CThreadMutex::unlock() noexcept {
  const AddressWaits& waits = Waits();
  if (!waits.wait) return ReleaseSRWLockExclusive(Srw(&m_srw));
  if (m_state.exchange(0, std::memory_order_release) == 2) waits.wake(&m_state);
}
#endif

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
