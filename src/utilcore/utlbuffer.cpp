// The growable text buffer and the quoted-string conversions.
#include "utilcore/utlbuffer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "utilcore/utlmemory.h"

CUtlCharConversion::CUtlCharConversion(char escapeChar, const char* delimiter)
    : m_escapeChar(escapeChar), m_delimiter(delimiter), m_delimiterLength(static_cast<int>(strlen(delimiter))) {}

char CUtlNoEscConversion::FindConversion(const char*, int, int* consumed) const {
  // The escape byte alone stands for a zero byte; nothing after it is used.
  *consumed = 0;
  return '\0';
}

CUtlCharConversion* GetNoEscCharConversion() {
  static CUtlNoEscConversion s_noEsc;
  return &s_noEsc;
}

namespace {

// The position a seek asks for, in 64 bits so that no sum overflows; an
// unknown origin gives a position that both seeks refuse without moving.
int64_t SeekTarget(CUtlBuffer::SeekType_t origin, int offset, int current, int end) {
  switch (origin) {
    case CUtlBuffer::SEEK_HEAD: return offset;
    case CUtlBuffer::SEEK_CURRENT: return static_cast<int64_t>(current) + offset;
    case CUtlBuffer::SEEK_TAIL: return static_cast<int64_t>(end) - offset;
  }
  return INT64_MIN;
}

bool IsTextWhiteSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

CUtlBuffer::CUtlBuffer(int growSize, int initSize, int flags)
    : m_growSize(growSize > 0 ? growSize : 0), m_flags(static_cast<uint8_t>(flags)) {
  if (initSize > 0) Grow(initSize);
}

CUtlBuffer::~CUtlBuffer() { free(m_memory); }

void CUtlBuffer::SetTextFlags(bool text, bool crlf) {
  m_flags = static_cast<uint8_t>(text ? (m_flags | TEXT_BUFFER) : (m_flags & ~TEXT_BUFFER));
  m_flags = static_cast<uint8_t>(crlf ? (m_flags | CONTAINS_CRLF) : (m_flags & ~CONTAINS_CRLF));
}

bool CUtlBuffer::Grow(int64_t needed) {
  if (needed <= m_capacity) return true;
  if (needed > INT_MAX) return false;
  int count = UtlMemory_CalcNewAllocationCount(m_capacity, m_growSize, static_cast<int>(needed), 1);
  // The growth rule can step past INT_MAX near the top; take exactly what is needed then.
  if (count < needed) count = static_cast<int>(needed);
  void* grown = realloc(m_memory, static_cast<size_t>(count));
  if (!grown) return false;
  m_memory = static_cast<unsigned char*>(grown);
  // Bytes not yet written read as zero, so no uninitialised byte is ever readable.
  memset(m_memory + m_capacity, 0, static_cast<size_t>(count - m_capacity));
  m_capacity = count;
  return true;
}

bool CUtlBuffer::EnsureCapacity(int n) {
  if (n < 0 || !Grow(static_cast<int64_t>(n) + 1)) {
    m_error |= PUT_OVERFLOW;
    return false;
  }
  return true;
}

void CUtlBuffer::SeekWrite(SeekType_t origin, int offset) {
  int64_t pos = SeekTarget(origin, offset, m_put, m_end);
  if (pos < 0 || pos >= INT_MAX) {
    m_error |= PUT_OVERFLOW;
    return;
  }
  if (pos > m_end) {
    // Room for the new end and the zero byte a text buffer keeps after it.
    if (!Grow(pos + 1)) {
      m_error |= PUT_OVERFLOW;
      return;
    }
    m_end = static_cast<int>(pos);
    if (IsText()) m_memory[m_end] = 0;
  }
  m_put = static_cast<int>(pos);
}

bool CUtlBuffer::WriteBytes(const void* data, int count) {
  if (count < 0 || static_cast<int64_t>(m_put) + count >= INT_MAX || !Grow(static_cast<int64_t>(m_put) + count + 1)) {
    m_error |= PUT_OVERFLOW;
    return false;
  }
  if (count > 0) memcpy(m_memory + m_put, data, static_cast<size_t>(count));
  SeekWrite(SEEK_CURRENT, count);
  return true;
}

bool CUtlBuffer::SeekRead(SeekType_t origin, int offset) {
  int64_t pos = SeekTarget(origin, offset, m_get, m_end);
  if (pos >= INT_MIN && pos <= INT_MAX) m_get = static_cast<int>(pos);
  if (pos < 0 || pos > m_end) {
    m_error |= GET_OVERFLOW;
    return false;
  }
  m_error &= static_cast<uint8_t>(~GET_OVERFLOW);
  return true;
}

const void* CUtlBuffer::PeekBytes(int count, int offset) const {
  if (m_error != 0 || count < 0) return nullptr;
  int64_t start = static_cast<int64_t>(m_get) + offset;
  if (start < 0 || start + count > m_end) return nullptr;
  return m_memory + start;
}

char CUtlBuffer::ReadChar() {
  if (m_error != 0) return 0;
  if (m_get < 0 || m_get >= m_end) {
    m_error |= GET_OVERFLOW;
    return 0;
  }
  return static_cast<char>(m_memory[m_get++]);
}

void CUtlBuffer::SkipWhiteSpace() {
  if (m_error != 0) return;
  if (m_get < 0) {
    m_error |= GET_OVERFLOW;
    return;
  }
  while (m_get < m_end && IsTextWhiteSpace(m_memory[m_get])) ++m_get;
  if (m_get >= m_end) m_error |= GET_OVERFLOW;
}

bool CUtlBuffer::SkipLineComment() {
  const char* two = static_cast<const char*>(PeekBytes(2));
  if (!two || two[0] != '/' || two[1] != '/') return false;
  m_get += 2;
  while (m_get < m_end) {
    if (m_memory[m_get++] == '\n') break;
  }
  return true;
}

bool CUtlBuffer::AtDelimiter(const CUtlCharConversion* conv) const {
  int len = conv->GetDelimiterLength();
  const void* p = PeekBytes(len);
  return p && memcmp(p, conv->GetDelimiter(), static_cast<size_t>(len)) == 0;
}

void CUtlBuffer::ReadDelimitedString(const CUtlCharConversion* conv, char* out, int maxLen) {
  if (!out || maxLen < 0) return;
  if (m_error != 0) {
    out[0] = 0;
    return;
  }
  SkipWhiteSpace();
  if (!AtDelimiter(conv)) return;
  const int delimiterLength = conv->GetDelimiterLength();
  m_get += delimiterLength;

  // The common one-byte delimiter is compared in place.
  const bool singleByte = delimiterLength == 1;
  const unsigned char delimiter = static_cast<unsigned char>(conv->GetDelimiter()[0]);
  int stored = 0;
  while (m_error == 0) {
    if (singleByte ? (m_get < m_end && m_memory[m_get] == delimiter) : AtDelimiter(conv)) {
      m_get += delimiterLength;
      break;
    }
    char c = ReadChar();
    if (c == conv->GetEscapeChar() && m_error == 0) {
      int consumed = 0;
      c = conv->FindConversion(reinterpret_cast<const char*>(m_memory) + m_get, m_end - m_get, &consumed);
      if (consumed > 0) m_get += consumed < m_end - m_get ? consumed : m_end - m_get;
    }
    if (maxLen == 0 || stored < maxLen) out[stored++] = c;
  }
  // A full bounded buffer loses its last character to the terminator.
  if (maxLen != 0 && stored == maxLen) --stored;
  out[stored] = 0;
}
