// Growable array. Elements live in one block grown by
// UtlMemory_CalcNewAllocationCount; growing moves them into a new block.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platcore/platform.h"
#include "utilcore/utlmemory.h"

template <typename T>
class CUtlVector {
 public:
  // growSize 0: doubling growth; > 0: grow in multiples of growSize.
  explicit CUtlVector(int growSize = 0) : m_growSize(growSize < 0 ? 0 : growSize) {}
  // Uses `count` items of caller memory that it does not own: the array never
  // frees or grows it (adding past `count` asserts and is refused).
  CUtlVector(T* external, int count) : m_pMemory(external), m_allocated(count), m_growSize(-1) {}
  CUtlVector(const CUtlVector& other) : m_growSize(other.m_growSize < 0 ? 0 : other.m_growSize) { CopyFrom(other); }
  CUtlVector& operator=(const CUtlVector& other) {
    if (this != &other) {
      RemoveAll();
      CopyFrom(other);
    }
    return *this;
  }
  ~CUtlVector() { Purge(); }

  int Count() const { return m_size; }
  bool IsEmpty() const { return m_size == 0; }
  int NumAllocated() const { return m_allocated; }
  T* Base() { return m_pMemory; }
  const T* Base() const { return m_pMemory; }
  bool IsValidIndex(int i) const { return i >= 0 && i < m_size; }

  T& operator[](int i) {
    QASSERT(IsValidIndex(i));
    return m_pMemory[i];
  }
  const T& operator[](int i) const {
    QASSERT(IsValidIndex(i));
    return m_pMemory[i];
  }
  T& Element(int i) { return (*this)[i]; }
  const T& Element(int i) const { return (*this)[i]; }
  T& Head() { return (*this)[0]; }
  T& Tail() { return (*this)[m_size - 1]; }

  // Each returns the new element's index, or -1 when the array cannot grow.
  int AddToTail(const T& value) { return InsertBefore(m_size, value); }
  int AddToTail(T&& value) { return InsertBefore(m_size, std::move(value)); }
  int AddToTail() { return InsertBefore(m_size, T()); }
  int AddToHead(const T& value) { return InsertBefore(0, value); }
  int InsertBefore(int index, const T& value) {
    T copy(value);  // value may live inside this array
    return InsertBefore(index, std::move(copy));
  }
  int InsertBefore(int index, T&& value) {
    if (index < 0 || index > m_size) {
      QASSERT_MSG(false, "InsertBefore index out of range");
      return -1;
    }
    if (!EnsureCapacity(m_size + 1)) return -1;
    if (index == m_size) {
      new (&m_pMemory[m_size]) T(std::move(value));
    } else {
      new (&m_pMemory[m_size]) T(std::move(m_pMemory[m_size - 1]));
      for (int i = m_size - 1; i > index; --i) m_pMemory[i] = std::move(m_pMemory[i - 1]);
      m_pMemory[index] = std::move(value);
    }
    ++m_size;
    return index;
  }

  // Index of the first element equal to value, or -1.
  int Find(const T& value) const {
    for (int i = 0; i < m_size; ++i)
      if (m_pMemory[i] == value) return i;
    return -1;
  }
  // Removes keeping order.
  void Remove(int index) {
    if (!IsValidIndex(index)) {
      QASSERT(IsValidIndex(index));
      return;
    }
    for (int i = index; i + 1 < m_size; ++i) m_pMemory[i] = std::move(m_pMemory[i + 1]);
    m_pMemory[--m_size].~T();
  }
  // Removes by moving the last element into the hole.
  void FastRemove(int index) {
    if (!IsValidIndex(index)) {
      QASSERT(IsValidIndex(index));
      return;
    }
    if (index != m_size - 1) m_pMemory[index] = std::move(m_pMemory[m_size - 1]);
    m_pMemory[--m_size].~T();
  }
  bool FindAndRemove(const T& value) {
    int i = Find(value);
    if (i < 0) return false;
    Remove(i);
    return true;
  }
  // Destroys the elements, keeps the block.
  void RemoveAll() {
    for (int i = m_size; i-- > 0;) m_pMemory[i].~T();
    m_size = 0;
  }
  // Destroys the elements and frees an owned block.
  void Purge() {
    RemoveAll();
    if (m_growSize >= 0) {
      std::free(m_pMemory);
      m_pMemory = nullptr;
      m_allocated = 0;
    }
  }
  // Makes room for `count` elements; false when it cannot.
  bool EnsureCapacity(int count) {
    if (count <= m_allocated) return true;
    if (m_growSize < 0) {
      QASSERT_MSG(false, "CUtlVector over external memory cannot grow");
      return false;
    }
    int newCount = UtlMemory_CalcNewAllocationCount(m_allocated, m_growSize, count, int(sizeof(T)));
    if (newCount < count || size_t(newCount) > size_t(-1) / sizeof(T)) return false;
    T* block = static_cast<T*>(std::malloc(size_t(newCount) * sizeof(T)));
    if (!block) {
      ReportError("CUtlVector: out of memory growing to %d items", newCount);
      return false;
    }
    for (int i = 0; i < m_size; ++i) {
      new (&block[i]) T(std::move(m_pMemory[i]));
      m_pMemory[i].~T();
    }
    std::free(m_pMemory);
    m_pMemory = block;
    m_allocated = newCount;
    return true;
  }

  T* begin() { return m_pMemory; }
  T* end() { return m_pMemory + m_size; }
  const T* begin() const { return m_pMemory; }
  const T* end() const { return m_pMemory + m_size; }

 private:
  void CopyFrom(const CUtlVector& other) {
    if (!EnsureCapacity(other.m_size)) return;
    for (int i = 0; i < other.m_size; ++i) new (&m_pMemory[i]) T(other.m_pMemory[i]);
    m_size = other.m_size;
  }

  T* m_pMemory = nullptr;
  int m_allocated = 0;
  int m_size = 0;
  int m_growSize = 0;  // < 0: external memory
};
