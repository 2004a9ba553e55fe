// The recursive lock behind the file-system lock and the diagnostic channel,
// and the plain lock under it and under each open archive file: one owner at
// a time, recursion by the owner, and waiters that sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "platcore/threadtools.h"

namespace {

// Processor time the calling thread has used, in seconds.
double ThreadCpuSeconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto value = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7; };
  return value(kernel) + value(user);
#else
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
#endif
}

TEST(RecursiveLock, OwnerRecursesAndOthersWaitForTheLastUnlock) {
  CThreadFastRecursiveMutex lock;
  EXPECT_FALSE(lock.IsOwnedByCurrentThread());
  lock.Lock();
  lock.Lock();
  EXPECT_TRUE(lock.IsOwnedByCurrentThread());

  std::atomic<bool> otherSawOwner{true}, otherInside{false};
  std::thread other([&] {
    otherSawOwner = lock.IsOwnedByCurrentThread();
    lock.Lock();
    otherInside = true;
    EXPECT_TRUE(lock.IsOwnedByCurrentThread());
    lock.Unlock();
  });
  lock.Unlock();  // one level left: still ours
  EXPECT_TRUE(lock.IsOwnedByCurrentThread());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(otherInside.load()) << "another thread entered while the owner held one level";
  lock.Unlock();
  EXPECT_FALSE(lock.IsOwnedByCurrentThread());
  other.join();
  EXPECT_FALSE(otherSawOwner.load());
  EXPECT_TRUE(otherInside.load());
  EXPECT_FALSE(lock.IsOwnedByCurrentThread());
}

// Eight threads, more than processors, each running `round(t, i, inside)`
// 20000 times; a round takes the lock, calls inside() and lets the lock go.
// Exactly one thread may be inside at a time (inside() returns false when
// another is), and no increment of the unguarded counter may be lost.
template <typename Round>
void ExpectOneHolderAtATime(Round round) {
  const int threads = 8, rounds = 20000;
  long counter = 0;  // guarded by the lock only
  std::atomic<int> holders{0}, overlaps{0};
  auto inside = [&] {
    bool alone = holders.fetch_add(1) == 0;
    ++counter;
    holders.fetch_sub(1);
    return alone;
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i)
        if (!round(t, i, inside)) ++overlaps;
    });
  }
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, long(threads) * rounds);
}

// Each thread enters at depths 1 to 3 and must own the lock inside.
TEST(RecursiveLock, OneOwnerAtATimeUnderContention) {
  CThreadFastRecursiveMutex lock;
  ExpectOneHolderAtATime([&lock](int t, int i, auto inside) {
    const int depth = 1 + (i + t) % 3;
    for (int d = 0; d < depth; ++d) lock.Lock();
    bool alone = inside() && lock.IsOwnedByCurrentThread();
    for (int d = 0; d < depth; ++d) lock.Unlock();
    return alone;
  });
}

// A thread that waits for a lock held a long time sleeps instead of spinning:
// spinning takes the processor that the holder needs. The bound is far above
// what a sleeping waiter uses, so a busy machine cannot make it fail.
TEST(RecursiveLock, AWaiterSleepsWhileTheHolderKeepsTheLock) {
  CThreadFastRecursiveMutex lock;
  const double hold = 0.3;
  std::atomic<bool> held{false};
  std::thread holder([&] {
    lock.Lock();
    held = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(hold));
    lock.Unlock();
  });
  while (!held.load()) std::this_thread::yield();
  double cpu = ThreadCpuSeconds();
  auto start = std::chrono::steady_clock::now();
  lock.Lock();
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cpu = ThreadCpuSeconds() - cpu;
  lock.Unlock();
  holder.join();
  EXPECT_GT(waited, hold / 2);
  EXPECT_LT(cpu, hold / 5) << "the waiter used " << cpu << " s of processor time in " << waited << " s";
}

// The plain lock with more threads than processors, in each way a waiter
// can sleep (under Windows: on the lock's address, or on the condition
// variable that systems without address waits use).
TEST(PlainLock, OneHolderAtATimeAndWaitersSleepInEitherWay) {
#ifdef _WIN32
  const bool modes[] = {true, false};
#else
  const bool modes[] = {true};
#endif
  for (bool addressWaits : modes) {
    SCOPED_TRACE(addressWaits ? "address waits" : "condition variable");
#ifdef _WIN32
    ThreadTools_UseAddressWaits(addressWaits);
#endif
    CThreadMutex lock;
    ExpectOneHolderAtATime([&lock](int, int, auto inside) {
      std::lock_guard<CThreadMutex> guard(lock);
      return inside();
    });

    // A waiter for a lock held 0.3 s sleeps, and wakes when it is let go.
    EXPECT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    double cpu = 0, waited = 0;
    std::atomic<bool> letGo{false}, enteredEarly{false};
    std::thread waiter([&] {
      cpu = ThreadCpuSeconds();
      auto start = std::chrono::steady_clock::now();
      lock.lock();
      enteredEarly = !letGo.load();
      waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      cpu = ThreadCpuSeconds() - cpu;
      lock.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    letGo = true;
    lock.unlock();
    waiter.join();
    EXPECT_FALSE(enteredEarly.load());
    EXPECT_LT(cpu, 0.06) << "the waiter used " << cpu << " s of processor time in " << waited << " s";
  }
#ifdef _WIN32
  ThreadTools_UseAddressWaits(true);
#endif
}

}  // namespace
