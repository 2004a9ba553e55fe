// Several threads opening, reading and closing archive files while others
// search and stat: every byte must be right and no handle confused.
#include "fsapi.h"

#include <atomic>
#include <chrono>
#include <thread>

#ifndef _WIN32
#include "platcore/tryalloc.h"
#endif

using fsapi::Q;
using zpkfixture::ArchiveBuilder;

namespace {

constexpr int kFiles = 40;

std::string Content(int i) {
  std::string s;
  for (int k = 0; k < 50 + i * 37; ++k) s += char('a' + (i * 7 + k * 3) % 26);
  return s;
}

std::string PathOf(int i) { return "set" + std::to_string(i % 4) + "/file" + std::to_string(i) + ".bin"; }

// Writes the archive "many" of kFiles files (16 bytes of each in the tree;
// the first files' rest in the directory file, the larger ones' in the
// chunk file) in a fresh scratch folder and mounts it.
void MountManyFiles(const char* folder) {
  fsapi::EnterScratchDir(folder);
  ArchiveBuilder b(16, 300);
  for (int i = 0; i < kFiles; ++i) b.Add(PathOf(i), Content(i));
  ASSERT_TRUE(b.Write("many"));
  fsapi::WriteMountConfig({"many"});
  TQorinError err;
  ASSERT_EQ(Q().mountApp(&err), 1u);
}

// Unmounts and mounts again `rounds` times, then sets `done`.
std::thread Remounter(int rounds, std::atomic<bool>& done) {
  return std::thread([rounds, &done] {
    TQorinError e;
    for (int round = 0; round < rounds; ++round) {
      Q().unmountApp(&e);
      std::this_thread::yield();
      Q().mountApp(&e);
      std::this_thread::yield();
    }
    done = true;
  });
}

TEST(Threads, ConcurrentReadersSearchersAndStats) {
  QTEST_IN_FRESH_PROCESS();
  ASSERT_NO_FATAL_FAILURE(MountManyFiles("fsthreads"));
  TQorinError err;

  std::atomic<int> failures{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &failures, &reads] {
      TQorinError e;
      for (int round = 0; round < 60; ++round) {
        int i = (t * 13 + round * 7) % kFiles;
        uint32_t h = Q().open(PathOf(i).c_str(), "rb", &e);
        uint32_t h2 = Q().open(PathOf((i + 1) % kFiles).c_str(), "rb", &e);
        if ((h & 0x40000000u) == 0 || (h2 & 0x40000000u) == 0 || h == h2) {
          ++failures;
          continue;
        }
        // Small reads interleave the two handles.
        std::string got;
        char buf[13];
        for (;;) {
          uint32_t n = Q().read(buf, 1, sizeof(buf), h, &e);
          if (n == 0) break;
          got.append(buf, n);
        }
        std::string got2 = fsapi::ReadAll(h2, 64);
        if (got != Content(i) || got2 != Content((i + 1) % kFiles)) ++failures;
        if (Q().close(h, &e) != 0 || Q().close(h2, &e) != 0) ++failures;
        ++reads;
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([t, &failures] {
      TQorinError e;
      for (int round = 0; round < 40; ++round) {
        TQorinFileInfo info;
        std::string pattern = "set" + std::to_string((round + t) % 4) + "/*";
        uint32_t h = Q().findFirst(pattern.c_str(), 1, &info, &e);
        int count = 0;
        if (h) {
          do ++count;
          while (Q().findNext(h, &info, &e) == 0);
          Q().findClose(h, &e);
        }
        if (count != kFiles / 4) ++failures;
        int i = (round * 11 + t) % kFiles;
        if (Q().stat(PathOf(i).c_str(), &info, &e) != 0 || info.size != Content(i).size()) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(reads.load(), 6 * 60);
  // Every handle was given back: no more than 12 were ever open at once, so
  // the next open reuses one of the first 12 indices.
  uint32_t h = Q().open(PathOf(0).c_str(), "rb", &err);
  EXPECT_EQ(h & 0xE0000000u, 0x40000000u);
  EXPECT_LT(h & 0x1FFFFFFFu, 12u);
  Q().close(h, &err);
}

// Searches, stats and opens of names while another thread unmounts and
// mounts again: each call sees the archive mounted or not, never half of it.
TEST(Threads, SearchesAndStatsWhileAnotherThreadRemounts) {
  QTEST_IN_FRESH_PROCESS();
  ASSERT_NO_FATAL_FAILURE(MountManyFiles("fsremount"));

  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread remounter = Remounter(40, done);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([t, &done, &failures] {
      TQorinError e;
      TQorinFileInfo info;
      for (int round = 0; !done || round < 20; ++round) {
        int i = (round * 5 + t) % kFiles;
        int r = Q().stat(PathOf(i).c_str(), &info, &e);
        if (r == 0 ? info.size != Content(i).size() : (r != -1 || e.errorClass != 9)) ++failures;
        std::string pattern = "set" + std::to_string(i % 4) + "/*";
        uint32_t h = Q().findFirst(pattern.c_str(), 1, &info, &e);
        if (h) {
          int count = 0;
          do ++count;
          while (Q().findNext(h, &info, &e) == 0 && count < 1000);
          if (count != kFiles / 4) ++failures;
          Q().findClose(h, &e);
        }
        uint32_t f = Q().open(PathOf(i).c_str(), "rb", &e);
        if (f) Q().close(f, &e);
      }
    });
  }
  remounter.join();
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// Eight threads open, read and close while another unmounts and mounts
// again. Callers are not meant to do this, but an unmount racing with a read
// must not free the archive under it: no crash, no sanitizer report, and the
// file system is whole afterwards. The bytes are not compared: a handle that
// died with an unmount names, handle numbers starting again from 0, the file
// a later open on another thread got, and the two threads then read and
// close each other's file.
TEST(Threads, ReadsWhileAnotherThreadUnmountsAndMounts) {
  QTEST_IN_FRESH_PROCESS();
  ASSERT_NO_FATAL_FAILURE(MountManyFiles("fsunmountread"));
  TQorinError err;

  std::atomic<bool> done{false};
  std::atomic<int> whole{0};
  std::thread remounter = Remounter(150, done);
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([t, &done, &whole] {
      TQorinError e;
      for (int round = 0; !done || round < 20; ++round) {
        int i = (round * 7 + t * 3) % kFiles;
        uint32_t h = Q().open(PathOf(i).c_str(), "rb", &e);
        if (h == 0) continue;  // not mounted just then
        std::string got;
        char buf[29];
        for (;;) {
          uint32_t n = Q().read(buf, 1, sizeof(buf), h, &e);
          if (n == 0) break;
          got.append(buf, n);
        }
        if (got == Content(i)) ++whole;
        Q().close(h, &e);
      }
    });
  }
  remounter.join();
  for (std::thread& th : readers) th.join();
  EXPECT_GT(whole.load(), 0);
  // Mounted again at the end: every file reads whole.
  for (int i = 0; i < kFiles; ++i) {
    uint32_t h = Q().open(PathOf(i).c_str(), "rb", &err);
    ASSERT_NE(h, 0u) << PathOf(i);
    EXPECT_EQ(fsapi::ReadAll(h, 64), Content(i));
    Q().close(h, &err);
  }
}

#ifndef _WIN32
// A read held in the middle, inside the library: the allocation hook stops
// the first allocation made while g_pause is 1 (the read's chunk slots or
// read-ahead block) until the test lets it go on.
std::atomic<int> g_pause{0};  // 0 off, 1 armed, 2 a read waits, 3 go on

bool PauseOnce(size_t) {
  int armed = 1;
  if (g_pause.compare_exchange_strong(armed, 2))
    while (g_pause.load() != 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return false;  // the allocation goes ahead
}

bool WaitFor(const std::atomic<int>& value, int wanted) {
  for (int i = 0; i < 10000 && value.load() != wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return value.load() == wanted;
}

// A close, and an unmount, on one thread while a read of the same file is in
// progress on another: the close waits for the read, the read returns the
// file's bytes, and the handle names no file afterwards. Without the wait
// the record and its read-ahead block would be reused under the read.
TEST(Threads, ACloseOrUnmountWaitsForAReadInProgress) {
  QTEST_IN_FRESH_PROCESS();
  fsapi::EnterScratchDir("fsclosewait");
  ArchiveBuilder b(0, 0);  // every byte in the chunk file
  const std::string content = Content(30);
  b.Add("held/file.bin", content);
  ASSERT_TRUE(b.Write("held"));
  fsapi::WriteMountConfig({"held"});
  TQorinError err;
  ASSERT_EQ(Q().mountApp(&err), 1u);
  Plat_SetAllocRefuseHook(&PauseOnce);
  for (bool unmount : {false, true}) {
    SCOPED_TRACE(unmount ? "unmount" : "close");
    uint32_t h = Q().open("held/file.bin", "rb", &err);
    ASSERT_NE(h, 0u);
    g_pause = 1;
    char got[10] = {};
    uint32_t n = 0;
    std::thread reader([&] {
      TQorinError e;
      n = Q().read(got, 1, sizeof(got), h, &e);
    });
    ASSERT_TRUE(WaitFor(g_pause, 2)) << "the read never reached an allocation";
    std::atomic<bool> ended{false};
    std::thread ender([&] {
      TQorinError e;
      if (unmount)
        Q().unmountApp(&e);
      else
        Q().close(h, &e);
      ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(ended.load()) << "it did not wait for the read";
    g_pause = 3;
    reader.join();
    ender.join();
    EXPECT_EQ(n, sizeof(got));
    EXPECT_EQ(std::string(got, sizeof(got)), content.substr(0, sizeof(got)));
    EXPECT_EQ(Q().read(got, 1, 1, h, &err), 0u) << "the handle still names a file";
    g_pause = 0;
  }
  Plat_SetAllocRefuseHook(nullptr);
}
#endif

}  // namespace
