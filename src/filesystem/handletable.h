// CHandleTable: an index-addressed table whose freed indices are handed out
// again, the most recently freed first. Used for the disk and archive file
// handle tables. Not synchronised: the owner holds the file-system lock.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

template <typename T>
class CHandleTable {
 public:
  // Stores `value` under a free index and returns that index.
  uint32_t Insert(T value) {
    uint32_t index;
    if (!m_free.empty()) {
      index = m_free.back();
      m_free.pop_back();
    } else {
      index = static_cast<uint32_t>(m_slots.size());
      m_slots.emplace_back();
    }
    m_slots[index].value = std::move(value);
    m_slots[index].used = true;
    return index;
  }

  // The entry at `index`, or null when the index is free or was never used.
  T* Find(uint32_t index) {
    if (index >= m_slots.size() || !m_slots[index].used) return nullptr;
    return &m_slots[index].value;
  }

  // Takes the entry out of the table and frees its index; false when the
  // index names no entry.
  bool Remove(uint32_t index, T* out) {
    T* entry = Find(index);
    if (!entry) return false;
    if (out) *out = std::move(*entry);
    m_slots[index].value = T();
    m_slots[index].used = false;
    m_free.push_back(index);
    return true;
  }

  // Calls fn(value) for every entry, then empties the table; later inserts
  // start again from index 0.
  template <typename Fn>
  void Clear(Fn fn) {
    for (Slot& s : m_slots)
      if (s.used) fn(s.value);
    m_slots.clear();
    m_free.clear();
  }

  size_t InUse() const { return m_slots.size() - m_free.size(); }

 private:
  struct Slot {
    T value{};
    bool used = false;
  };
  std::vector<Slot> m_slots;
  std::vector<uint32_t> m_free;  // freed indices; the last one is reused first
};
