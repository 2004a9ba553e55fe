// CUtlHeapString and CUtlSmallString.
#include "utilcore/utlstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platcore/platform.h"

namespace {

// The process ends when the heap cannot give a string its block.
char* AllocOrDie(char* old, size_t bytes) {
  char* block = static_cast<char*>(realloc(old, bytes));
  // With old null, realloc behaves as malloc, and every caller here passes null.
  if (!block) ReportError("Out of memory allocating %u bytes for a string.", unsigned(bytes));
  return block;
}

void CheckHeapLength(size_t length) {
  // The +1 counts the terminator, so the limit applies to the whole block.
  QASSERT_MSG(length + 1 <= CUtlHeapString::k_cchMaxString, "Assertion failed: length > k_cchMaxString");
}

// Length printf would produce, or -1 on a formatting error.
int MeasureFormat(const char* fmt, va_list args) {
  va_list copy;
  // vsnprintf consumes the list it is given, and callers still need args for the second vsnprintf
  // that writes the block.
  va_copy(copy, args);
  // A null buffer of size 0 writes nothing and returns the length without the terminator.
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// CUtlHeapString

CUtlHeapString::CUtlHeapString(const char* text) { Set(text); }
CUtlHeapString::CUtlHeapString(const CUtlHeapString& other) { Set(other.m_pString); }
// The moved-from string keeps null, which Length reads as 0 and which free ignores in the
// destructor.
CUtlHeapString::CUtlHeapString(CUtlHeapString&& other) noexcept : m_pString(other.m_pString) {
  other.m_pString = nullptr;
}
CUtlHeapString& CUtlHeapString::operator=(const CUtlHeapString& other) {
  Set(other.m_pString);
  return *this;
}
CUtlHeapString& CUtlHeapString::operator=(CUtlHeapString&& other) noexcept {
  // Without this guard, a self-move would free the block and then keep the freed pointer.
  if (this != &other) {
    free(m_pString);
    m_pString = other.m_pString;
    other.m_pString = nullptr;
  }
  return *this;
}
CUtlHeapString::~CUtlHeapString() { free(m_pString); }

void CUtlHeapString::Clear() {
  free(m_pString);
  m_pString = nullptr;
}

int CUtlHeapString::Length() const { return m_pString ? int(strlen(m_pString)) : 0; }

void CUtlHeapString::Set(const char* text) {
  // Setting a string to its own start is a no-op. Text that points further inside the block is
  // handled by SetDirect copying before it frees.
  if (text == m_pString) return;
  SetDirect(text, text ? int(strlen(text)) : 0);
}

void CUtlHeapString::SetDirect(const char* text, int length) {
  // Empty text is stored as null rather than as an empty block; Length gives 0 either way.
  if (!text || length <= 0) {
    Clear();
    return;
  }
  CheckHeapLength(size_t(length));
  // A new block first: text may point into the old one.
  char* block = AllocOrDie(nullptr, size_t(length) + 1);
  if (!block) return;
  memcpy(block, text, size_t(length));
  block[length] = '\0';
  free(m_pString);
  m_pString = block;
}

void CUtlHeapString::Append(const char* text) {
  if (!text || !*text) return;
  if (!m_pString) {
    Set(text);
    return;
  }
  // Example: "ab" plus "cde" makes a block of 6 bytes, and the second copy includes text's
  // terminator.
  size_t oldLength = strlen(m_pString), addLength = strlen(text);
  CheckHeapLength(oldLength + addLength);
  char* block = AllocOrDie(nullptr, oldLength + addLength + 1);
  if (!block) return;
  memcpy(block, m_pString, oldLength);
  memcpy(block + oldLength, text, addLength + 1);  // text may lie in the old block
  free(m_pString);
  m_pString = block;
}

int CUtlHeapString::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = fmt ? MeasureFormat(fmt, args) : -1;
  // Both an empty result (n == 0) and a formatting error (-1) clear the string, and both return 0.
  if (n <= 0) {
    Clear();
  } else {
    CheckHeapLength(size_t(n));
    char* block = AllocOrDie(nullptr, size_t(n) + 1);
    if (block) {
      // args is still unconsumed here, because MeasureFormat used a copy of it.
      int len = vsnprintf(block, size_t(n) + 1, fmt, args);
      QASSERT_MSG(len <= n, "len <= mlen");
      free(m_pString);
      m_pString = block;
    }
  }
  va_end(args);
  return n > 0 ? n : 0;
}

int CUtlHeapString::AppendFormat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = fmt ? MeasureFormat(fmt, args) : -1;
  QASSERT_MSG(n > 0, "len > 0");
  if (n > 0) {
    // The text is formatted into a temporary block first, because Append needs a NUL-terminated
    // string.
    char* temp = AllocOrDie(nullptr, size_t(n) + 1);
    if (temp) {
      vsnprintf(temp, size_t(n) + 1, fmt, args);
      Append(temp);
      free(temp);
    }
  }
  va_end(args);
  // The return is the whole string's length, not the number of characters appended.
  return Length();
}

