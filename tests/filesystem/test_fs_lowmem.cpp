// Opens under a nearly full address space: the loop ends in a failed open
// (0, class 9) and the process goes on; nothing on the open path needs an
// exception, which under such exhaustion the C++ runtime could not throw.
#include "fsapi.h"

using fsapi::Q;
using zpkfixture::ArchiveBuilder;

namespace {

// Reservations that fill the address space; plain storage, so that making
// them allocates nothing from the heap.
void* g_reserved[1 << 16];
size_t g_reservedCount = 0;

void ReserveAddressSpace() {
  for (SIZE_T size = SIZE_T(256) << 20; size >= (SIZE_T(64) << 10); size /= 2) {
    while (g_reservedCount < sizeof(g_reserved) / sizeof(g_reserved[0])) {
      void* p = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
      if (!p) break;
      g_reserved[g_reservedCount++] = p;
    }
  }
}

void ReleaseAddressSpace() {
  while (g_reservedCount > 0) VirtualFree(g_reserved[--g_reservedCount], 0, MEM_RELEASE);
}

TEST(LowMemory, OpenLoopEndsInClassNineAndTheProcessGoesOn) {
  QTEST_IN_FRESH_PROCESS();
  fsapi::EnterScratchDir("fslowmem");
  ArchiveBuilder b;
  b.Add("data/file.bin", "0123456789abcdefghijklmnopqrstuvwxyz");
  ASSERT_TRUE(b.Write("pack"));
  fsapi::WriteMountConfig({"pack"});
  TQorinError err;
  ASSERT_EQ(Q().mountApp(&err), 1u);

  ReserveAddressSpace();
  // Each open keeps a record and a table slot; the heap runs out long before
  // the handle encoding does.
  uint32_t opened = 0;
  uint32_t last = 1;
  int32_t lastClass = 0;
  while (opened < 0x1FFFFFFFu) {
    last = Q().open("data/file.bin", "rb", &err);
    if (last == 0) {
      lastClass = err.errorClass;
      break;
    }
    ++opened;
  }
  ReleaseAddressSpace();

  EXPECT_EQ(last, 0u) << "the address space never filled";
  EXPECT_EQ(lastClass, 9);
  EXPECT_GT(opened, 0u);
  // Archive handles are 0x40000000 + index; every one of them closes.
  for (uint32_t i = 0; i < opened; ++i) Q().close(0x40000000u + i, &err);
  uint32_t h = Q().open("data/file.bin", "rb", &err);
  ASSERT_NE(h, 0u);
  char buf[8] = {};
  EXPECT_EQ(Q().read(buf, 1, 4, h, &err), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  Q().close(h, &err);
}

}  // namespace
