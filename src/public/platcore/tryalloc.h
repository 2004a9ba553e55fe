// Allocation for paths that must never throw (file opens and reads): plain
// malloc underneath, null on failure. Unlike nothrow new, which in this C++
// runtime is a throwing new inside a catch, nothing here ever raises an
// exception; under memory exhaustion raising one can end the process.
// Tests may install a hook that refuses chosen allocations.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

void* Plat_TryAlloc(size_t bytes) noexcept;
void* Plat_TryRealloc(void* block, size_t bytes) noexcept;
void Plat_Free(void* block) noexcept;

// Test hook: called before every allocation above; returning true refuses
// it. Null removes the hook.
typedef bool (*Plat_AllocRefuseFunc)(size_t bytes);
void Plat_SetAllocRefuseHook(Plat_AllocRefuseFunc hook) noexcept;

// One object of T built in Plat_TryAlloc storage (null when there is none);
// T's constructor must not throw. Freed with Plat_TryDelete.
template <typename T, typename... Args>
T* Plat_TryNew(Args&&... args) noexcept {
  void* p = Plat_TryAlloc(sizeof(T));
  return p ? new (p) T{std::forward<Args>(args)...} : nullptr;
}
template <typename T>
void Plat_TryDelete(T* object) noexcept {
  if (!object) return;
  object->~T();
  Plat_Free(object);
}
