#include "platcore/tryalloc.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<Plat_AllocRefuseFunc> g_refuse{nullptr};

bool Refused(size_t bytes) {
  Plat_AllocRefuseFunc hook = g_refuse.load(std::memory_order_acquire);
  return hook && hook(bytes);
}
}  // namespace

void* Plat_TryAlloc(size_t bytes) noexcept { return Refused(bytes) ? nullptr : malloc(bytes ? bytes : 1); }

void* Plat_TryRealloc(void* block, size_t bytes) noexcept {
  return Refused(bytes) ? nullptr : realloc(block, bytes ? bytes : 1);
}

// A null block costs nothing: free(nullptr) under Windows still walks down
// into the system heap.
void Plat_Free(void* block) noexcept {
  if (block) free(block);
}

void Plat_SetAllocRefuseHook(Plat_AllocRefuseFunc hook) noexcept { g_refuse.store(hook, std::memory_order_release); }
