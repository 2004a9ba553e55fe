// CHandleTable: an index-addressed table of pointers whose freed indices are
// handed out again, the most recently freed first. Used for the disk and
// archive file handle tables.
//
// Find reads without a lock: the slots sit in segments that never move or
// go away while the table lives (growing adds a segment), and each slot is
// an atomic pointer. Insert, Remove and Clear change the table and are not
// synchronised with each other: the owner holds the file-system lock around
// them. A pointer that Find returns may be taken out of the table the next
// moment; keeping what it points to alive is the owner's business.
//
// Nothing here throws: storage grows with Plat_TryRealloc, and a table that
// cannot grow refuses the insert (the open that wanted it then fails with a
// result, never with an exception, which under memory exhaustion could not
// even be thrown). The table holds at most MAX_ENTRIES entries.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "platcore/tryalloc.h"

template <typename T>
class CHandleTable {
 public:
  static constexpr uint32_t SEGMENT_SIZE = 256;
  static constexpr uint32_t MAX_SEGMENTS = 4096;
  static constexpr uint32_t MAX_ENTRIES = SEGMENT_SIZE * MAX_SEGMENTS;

  CHandleTable() {
    for (auto& segment : m_segments) segment.store(nullptr, std::memory_order_relaxed);
  }
  ~CHandleTable() {
    for (auto& segment : m_segments) Plat_Free(segment.load(std::memory_order_relaxed));
    Plat_Free(m_free);
  }
  CHandleTable(const CHandleTable&) = delete;
  CHandleTable& operator=(const CHandleTable&) = delete;

  // Stores `value` under a free index: true and the index, or false when the
  // table cannot grow. A null value keeps its index taken (Find gives null).
  bool Insert(T* value, uint32_t* outIndex) {
    uint32_t index;
    if (m_freeCount > 0) {
      index = m_free[--m_freeCount];
    } else {
      if (!Reserve(m_size + 1)) return false;
      index = m_size++;
    }
    Slot& slot = SlotAt(index);
    slot.used = true;
    // Release: whoever finds the pointer sees what was written through it.
    slot.value.store(value, std::memory_order_release);
    *outIndex = index;
    return true;
  }

  // The pointer at `index`, or null when the index is free or was never
  // used. Safe without the owner's lock.
  T* Find(uint32_t index) const {
    if (index >= MAX_ENTRIES) return nullptr;
    const Slot* segment = m_segments[index / SEGMENT_SIZE].load(std::memory_order_acquire);
    return segment ? segment[index % SEGMENT_SIZE].value.load(std::memory_order_acquire) : nullptr;
  }

  // Takes the entry out of the table and frees its index; false when the
  // index names no entry.
  bool Remove(uint32_t index, T** out) {
    if (index >= m_size) return false;
    Slot& slot = SlotAt(index);
    if (!slot.used) return false;
    T* value = slot.value.load(std::memory_order_relaxed);
    if (out) *out = value;
    slot.value.store(nullptr, std::memory_order_release);
    slot.used = false;
    m_free[m_freeCount++] = index;  // room was made when the index was first used
    return true;
  }

  // Calls fn(value) for every entry, then empties the table; later inserts
  // start again from index 0. The storage is kept.
  template <typename Fn>
  void Clear(Fn fn) {
    for (uint32_t i = 0; i < m_size; ++i) {
      Slot& slot = SlotAt(i);
      if (!slot.used) continue;
      T* value = slot.value.load(std::memory_order_relaxed);
      slot.value.store(nullptr, std::memory_order_release);
      slot.used = false;
      fn(value);
    }
    m_size = 0;
    m_freeCount = 0;
  }

  size_t InUse() const { return m_size - m_freeCount; }

 private:
  struct Slot {
    std::atomic<T*> value;
    bool used;  // read and written under the owner's lock only
  };

  Slot& SlotAt(uint32_t index) {
    return m_segments[index / SEGMENT_SIZE].load(std::memory_order_relaxed)[index % SEGMENT_SIZE];
  }

  bool Reserve(uint32_t wanted) {
    if (wanted > MAX_ENTRIES) return false;
    if (wanted > m_freeCapacity) {
      uint32_t capacity = m_freeCapacity < SEGMENT_SIZE ? SEGMENT_SIZE : m_freeCapacity * 2;
      if (capacity > MAX_ENTRIES) capacity = MAX_ENTRIES;
      uint32_t* freeList = static_cast<uint32_t*>(Plat_TryRealloc(m_free, sizeof(uint32_t) * capacity));
      if (!freeList) return false;
      m_free = freeList;
      m_freeCapacity = capacity;
    }
    std::atomic<Slot*>& segment = m_segments[(wanted - 1) / SEGMENT_SIZE];
    if (!segment.load(std::memory_order_relaxed)) {
      Slot* slots = static_cast<Slot*>(Plat_TryAlloc(sizeof(Slot) * SEGMENT_SIZE));
      if (!slots) return false;
      for (uint32_t i = 0; i < SEGMENT_SIZE; ++i) {
        new (&slots[i].value) std::atomic<T*>(nullptr);
        slots[i].used = false;
      }
      segment.store(slots, std::memory_order_release);
    }
    return true;
  }

  std::atomic<Slot*> m_segments[MAX_SEGMENTS];
  uint32_t* m_free = nullptr;  // freed indices; the last one is reused first
  uint32_t m_freeCapacity = 0;
  uint32_t m_size = 0;  // indices ever used since the last Clear
  uint32_t m_freeCount = 0;
};
