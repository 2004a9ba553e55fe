// CHandleTable: an index-addressed table whose freed indices are handed out
// again, the most recently freed first. Used for the disk and archive file
// handle tables. Not synchronised: the owner holds the file-system lock.
//
// Nothing here throws: storage grows with Plat_TryRealloc, and a table that cannot
// grow refuses the insert (the open that wanted it then fails with a result,
// never with an exception, which under memory exhaustion could not even be
// thrown). Values are plain pointers or other trivially copyable types.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platcore/tryalloc.h"

template <typename T>
class CHandleTable {
  static_assert(std::is_trivially_copyable<T>::value, "handle table values are copied as bytes");

 public:
  CHandleTable() = default;
  ~CHandleTable() {
    Plat_Free(m_slots);
    Plat_Free(m_free);
  }
  CHandleTable(const CHandleTable&) = delete;
  CHandleTable& operator=(const CHandleTable&) = delete;

  // Stores `value` under a free index: true and the index, or false when the
  // table cannot grow.
  bool Insert(T value, uint32_t* outIndex) {
    uint32_t index;
    if (m_freeCount > 0) {
      index = m_free[--m_freeCount];
    } else {
      // The free list must be able to take every index back without growing
      // at removal time.
      if (!Reserve(m_size + 1)) return false;
      index = m_size++;
    }
    m_slots[index].value = value;
    m_slots[index].used = true;
    *outIndex = index;
    return true;
  }

  // The entry at `index`, or null when the index is free or was never used.
  T* Find(uint32_t index) {
    if (index >= m_size || !m_slots[index].used) return nullptr;
    return &m_slots[index].value;
  }

  // Takes the entry out of the table and frees its index; false when the
  // index names no entry.
  bool Remove(uint32_t index, T* out) {
    T* entry = Find(index);
    if (!entry) return false;
    if (out) *out = *entry;
    m_slots[index].value = T();
    m_slots[index].used = false;
    m_free[m_freeCount++] = index;  // room was made when the index was first used
    return true;
  }

  // Calls fn(value) for every entry, then empties the table; later inserts
  // start again from index 0. The storage is kept.
  template <typename Fn>
  void Clear(Fn fn) {
    for (uint32_t i = 0; i < m_size; ++i)
      if (m_slots[i].used) fn(m_slots[i].value);
    m_size = 0;
    m_freeCount = 0;
  }

  size_t InUse() const { return m_size - m_freeCount; }

 private:
  struct Slot {
    T value;
    bool used;
  };

  bool Reserve(uint32_t wanted) {
    if (wanted <= m_capacity) return true;
    if (m_capacity >= 0x40000000u) return false;
    uint32_t capacity = m_capacity < 16 ? 16 : m_capacity * 2;
    Slot* slots = static_cast<Slot*>(Plat_TryRealloc(m_slots, sizeof(Slot) * capacity));
    if (!slots) return false;
    m_slots = slots;
    uint32_t* freeList = static_cast<uint32_t*>(Plat_TryRealloc(m_free, sizeof(uint32_t) * capacity));
    if (!freeList) return false;  // the larger slot array is kept; capacity stays
    m_free = freeList;
    m_capacity = capacity;
    return true;
  }

  Slot* m_slots = nullptr;
  uint32_t* m_free = nullptr;  // freed indices; the last one is reused first
  uint32_t m_size = 0;         // indices ever used since the last Clear
  uint32_t m_freeCount = 0;
  uint32_t m_capacity = 0;
};
