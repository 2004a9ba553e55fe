// Every file-system export that allocates, run with allocation failing from
// the N-th allocation on, for every N until the call no longer reaches the
// failure: the export must return its documented failure result (an open: 0
// and class 9), never let an exception out, leak nothing (the leak checker
// runs at exit) and leave the file system usable. Native build only: this
// binary replaces operator new, which the library linked into it uses, and
// hooks the library's no-throw allocations (Plat_TryAlloc) to the same switch.
#include "fsapi.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "platcore/tryalloc.h"

using fsapi::Q;
using zpkfixture::ArchiveBuilder;

namespace {

// The switch: -1 off; otherwise the number of allocations still allowed.
std::atomic<long> g_allowed{-1};
std::atomic<bool> g_reached{false};

bool RefuseAllocation() {
  long left = g_allowed.load();
  if (left < 0) return false;
  if (left == 0) {
    g_reached = true;
    return true;
  }
  g_allowed.fetch_sub(1);
  return false;
}

void* Allocate(size_t n) { return malloc(n ? n : 1); }

// The library's no-throw allocations ask the same switch.
bool RefuseTryAlloc(size_t) { return RefuseAllocation(); }

}  // namespace

void* operator new(size_t n) {
  void* p = RefuseAllocation() ? nullptr : Allocate(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return RefuseAllocation() ? nullptr : Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {

// A file past its 4 preload bytes and 16 directory-file bytes, in chunk 000.
const std::string kChunky = [] {
  std::string s;
  for (int i = 0; i < 3000; ++i) s += char('A' + i % 23);
  return s;
}();
// A name longer than any short-string buffer: the lookup must not allocate
// for it either.
const char kLongName[] = "a_rather_long_folder_name/with_a_long_file_name_inside.bin";

class AllocFail : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Plat_SetAllocRefuseHook(&RefuseTryAlloc);
    fsapi::EnterScratchDir("fsallocfail");
    ArchiveBuilder b;
    b.Add("data/chunky.bin", kChunky);
    b.Add(kLongName, kChunky.substr(0, 100));
    b.Add("text/lines.txt", "one\r\ntwo\r\n");
    ASSERT_TRUE(b.Write("pack"));
    fsapi::WriteText("disk.txt", "on disk");
    fsapi::WriteMountConfig({"pack"});
  }

  void SetUp() override { Mount(); }
  void TearDown() override {
    TQorinError err;
    Q().unmountApp(&err);
  }

  static void Mount() {
    TQorinError err;
    ASSERT_EQ(Q().mountApp(&err), 1u);
  }

  // Runs `call` with allocations failing from the n-th on, for n = 0, 1, ...
  // until a run completes without reaching the failure. `check` judges each
  // run (n, and whether the failure was reached); `reset` restores the state
  // between runs. Returns the number of runs (1: the call allocated nothing).
  static long ForEveryFailurePoint(const std::function<void()>& call, const std::function<void(long, bool)>& check,
                                   const std::function<void()>& reset) {
    for (long n = 0; n < 10000; ++n) {
      SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
      g_reached = false;
      g_allowed = n;
      call();
      g_allowed = -1;
      bool reached = g_reached;
      check(n, reached);
      reset();
      if (!reached) return n + 1;
    }
    ADD_FAILURE() << "the call never completed";
    return 0;
  }
};

TEST_F(AllocFail, OpensReturnZeroAndClassNineOrAWorkingHandle) {
  struct Row {
    const char* path;
    const char* mode;
    std::string bytes;
    bool allocates;
  };
  // The first archive open makes a record; a closed handle's record is kept
  // for the next open, so the archive opens after it allocate nothing.
  const Row rows[] = {
      {"data/chunky.bin", "rb", kChunky, true},
      {"text/lines.txt", "r", "one\ntwo\n", false},
      {kLongName, "rb", kChunky.substr(0, 100), false},
      {"disk.txt", "rb", "on disk", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    uint32_t h = 0;
    TQorinError err;
    long runs = ForEveryFailurePoint([&] { h = Q().open(row.path, row.mode, &err); },
                                     [&](long, bool) {
                                       if (h == 0) {
                                         EXPECT_EQ(err.errorClass, 9);
                                         return;
                                       }
                                       EXPECT_EQ(err.errorClass, 0);
                                       EXPECT_EQ(fsapi::ReadAll(h, 700), row.bytes);
                                       EXPECT_EQ(Q().close(h, &err), 0);
                                     },
                                     [&] { h = 0; });
    EXPECT_EQ(runs > 1, row.allocates) << runs - 1 << " allocations";
  }
}

TEST_F(AllocFail, FirstReadsOfAChunkFileGiveAPrefixNeverAnException) {
  for (bool getc : {false, true}) {
    SCOPED_TRACE(getc ? "getc" : "read");
    uint32_t h = 0;
    std::string got(600, '\0');  // allocated before the switch is armed
    uint32_t n = 0;
    TQorinError err;
    auto open = [&] {
      // A fresh store: its chunk slots come with its first read.
      TQorinError e;
      Q().unmountApp(&e);
      Mount();
      h = Q().open("data/chunky.bin", "rb", &e);
      ASSERT_NE(h, 0u);
      // Past the preload and directory-file bytes.
      ASSERT_EQ(Q().seek(h, 100, 0, &e), 0);
    };
    open();
    long runs = ForEveryFailurePoint(
        [&] {
          if (getc) {
            int c = Q().getc(h, &err);
            n = c > 0 ? 1 : 0;
            got[0] = char(c);
          } else {
            n = Q().read(&got[0], 1, 600, h, &err);
          }
        },
        [&](long, bool) {
          EXPECT_EQ(err.errorClass, 0);
          if (n > 0) EXPECT_EQ(got.substr(0, n), kChunky.substr(100, n));
          // Whatever happened, the handle reads on correctly.
          TQorinError e;
          int32_t at = Q().tell(h, &e);
          EXPECT_EQ(at, int32_t(100 + n));
          std::string rest = fsapi::ReadAll(h, 900);
          EXPECT_EQ(rest, kChunky.substr(size_t(at)));
          Q().close(h, &e);
        },
        open);
    EXPECT_GT(runs, 1) << "no allocation failed";
    TQorinError e;
    Q().close(h, &e);
  }
}

TEST_F(AllocFail, SearchStatCopyAndMountFailCleanly) {
  TQorinError err;
  TQorinFileInfo info;
  uint32_t result = 0;
  struct Case {
    const char* name;
    std::function<void()> call;
    std::function<void(long, bool)> check;
    bool allocates = true;  // a stat of an archive file allocates nothing
  };
  const Case cases[] = {
      {"find first", [&] { result = Q().findFirst("data/*", 1, &info, &err); },
       [&](long, bool) {
         if (result == 0) {
           EXPECT_EQ(err.errorClass, 1);
         } else {
           EXPECT_STREQ(info.name, "chunky.bin");
           EXPECT_EQ(Q().findClose(result, &err), 0);
         }
       }},
      {"stat", [&] { result = uint32_t(Q().stat(kLongName, &info, &err)); },
       [&](long, bool) {
         if (result != 0) {
           EXPECT_EQ(int32_t(result), -1);
           EXPECT_EQ(err.errorClass, 9);
         } else {
           EXPECT_EQ(info.size, 100u);
         }
       },
       false},
      {"local copy", [&] { result = Q().localCopy("data/chunky.bin", &err); },
       [&](long, bool) {
         if (result == 1) EXPECT_EQ(fsapi::ReadDisk("data/chunky.bin"), kChunky);
         remove("data/chunky.bin");
       }},
      {"mount",
       [&] {
         TQorinError e;
         Q().unmountApp(&e);
         result = Q().mountApp(&err);
       },
       [&](long, bool) {
         // Whatever was mounted reads correctly; a full mount has the file.
         Mount();
         uint32_t h = Q().open("data/chunky.bin", "rb", &err);
         if (h) {
           EXPECT_EQ(fsapi::ReadAll(h, 4096), kChunky);
           Q().close(h, &err);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long runs = ForEveryFailurePoint(c.call, c.check, [] {});
    if (c.allocates) EXPECT_GT(runs, 1) << "no allocation failed";
  }
}

}  // namespace
