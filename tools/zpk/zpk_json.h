// A small JSON writer for the tool's --json output: one document, compact,
// members in the order they are written. Strings are written as UTF-8; bytes
// that are not valid UTF-8 (an archive may hold any bytes in its names)
// become U+FFFD, so the document is always valid JSON.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zpkjson {

class Writer {
 public:
  Writer& BeginObject() { return Open('{'); }
  Writer& EndObject() { return Close('}'); }
  Writer& BeginArray() { return Open('['); }
  Writer& EndArray() { return Close(']'); }

  // A member name; the value written next belongs to it.
  Writer& Key(const std::string& name) {
    Separate();
    AppendString(name);
    m_out += ':';
    m_afterKey = true;
    return *this;
  }
  Writer& String(const std::string& text) {
    Separate();
    AppendString(text);
    return *this;
  }
  Writer& Number(int64_t value) {
    Separate();
    m_out += std::to_string(value);
    return *this;
  }
  Writer& Bool(bool value) {
    Separate();
    m_out += value ? "true" : "false";
    return *this;
  }
  Writer& Null() {
    Separate();
    m_out += "null";
    return *this;
  }

  // Shorthands for one member.
  Writer& Member(const std::string& name, const std::string& text) { return Key(name).String(text); }
  Writer& Member(const std::string& name, const char* text) { return Key(name).String(text); }
  Writer& Member(const std::string& name, int64_t value) { return Key(name).Number(value); }
  Writer& Member(const std::string& name, int value) { return Key(name).Number(value); }
  Writer& Member(const std::string& name, uint32_t value) { return Key(name).Number(value); }
  Writer& Member(const std::string& name, bool value) { return Key(name).Bool(value); }

  const std::string& Text() const { return m_out; }
  // Writes the document and a line end to standard output.
  void Print() const {
    fwrite(m_out.data(), 1, m_out.size(), stdout);
    fputc('\n', stdout);
  }

 private:
  Writer& Open(char c) {
    Separate();
    m_out += c;
    m_first.push_back(true);
    return *this;
  }
  Writer& Close(char c) {
    m_out += c;
    if (!m_first.empty()) m_first.pop_back();
    return *this;
  }
  // A comma before every value of a container but the first; none after a key.
  void Separate() {
    if (m_afterKey) {
      m_afterKey = false;
      return;
    }
    if (m_first.empty()) return;
    if (!m_first.back()) m_out += ',';
    m_first.back() = false;
  }

  // Length of the valid UTF-8 sequence at s[i], or 0.
  static size_t Utf8Length(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF)
      n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
      n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 4, cp = c & 0x07;
    else
      return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return 0;
    return n;
  }

  void AppendString(const std::string& s) {
    m_out += '"';
    for (size_t i = 0; i < s.size();) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"' || c == '\\') {
        m_out += '\\';
        m_out += char(c);
        ++i;
      } else if (c < 0x20) {
        static const char* const named[] = {"\\b", "\\t", "\\n", nullptr, "\\f", "\\r"};
        if (c >= 8 && c <= 13 && named[c - 8]) {
          m_out += named[c - 8];
        } else {
          char esc[8];
          snprintf(esc, sizeof(esc), "\\u%04x", unsigned(c));
          m_out += esc;
        }
        ++i;
      } else if (size_t n = Utf8Length(s, i)) {
        m_out.append(s, i, n);
        i += n;
      } else {
        m_out += "\xEF\xBF\xBD";
        ++i;
      }
    }
    m_out += '"';
  }

  std::string m_out;
  std::vector<bool> m_first;  // per open container: nothing written in it yet
  bool m_afterKey = false;
};

}  // namespace zpkjson
