// The growable text buffer that files are loaded into and KeyValues text is
// read from.
//
// Positions are signed 32-bit byte offsets. Bytes 0 up to the end of data - 1
// are readable; the end of data is the highest write position set so far.
// Reading past the end sets GET_OVERFLOW; the reading operations below do
// nothing once an error bit is set, until a seek back into range clears it.
// The storage always holds at least end of data + 1 bytes, so a text buffer
// can keep a terminating zero after its data.
#pragma once

#include <cstdint>

// Delimiter and escape rules for quoted strings.
class CUtlCharConversion {
 public:
  CUtlCharConversion(char escapeChar, const char* delimiter);
  virtual ~CUtlCharConversion() = default;

  char GetEscapeChar() const { return m_escapeChar; }
  const char* GetDelimiter() const { return m_delimiter; }
  int GetDelimiterLength() const { return m_delimiterLength; }

  // The character that the escape sequence at `text` (just after the escape
  // character, `available` bytes readable there) stands for; *consumed receives
  // how many bytes of `text` the sequence used.
  virtual char FindConversion(const char* text, int available, int* consumed) const = 0;

 private:
  char m_escapeChar;
  const char* m_delimiter;
  int m_delimiterLength;
};

// Quoted strings without escape sequences: the delimiter is the double quote,
// the escape character is 0x7F and stands for a zero byte by itself, so a
// backslash is an ordinary character.
class CUtlNoEscConversion final : public CUtlCharConversion {
 public:
  CUtlNoEscConversion() : CUtlCharConversion('\x7F', "\"") {}
  char FindConversion(const char* text, int available, int* consumed) const override;
};

// The shared instance used by the KeyValues reader.
CUtlCharConversion* GetNoEscCharConversion();

class CUtlBuffer {
 public:
  enum BufferFlags_t : uint8_t {
    TEXT_BUFFER = 0x1,        // required for KeyValues parsing
    EXTERNAL_GROWABLE = 0x2,  // not set by this library
    CONTAINS_CRLF = 0x4,      // stored, not consulted
    READ_ONLY = 0x8,          // not set by this library
  };
  enum SeekType_t { SEEK_HEAD = 0, SEEK_CURRENT = 1, SEEK_TAIL = 2 };
  enum ErrorFlags_t : uint8_t {
    PUT_OVERFLOW = 0x1,  // a write found no space
    GET_OVERFLOW = 0x2,  // a read or seek went past the end of data
  };

  // Empty storage growing by growSize bytes (0: doubling), with initSize bytes
  // reserved up front; positions and end 0, no error bits.
  explicit CUtlBuffer(int growSize = 0, int initSize = 0, int flags = 0);
  ~CUtlBuffer();
  CUtlBuffer(const CUtlBuffer&) = delete;
  CUtlBuffer& operator=(const CUtlBuffer&) = delete;

  // Sets or clears TEXT_BUFFER and CONTAINS_CRLF.
  void SetTextFlags(bool text, bool crlf);
  uint8_t GetFlags() const { return m_flags; }
  bool IsText() const { return (m_flags & TEXT_BUFFER) != 0; }

  // Makes the storage hold at least n + 1 bytes. On a negative n or a failed
  // allocation sets PUT_OVERFLOW and returns false; the contents stay.
  bool EnsureCapacity(int n);
  // Bytes the storage holds (0 before the first allocation).
  int Capacity() const { return m_capacity; }
  // Byte 0 of the storage (null before the first allocation).
  void* Base() { return m_memory; }
  const void* Base() const { return m_memory; }

  // Moves the write position: origin SEEK_HEAD from 0, SEEK_CURRENT from the
  // write position, SEEK_TAIL back from the end of data. A position beyond the
  // end of data becomes the new end (the storage grows for it, new bytes are
  // zero) and a text buffer stores a zero byte there. A negative or
  // unrepresentable position, or a failed growth, sets PUT_OVERFLOW and leaves
  // the position alone.
  void SeekWrite(SeekType_t origin, int offset);
  int TellWrite() const { return m_put; }
  // The end of data.
  int TellMaxWrite() const { return m_end; }
  // Appends bytes at the write position (growing as needed); false with
  // PUT_OVERFLOW when no space could be made.
  bool WriteBytes(const void* data, int count);

  int TellRead() const { return m_get; }
  // Moves the read position: origin SEEK_HEAD from 0, SEEK_CURRENT from the read
  // position, SEEK_TAIL back from the end of data. True, clearing GET_OVERFLOW,
  // when the new position lies in 0..end of data; otherwise sets GET_OVERFLOW
  // and returns false (a representable position is still taken).
  bool SeekRead(SeekType_t origin, int offset);
  // The address of `count` bytes at read position + offset when all of them lie
  // before the end of data (and no error bit is set), else null. Never changes
  // the error bits or the position.
  const void* PeekBytes(int count, int offset = 0) const;
  // The byte at the read position, advancing by one; 0 with GET_OVERFLOW at the
  // end of data (and 0 once an error bit is set).
  char ReadChar();
  // Advances over space, \t, \n, \v, \f and \r; reaching the end of data sets
  // GET_OVERFLOW.
  void SkipWhiteSpace();
  // When the next two bytes are "//", skips through the next line feed (or to
  // the end of data) and returns true; otherwise false without moving.
  bool SkipLineComment();
  // Reads a delimited string into out (at most maxLen bytes with the
  // terminator; maxLen 0 = unlimited). White space before the opening delimiter
  // is skipped; without an opening delimiter nothing is stored. A missing
  // closing delimiter consumes the rest of the data and leaves GET_OVERFLOW.
  // With an error bit already set, out becomes empty.
  void ReadDelimitedString(const CUtlCharConversion* conv, char* out, int maxLen);

  uint8_t GetErrorBits() const { return m_error; }
  bool IsValid() const { return m_error == 0; }
  void ClearErrorBits() { m_error = 0; }

 private:
  bool Grow(int64_t needed);
  bool AtDelimiter(const CUtlCharConversion* conv) const;

  unsigned char* m_memory = nullptr;
  int m_capacity = 0;
  int m_growSize = 0;
  int m_get = 0;
  int m_put = 0;
  int m_end = 0;
  uint8_t m_error = 0;
  uint8_t m_flags = 0;
};