// ---------------------------------------------------------------------------
// CUtlSmallString

CUtlSmallString::CUtlSmallString() {
  // Zeroed bytes with byte 15 set to k_nInPlaceChars read as an empty in-place string:
  // k_nInPlaceChars - m_raw[15] = 0.
  memset(m_raw, 0, sizeof(m_raw));
  m_raw[15] = k_nInPlaceChars;
}

CUtlSmallString::CUtlSmallString(const char* text) : CUtlSmallString() { Set(text); }

CUtlSmallString::~CUtlSmallString() { FreeHeap(); }

char* CUtlSmallString::HeapPtr() const {
  char* p;
  // The pointer is stored in raw bytes, so memcpy reads it without an aligned or typed access.
  memcpy(&p, m_raw, sizeof(p));
  return p;
}

// In the heap form, the pointer sits at the start, length and capacity sit at their offsets, and
// the tag is in byte 15.
void CUtlSmallString::SetHeap(char* ptr, uint32_t length, uint32_t capacity) {
  memcpy(m_raw, &ptr, sizeof(ptr));
  memcpy(m_raw + kLengthOffset, &length, sizeof(length));
  memcpy(m_raw + kCapacityOffset, &capacity, sizeof(capacity));
  m_raw[15] = kHeapTag;
}

void CUtlSmallString::SetInPlaceLength(int nChars) {
  m_raw[nChars] = 0;  // for 15 characters this is byte 15, overwritten next
  // Byte 15 holds the spare count. nChars 5 writes byte 5 = 0 and byte 15 = 10, which Length reads
  // as 5. With all 15 characters used, the spare count 0 is also the terminator.
  m_raw[15] = static_cast<unsigned char>(k_nInPlaceChars - nChars);
}

void CUtlSmallString::FreeHeap() {
  // Only the heap form owns a block.
  if (Tag() == kHeapTag) free(HeapPtr());
}

void CUtlSmallString::EnterErrorState() {
  // The error state is sticky: Set, Format and Reserve all return early once it is entered.
  if (HasError()) return;
  QASSERT_FAILED("Assertion Failed: Error State on string being set.");
  FreeHeap();
  memset(m_raw, 0, sizeof(m_raw));
  m_raw[15] = kErrorTag;
}

const char* CUtlSmallString::Get() const {
  if (HasError()) return "";
  return IsInPlace() ? reinterpret_cast<const char*>(m_raw) : HeapPtr();
}

int CUtlSmallString::Length() const {
  if (HasError()) return 0;
  if (IsInPlace()) return k_nInPlaceChars - m_raw[15];
  uint32_t length;
  memcpy(&length, m_raw + kLengthOffset, sizeof(length));
  return int(length);
}

int CUtlSmallString::Capacity() const {
  if (HasError()) return 0;
  if (IsInPlace()) return k_nInPlaceChars;
  uint32_t capacity;
  memcpy(&capacity, m_raw + kCapacityOffset, sizeof(capacity));
  return int(capacity);
}

