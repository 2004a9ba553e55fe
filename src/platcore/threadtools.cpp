#include "platcore/threadtools.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "platcore/platseam.h"

#ifdef _WIN32
namespace {

// The system's address waits, looked up once (ntdll has them from Windows 8
// on, and under Wine); null when missing.
typedef LONG(NTAPI* WaitOnAddressFn)(const volatile void*, const void*, SIZE_T, const LARGE_INTEGER*);
typedef void(NTAPI* WakeAddressFn)(const void*);
struct AddressWaits {
  WaitOnAddressFn wait = nullptr;
  WakeAddressFn wake = nullptr;
};
std::atomic<bool> g_useAddressWaits{true};

const AddressWaits& Waits() {
  static const AddressWaits none;
  if (!g_useAddressWaits.load(std::memory_order_relaxed)) return none;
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

// Without address waits every sleeper of every lock waits on this one
// condition variable. A sleeper marks its lock while holding g_parkingLock,
// and a release that finds the mark takes g_parkingLock before it wakes:
// a sleeper is asleep by then or has not marked yet, so no wake is lost.
SRWLOCK g_parkingLock = SRWLOCK_INIT;
CONDITION_VARIABLE g_parked = CONDITION_VARIABLE_INIT;

}  // namespace

void ThreadTools_UseAddressWaits(bool use) noexcept { g_useAddressWaits.store(use, std::memory_order_relaxed); }

// Marks the lock as having a sleeper (2) and sleeps while it stays so; the
// release that finds a 2 wakes a sleeper, which marks it again.
void CThreadMutex::LockContended() noexcept {
  const long sleeping = 2;
  if (const AddressWaits& waits = Waits(); waits.wait) {
    while (m_state.exchange(2, std::memory_order_acquire) != 0) waits.wait(&m_state, &sleeping, sizeof(long), nullptr);
    return;
  }
  AcquireSRWLockExclusive(&g_parkingLock);
  while (m_state.exchange(2, std::memory_order_acquire) != 0)
    SleepConditionVariableSRW(&g_parked, &g_parkingLock, INFINITE, 0);
  ReleaseSRWLockExclusive(&g_parkingLock);
}

void CThreadMutex::WakeOne() noexcept {
  if (const AddressWaits& waits = Waits(); waits.wake) return waits.wake(&m_state);
  AcquireSRWLockExclusive(&g_parkingLock);
  WakeAllConditionVariable(&g_parked);  // sleepers of other locks look and sleep again
  ReleaseSRWLockExclusive(&g_parkingLock);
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
