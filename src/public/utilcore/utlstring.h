// The two owned string types.
#pragma once

#include <cstddef>
#include <cstdint>

// One owned heap block holding the text; the pointer is null when the string
// is empty. Length plus terminator never exceeds k_cchMaxString bytes
// (exceeding it asserts and goes on).
class CUtlHeapString {
 public:
  static constexpr uint32_t k_cchMaxString = 0x7FFF0000;

  CUtlHeapString() = default;
  explicit CUtlHeapString(const char* text);
  CUtlHeapString(const CUtlHeapString& other);
  CUtlHeapString(CUtlHeapString&& other) noexcept;
  CUtlHeapString& operator=(const CUtlHeapString& other);
  CUtlHeapString& operator=(CUtlHeapString&& other) noexcept;
  ~CUtlHeapString();

  // Replaces the content. Setting from the own buffer does nothing; a null or
  // empty source frees the block.
  void Set(const char* text);
  // Replaces the content with the first `length` bytes of text (no NUL needed).
  void SetDirect(const char* text, int length);
  // Appends; a null or empty addition changes nothing.
  void Append(const char* text);
  // printf-style; replaces the content / appends. Return the new length.
  int Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void Clear();

  // The text, or null when empty.
  const char* Get() const { return m_pString; }
  // The text, or "" when empty.
  const char* String() const { return m_pString ? m_pString : ""; }
  int Length() const;
  bool IsEmpty() const { return m_pString == nullptr; }

 private:
  char* m_pString = nullptr;
};

// A string that keeps up to 15 characters inside the object. Layout on the
// 32-bit target (16 bytes), told apart by byte 15:
//   in place (bit 7 clear): characters in bytes 0..14, byte 15 = 15 - length,
//     so a 15-character string is terminated by byte 15 itself;
//   heap (0x80): bytes 0..3 the block pointer, 4..7 the length, 8..11 the
//     capacity (block = capacity + 1 bytes, NUL at index capacity);
//   error (0xC0): unusable, every modifying operation refuses it.
// 64-bit builds keep bytes 0..15 the same except that the pointer takes bytes
// 0..7, the length 8..11 and the capacity moves to bytes 16..19.
class CUtlSmallString {
 public:
  static constexpr uint32_t k_nMaxStringSize = 0x7FFFFFFF;  // capacity must be below 2^31
  static constexpr int k_nInPlaceChars = 15;

  CUtlSmallString();
  explicit CUtlSmallString(const char* text);
  CUtlSmallString(const CUtlSmallString&) = delete;
  CUtlSmallString& operator=(const CUtlSmallString&) = delete;
  ~CUtlSmallString();

  // A writable buffer of nChars characters (terminated at nChars) with room
  // for at least nMinCapacity; keeps the first nChars characters when
  // keepContent. Null in the error state or when the capacity cannot be had.
  char* Reserve(int nChars, bool keepContent, int nMinCapacity);
  // printf-style; replaces the content. Returns the length, 0 in the error state.
  int Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Replaces the content (null = empty). False in the error state.
  bool Set(const char* text);

  // The text ("" in the error state).
  const char* Get() const;
  int Length() const;
  int Capacity() const;
  bool IsInPlace() const { return (Tag() & 0x80) == 0; }
  bool HasError() const { return Tag() == kErrorTag; }
  // Raw object bytes, for layout checks.
  const unsigned char* RawBytes() const { return m_raw; }

 private:
  static constexpr unsigned char kHeapTag = 0x80;
  static constexpr unsigned char kErrorTag = 0xC0;
  static constexpr size_t kLengthOffset = sizeof(char*);
  static constexpr size_t kCapacityOffset = sizeof(char*) == 4 ? 8 : 16;
  static constexpr size_t kSize = sizeof(char*) == 4 ? 16 : 24;

  unsigned char Tag() const { return m_raw[15]; }
  char* HeapPtr() const;
  void SetHeap(char* ptr, uint32_t length, uint32_t capacity);
  void SetInPlaceLength(int nChars);
  void FreeHeap();
  void EnterErrorState();

  alignas(char*) unsigned char m_raw[kSize];
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(CUtlSmallString) == 16, "CUtlSmallString is 16 bytes on the 32-bit target");
#endif