// Sets the length to nChars and returns a buffer with capacity for at least nMinCapacity.
// keepContent keeps the first min(old length, nChars) characters. Returns null in the error state.
char* CUtlSmallString::Reserve(int nChars, bool keepContent, int nMinCapacity) {
  if (HasError()) return nullptr;
  // Negative requests read as huge ones and end in the error state below.
  const uint32_t chars = uint32_t(nChars), minCapacity = uint32_t(nMinCapacity);
  const uint32_t capacity = uint32_t(Capacity());
  // The request fits, so only the recorded length and terminator change, with no allocation.
  if (capacity >= chars && capacity >= minCapacity) {
    char* buffer;
    if (IsInPlace()) {
      SetInPlaceLength(nChars);
      buffer = reinterpret_cast<char*>(m_raw);
    } else {
      buffer = HeapPtr();
      buffer[chars] = '\0';
      memcpy(m_raw + kLengthOffset, &chars, sizeof(chars));
    }
    QASSERT_MSG(!buffer || buffer[nChars] == '\0', "!pszString || pszString[nChars] == '\\0'");
    return buffer;
  }

  QASSERT_MSG(minCapacity > capacity, "nMinCapacity > Capacity()");
  QASSERT_MSG(minCapacity >= chars, "nMinCapacity >= nChars");
  uint32_t newCapacity = chars > minCapacity ? chars : minCapacity;
  // Negative arguments reach this point as huge unsigned values.
  if (newCapacity > k_nMaxStringSize) {
    QASSERT_FAILED("Assertion Failed: nMinCapacity <= k_nMaxStringSize");
    EnterErrorState();
    return nullptr;
  }

  // Example: a heap string of 40 characters given Reserve(3, true, 3) copies 3 characters into
  // keep, frees the block, and returns to the in-place form with length 3.
  if (newCapacity <= uint32_t(k_nInPlaceChars)) {
    // Only reached from the heap form (in place already holds 15).
    char* old = IsInPlace() ? nullptr : HeapPtr();
    unsigned char keep[16] = {};
    if (keepContent && old) memcpy(keep, old, chars);
    free(old);
    memcpy(m_raw, keep, 16);
    SetInPlaceLength(nChars);
    return reinterpret_cast<char*>(m_raw);
  }

  if (newCapacity == chars) {
    // Slack is added only when nChars alone set the size. 100 characters get slack 82, for a
    // capacity of 182. From 1999936 characters on, the slack is 1000000, which the formula would
    // otherwise pass.
    uint32_t slack = chars > 1999935 ? 1000000 : chars / 2 + 32;
    newCapacity = (newCapacity + slack > k_nMaxStringSize) ? k_nMaxStringSize : newCapacity + slack;
  }
  const bool wasHeap = !IsInPlace();
  const uint32_t oldLength = uint32_t(Length());
  const uint32_t keepLength = keepContent ? (oldLength < chars ? oldLength : chars) : 0;
  char* block;
  // realloc keeps the heap bytes. An in-place source is copied from m_raw instead.
  if (wasHeap && keepContent) {
    block = static_cast<char*>(realloc(HeapPtr(), size_t(newCapacity) + 1));
  } else {
    block = static_cast<char*>(malloc(size_t(newCapacity) + 1));
    if (block && keepContent) memcpy(block, m_raw, keepLength);  // from the in-place bytes
  }
  if (!block) {
    EnterErrorState();  // a failed realloc left the old block, which this frees
    return nullptr;
  }
  // HeapPtr still reads the old pointer here, because SetHeap has not run yet.
  if (wasHeap && !keepContent) free(HeapPtr());
  // Characters the caller has not written yet read as NULs, not heap garbage.
  memset(block + keepLength, 0, newCapacity - keepLength);
  block[newCapacity] = '\0';
  // The recorded length is nChars, even when fewer characters were kept; the rest read as NULs.
  SetHeap(block, chars, newCapacity);
  return block;
}

int CUtlSmallString::Format(const char* fmt, ...) {
  if (HasError()) return 0;
  va_list args;
  va_start(args, fmt);
  int n = fmt ? MeasureFormat(fmt, args) : -1;
  int result = 0;
  if (n > 0) {
    char* buffer = Reserve(n, true, n);
    if (buffer) {
      // This writes n characters plus the terminator, which is exactly what Reserve made room for.
      vsnprintf(buffer, size_t(n) + 1, fmt, args);
      result = n;
    }
  } else {
    // Formatting to nothing (or failing) replaces the content with nothing.
    Reserve(0, false, 0);
    QASSERT_MSG(n > 0 || HasError(), "len > 0 || HasError()");
  }
  va_end(args);
  return result;
}

bool CUtlSmallString::Set(const char* text) {
  if (HasError()) return false;
  int length = text ? int(strlen(text)) : 0;
  const char* own = Get();
  // When text lies inside our own buffer, for example Set(Get() + 2) on "hello", "llo" is moved to
  // the front and Reserve then shrinks the string to 3 keeping it.
  if (text && text >= own && text <= own + Capacity()) {
    // A tail of our own text: move it down before the length changes.
    memmove(const_cast<char*>(own), text, size_t(length));
    return Reserve(length, true, length) != nullptr;
  }
  // keepContent is false because the old text is about to be overwritten.
  char* buffer = Reserve(length, false, length);
  if (!buffer) return false;
  if (length > 0) memcpy(buffer, text, size_t(length));
  return true;
}
