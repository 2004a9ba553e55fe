// KeyValues nodes, their accessors and the text reader.
#include "utilcore/KeyValues.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platcore/platform.h"
#include "platcore/platseam.h"
#include "utilcore/strtools.h"
#include "utilcore/utlbuffer.h"

namespace {

constexpr int WHOLE_STRING = 0x7FFFFFFF;
constexpr int TOKEN_BUFFER_SIZE = 0x40000;
constexpr int CONTEXT_STACK_SIZE = 64;
constexpr int ERROR_TEXT_SIZE = 512;
// Block nesting the reader follows. Real files nest a handful of levels; the
// bound keeps hostile text from exhausting the stack of the calling thread.
constexpr int MAX_BLOCK_DEPTH = 256;
// Bound of the text collected from one load's error reports.
constexpr size_t MAX_ERROR_TEXT = 1 << 20;

}  // namespace

// ---------------------------------------------------------------------------
// Nodes

KeyValues::KeyValues(const char* name) : m_packed(0), m_next(nullptr) {
  memset(&m_value, 0, sizeof m_value);
  SetName(name);
}

KeyValues::~KeyValues() {
  if (m_packed & HEAP_STRING_FLAG) free(m_value.heapText);
}

void KeyValues::DeleteWithPeers(KeyValues* key) {
  // Iterative: a block's subkeys are spliced into the chain being deleted, so
  // neither deep nesting nor long chains recurse.
  while (key) {
    if (key->GetDataType() == TYPE_BLOCK && key->m_value.subKeys) {
      KeyValues* first = key->m_value.subKeys;
      key->m_value.subKeys = nullptr;
      KeyValues* last = first;
      while (last->m_next) last = last->m_next;
      last->m_next = key->m_next;
      key->m_next = first;
    }
    KeyValues* next = key->m_next;
    delete key;
    key = next;
  }
}

const char* KeyValues::GetName() const { return KeyValuesSystem()->NameForSymbol(GetNameSymbol()); }

void KeyValues::SetName(const char* name) { SetNameSymbol(KeyValuesSystem()->SymbolForName(name, true)); }

void KeyValues::ClearValue() {
  if (GetDataType() == TYPE_BLOCK) {
    KeyValues* subKeys = m_value.subKeys;
    memset(&m_value, 0, sizeof m_value);
    DeleteWithPeers(subKeys);
  } else if (m_packed & HEAP_STRING_FLAG) {
    free(m_value.heapText);
    m_packed &= ~HEAP_STRING_FLAG;
  }
  memset(&m_value, 0, sizeof m_value);
}

void KeyValues::ClearToEmptyBlock() {
  ClearValue();
  SetDataType(TYPE_BLOCK);
}

void KeyValues::SetStringValue(const char* text) {
  ClearValue();
  if (!text) text = "";
  size_t size = strlen(text) + 1;
  if (size <= INPLACE_BYTES) {
    memcpy(m_value.inPlace, text, size);
  } else {
    char* copy = static_cast<char*>(malloc(size));
    if (copy) {
      memcpy(copy, text, size);
      m_value.heapText = copy;
      m_packed |= HEAP_STRING_FLAG;
    }
    // Without memory the key holds the empty string.
  }
  SetDataType(TYPE_STRING);
}

void KeyValues::SetIntValue(int value) {
  ClearValue();
  m_value.intValue = value;
  SetDataType(TYPE_INT);
}

const char* KeyValues::StringText() const { return (m_packed & HEAP_STRING_FLAG) ? m_value.heapText : m_value.inPlace; }

// ---------------------------------------------------------------------------
// Accessors

KeyValues* KeyValues::FindSubKey(const char* path) {
  KeyValues* node = this;
  while (path && *path) {
    const char* slash = strchr(path, '/');
    char component[1024];
    const char* name = path;
    if (slash) {
      size_t length = static_cast<size_t>(slash - path);
      if (length > sizeof component - 1) length = sizeof component - 1;
      memcpy(component, path, length);
      component[length] = 0;
      name = component;
    }
    HKeySymbol symbol = KeyValuesSystem()->SymbolForName(name, false);
    if (symbol == 0) return nullptr;
    KeyValues* found = node->GetFirstSubKey();
    while (found && found->GetNameSymbol() != symbol) found = found->m_next;
    if (!found || !slash) return found;
    node = found;
    path = slash + 1;
  }
  return node;
}

KeyValues* KeyValues::FirstValueKey() const {
  KeyValues* key = GetFirstSubKey();
  while (key && key->GetDataType() == TYPE_BLOCK) key = key->m_next;
  return key;
}

KeyValues* KeyValues::NextValueKey() const {
  KeyValues* key = m_next;
  while (key && key->GetDataType() == TYPE_BLOCK) key = key->m_next;
  return key;
}

const char* KeyValues::GetStringValue(KeyValues* key, const char* defaultValue) {
  if (!key) return defaultValue;
  switch (key->GetDataType()) {
    case TYPE_STRING: return key->StringText();
    case TYPE_INT: {
      char text[64];
      V_FormatInto(text, sizeof text, "%d", key->m_value.intValue);
      key->SetStringValue(text);
      return key->StringText();
    }
    default: return defaultValue;
  }
}

int KeyValues::GetIntFromString(const char* text, int defaultValue, int* status) {
  if (!text || !*text) {
    if (status) *status = CONVERT_EMPTY;
    return defaultValue;
  }
  const char* end = nullptr;
  int value = V_atoi(text, &end);
  if (status) *status = (end && *end) ? CONVERT_TRAILING_TEXT : CONVERT_OK;
  return value;
}

int KeyValues::GetIntValue(KeyValues* key, int defaultValue, int* status) {
  if (!key) {
    if (status) *status = CONVERT_NO_KEY;
    return defaultValue;
  }
  switch (key->GetDataType()) {
    case TYPE_STRING: return GetIntFromString(key->StringText(), defaultValue, status);
    case TYPE_INT:
      if (status) *status = CONVERT_OK;
      return key->m_value.intValue;
    default:
      if (status) *status = CONVERT_OK;
      return key->m_value.subKeys ? 1 : 0;
  }
}

bool KeyValues::GetBoolValue(KeyValues* key, bool defaultValue, int* status) {
  if (!key) {
    if (status) *status = CONVERT_NO_KEY;
    return defaultValue;
  }
  if (key->GetDataType() == TYPE_STRING) {
    const char* text = key->StringText();
    bool isTrue = V_CompareBoundedCaseless(text, "true", WHOLE_STRING) == 0;
    if (isTrue || V_CompareBoundedCaseless(text, "false", WHOLE_STRING) == 0) {
      if (status) *status = CONVERT_OK;
      return isTrue;
    }
  }
  return GetIntValue(key, defaultValue ? 1 : 0, status) != 0;
}

// ---------------------------------------------------------------------------
// Conditional expressions

namespace {

// One evaluation's state; nothing is shared between calls.
class ConditionalParser {
 public:
  // Parenthesised groups the evaluator follows; deeper ones end the expression.
  static constexpr int MAX_PAREN_DEPTH = 64;
  static constexpr int MAX_IDENTIFIER = 126;

  ConditionalParser(const char* text, KeyValuesSymbolFunc symbolValue) : m_text(text), m_symbolValue(symbolValue) {
    while (m_text[m_pos] == ' ') ++m_pos;
    m_cur = m_text[m_pos];
  }

  bool Expression() {
    bool value = Unary();
    bool decided = false, result = false;
    while (m_cur == '|' || m_cur == '&') {
      char first = m_cur;
      char second = m_text[m_pos + 1];
      if (second != first) {
        ReportMessage("Bad expression token: %c %c", first, second);
        break;
      }
      ++m_pos;
      m_cur = second;
      Advance();
      // a op (rest): a false left side of && or a true left side of || decides
      // the result; otherwise the rest does. The rest is parsed either way.
      if (!decided && (first == '&' ? !value : value)) {
        decided = true;
        result = value;
      }
      value = Unary();
    }
    return decided ? result : value;
  }

 private:
  void Advance() {
    // The terminating zero stays current once reached.
    if (m_cur == 0) return;
    ++m_pos;
    while (m_text[m_pos] == ' ') ++m_pos;
    m_cur = m_text[m_pos];
  }

  void StopAtEnd() {
    m_pos += static_cast<int>(strlen(m_text + m_pos));
    m_cur = 0;
  }

  // primary ['!' unary]: the value is the last primary, negated once per '!'.
  bool Unary() {
    bool value = Primary();
    bool negate = false;
    while (m_cur == '!') {
      Advance();
      negate = !negate;
      value = Primary();
    }
    return negate ? !value : value;
  }

  bool Primary() {
    if (m_cur == '(') {
      if (m_parenDepth >= MAX_PAREN_DEPTH) {
        ReportMessage("Bad expression token: %c", m_cur);
        StopAtEnd();
        return false;
      }
      ++m_parenDepth;
      Advance();
      bool value = Expression();
      Advance();
      --m_parenDepth;
      return value;
    }
    if (m_cur == '$' || (m_cur >= '0' && m_cur <= '9')) return Word();
    if (m_cur == '!') return false;
    ReportMessage("Bad expression token: %c", m_cur);
    Advance();
    return false;
  }

  static bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }

  // A '$' name or a decimal number, then an advance.
  bool Word() {
    char word[MAX_IDENTIFIER + 2];
    bool isName = m_cur == '$';
    int length = 0;
    int pos = m_pos;
    bool nonZero = false;
    if (isName) word[length++] = m_text[pos++];
    while (isName ? IsNameChar(m_text[pos]) : (m_text[pos] >= '0' && m_text[pos] <= '9')) {
      if (m_text[pos] > '0' && m_text[pos] <= '9') nonZero = true;
      if (length < MAX_IDENTIFIER) word[length++] = m_text[pos];
      ++pos;
    }
    word[length] = 0;
    // Leave the last character of the word current, then advance past it.
    m_pos = pos - 1;
    m_cur = m_text[m_pos];
    Advance();
    if (!isName) return nonZero;
    return m_symbolValue ? m_symbolValue(word) : false;
  }

  const char* m_text;
  KeyValuesSymbolFunc m_symbolValue;
  int m_pos = 0;
  char m_cur = 0;
  int m_parenDepth = 0;
};

}  // namespace

bool EvaluateConditional(bool* result, const char* expression, KeyValuesSymbolFunc symbolValue) {
  if (!expression) return false;
  ConditionalParser parser(expression, symbolValue);
  bool value = parser.Expression();
  if (result) *result = value;
  return true;
}

bool KeyValues_PlatformSymbol(const char* name) {
  if (!name) return false;
  if (V_CompareBoundedCaseless(name, "$0", WHOLE_STRING) == 0) return false;
  if (V_CompareBoundedCaseless(name, "$1", WHOLE_STRING) == 0) return true;
  const char* word = name[0] == '$' ? name + 1 : name;
  auto is = [word](const char* candidate) { return V_CompareBoundedCaseless(word, candidate, WHOLE_STRING) == 0; };
  if (is("WINDOWS") || is("WIN32")) return true;
  if (is("VISTA")) return Plat_GetOSVersionClass() > 8;
  if (is("WIN7")) return Plat_GetOSVersionClass() > 9;
  // WIN64, OSX, POSIX, LINUX, LINUX32, LINUX64, X360, PS3 and unknown words.
  return false;
}

// ---------------------------------------------------------------------------
// The text reader

namespace {

// State of one LoadFromBuffer call. It owns the token buffer, so that a node
// allocation that throws half-way through the text does not leak it.
struct KeyValuesTextParser {
  KeyValuesTextParser() = default;
  ~KeyValuesTextParser() { free(tokenBuffer); }
  KeyValuesTextParser(const KeyValuesTextParser&) = delete;
  KeyValuesTextParser& operator=(const KeyValuesTextParser&) = delete;

  const char* resourceName = "";
  HKeySymbol contextStack[CONTEXT_STACK_SIZE] = {};
  int m_errorIndex = 0;
  int deepestIndex = 0;
  char* tokenBuffer = nullptr;
  int tokenBufferSize = 0;
  std::string errorText;
  bool printErrors = true;
  bool errorsPrinted = false;
  int errorCount = 0;

  // Returns the index used.
  int Push(HKeySymbol symbol) {
    int index = m_errorIndex++;
    if (index < CONTEXT_STACK_SIZE) contextStack[index] = symbol;
    if (index > deepestIndex) deepestIndex = index;
    return index;
  }
  void SetEntry(int index, HKeySymbol symbol) {
    if (index < CONTEXT_STACK_SIZE) contextStack[index] = symbol;
  }
  void Pop() {
    --m_errorIndex;
    if (m_errorIndex < 0) QASSERT_FAILED("Assertion Failed: m_errorIndex>=0");
  }

  void ReportError(const char* message, const CUtlBuffer& buf);
};

void KeyValuesTextParser::ReportError(const char* message, const CUtlBuffer& buf) {
  char text[ERROR_TEXT_SIZE];
  int length = V_FormatInto(text, sizeof text, "KeyValues Error: %s in file %s [offset: %d]\n", message, resourceName,
                            buf.TellRead());
  // Appends stay within the text; the length is tracked so that each append
  // starts at the end instead of measuring the text again.
  auto append = [&text, &length](const char* part) {
    V_CopyString(text + length, part, static_cast<int>(sizeof text) - length);
    length += static_cast<int>(strlen(text + length));
  };
  // The block names that enclose the error; entries of blocks already left are
  // starred.
  int last = deepestIndex < CONTEXT_STACK_SIZE ? deepestIndex : CONTEXT_STACK_SIZE;
  for (int i = 0; i < last; ++i) {
    if (contextStack[i] == 0) continue;
    const char* name = KeyValuesSystem()->NameForSymbol(contextStack[i]);
    if (i < m_errorIndex) {
      append(name);
      append(", ");
    } else {
      append("(*");
      append(name);
      append("*), ");
    }
  }
  append("\n");
  if (printErrors && !errorsPrinted) {
    errorsPrinted = true;
    ReportWarning("%s", text);
  }
  ++errorCount;
  // Hostile text can report an error every few bytes; the collected text is
  // bounded, the count is not.
  if (errorText.size() < MAX_ERROR_TEXT) errorText += text;
}

bool IsUnquoted(const char* token, bool quoted, char c) { return token && !quoted && token[0] == c && token[1] == 0; }

// The next token in the parser's token buffer, or null at the end of the data
// (or once an error bit is set).
const char* ReadToken(CUtlBuffer& buf, bool& quoted, KeyValuesTextParser& parser, bool& conditional) {
  quoted = false;
  conditional = false;
  if (!buf.IsValid()) return nullptr;
  buf.SkipWhiteSpace();
  if (!buf.IsValid()) return nullptr;
  while (buf.SkipLineComment()) {
    buf.SkipWhiteSpace();
    if (!buf.IsValid()) return nullptr;
  }
  const char* peek = static_cast<const char*>(buf.PeekBytes(1, 0));
  if (!peek) return nullptr;

  char* out = parser.tokenBuffer;
  if (*peek == '"') {
    quoted = true;
    buf.ReadDelimitedString(GetNoEscCharConversion(), out, parser.tokenBufferSize);
    return out;
  }
  if (*peek == '{' || *peek == '}' || *peek == '=') {
    out[0] = *peek;
    out[1] = 0;
    buf.SeekRead(CUtlBuffer::SEEK_CURRENT, 1);
    return out;
  }

  int stored = 0;
  bool bracketOpen = false;
  bool overflowReported = false;
  // The run is scanned in place and the read position moved once at its end.
  int available = buf.TellMaxWrite() - buf.TellRead();
  const char* run = static_cast<const char*>(buf.PeekBytes(available, 0));
  int used = 0;
  for (; run && used < available; ++used) {
    char c = run[used];
    if (c == 0 || c == '"' || c == '{' || c == '}' || c == '=') break;
    if (c == '[') bracketOpen = true;
    if (c == ']' && bracketOpen) conditional = true;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') break;
    if (stored < parser.tokenBufferSize - 1) {
      out[stored++] = c;
    } else if (!overflowReported) {
      overflowReported = true;
      // The report gives the offset of the first dropped byte.
      buf.SeekRead(CUtlBuffer::SEEK_CURRENT, used);
      parser.ReportError(" ReadToken overflow", buf);
      buf.SeekRead(CUtlBuffer::SEEK_CURRENT, -used);
    }
  }
  buf.SeekRead(CUtlBuffer::SEEK_CURRENT, used);
  out[stored] = 0;
  return out;
}

bool EvaluateConditionalToken(const char* token) {
  bool accepted = true;
  EvaluateConditional(&accepted, token + 1, &KeyValues_PlatformSymbol);
  return accepted;
}

// Integers are tokens that strtol reads whole, in the 32-bit range, without a
// leading zero (except "0" itself); everything else is a string.
void SetTypedValue(KeyValues* key, const char* token) {
  bool numeric = *token != 0;
  for (const char* p = token; *p && numeric; ++p)
    numeric = (*p >= '0' && *p <= '9') || *p == '+' || *p == ',' || *p == '-' || *p == '.' || *p == ' ';
  if (numeric) {
    errno = 0;
    char* end = nullptr;
    long value = strtol(token, &end, 10);
    bool whole = end && *end == 0 && token[0] != '0';
    bool inRange = errno != ERANGE && value >= INT_MIN && value <= INT_MAX;
    if ((whole && inRange) || strcmp(token, "0") == 0) {
      key->SetIntValue(static_cast<int>(value));
      return;
    }
  }
  key->SetStringValue(token);
}

// Removes the first subkey of `block` named like `newKey`, unless that is
// newKey itself. `beforeNew` (the subkey in front of newKey) is kept valid.
void ApplyOverride(KeyValues* block, KeyValues* newKey, KeyValues*& beforeNew) {
  HKeySymbol symbol = newKey->GetNameSymbol();
  if (symbol == 0) return;
  KeyValues* previous = nullptr;
  KeyValues* key = block->GetFirstSubKey();
  while (key && key->GetNameSymbol() != symbol) {
    previous = key;
    key = key->GetNextKey();
  }
  if (!key || key == newKey) return;
  if (previous)
    previous->SetNextKey(key->GetNextKey());
  else
    block->SetSubKeys(key->GetNextKey());
  if (beforeNew == key) beforeNew = previous;
  key->SetNextKey(nullptr);
  KeyValues::DeleteWithPeers(key);
}

// A block nested deeper than the reader follows: reported once, and its text
// up to the matching '}' (or the end of data) is skipped, so that what follows
// it is read at the right level.
void SkipNestedBlock(CUtlBuffer& buf, KeyValuesTextParser& parser) {
  parser.ReportError("RecursiveLoadFromBuffer:  blocks nested too deeply", buf);
  int open = 1;
  bool quoted = false, conditional = false;
  while (open > 0) {
    const char* token = ReadToken(buf, quoted, parser, conditional);
    // An empty unquoted token is a zero byte, which ReadToken never moves past.
    if (!token || (!*token && !quoted)) break;
    if (IsUnquoted(token, quoted, '{')) ++open;
    if (IsUnquoted(token, quoted, '}')) --open;
  }
}

void RecursiveLoadFromBuffer(KeyValues* block, CUtlBuffer& buf, KeyValuesTextParser& parser, int depth) {
  parser.Push(block->GetNameSymbol());
  int entrySlot = parser.Push(0);

  KeyValues* tail = block->GetFirstSubKey();
  while (tail && tail->GetNextKey()) tail = tail->GetNextKey();

  for (;;) {
    bool accepted = true;
    bool quoted = false, conditional = false;
    const char* token = ReadToken(buf, quoted, parser, conditional);
    if (!token) {
      parser.ReportError("RecursiveLoadFromBuffer:  got EOF instead of keyname", buf);
      break;
    }
    if (!*token) {
      parser.ReportError("RecursiveLoadFromBuffer:  got empty keyname", buf);
      break;
    }
    if (IsUnquoted(token, quoted, '}')) break;

    KeyValues* subKey = new KeyValues(token);
    subKey->SetInheritedFlag(block->GetInheritedFlag());
    KeyValues* beforeNew = tail;
    if (tail)
      tail->SetNextKey(subKey);
    else
      block->SetSubKeys(subKey);
    tail = subKey;
    parser.SetEntry(entrySlot, subKey->GetNameSymbol());

    token = ReadToken(buf, quoted, parser, conditional);
    if (token && conditional) {
      accepted = EvaluateConditionalToken(token);
      token = ReadToken(buf, quoted, parser, conditional);
    }
    if (!token) {
      parser.ReportError("RecursiveLoadFromBuffer:  got NULL key", buf);
      break;
    }
    if (IsUnquoted(token, quoted, '=')) {
      token = ReadToken(buf, quoted, parser, conditional);
      if (token && conditional) {
        accepted = EvaluateConditionalToken(token);
        token = ReadToken(buf, quoted, parser, conditional);
        if (accepted) ApplyOverride(block, subKey, beforeNew);
      }
      if (!token) {
        parser.ReportError("RecursiveLoadFromBuffer:  got NULL key", buf);
        break;
      }
    }
    if (IsUnquoted(token, quoted, '}')) {
      parser.ReportError("RecursiveLoadFromBuffer:  got } in key", buf);
      break;
    }
    if (IsUnquoted(token, quoted, '{')) {
      parser.SetEntry(entrySlot, 0);
      if (depth >= MAX_BLOCK_DEPTH)
        SkipNestedBlock(buf, parser);
      else
        RecursiveLoadFromBuffer(subKey, buf, parser, depth + 1);
    } else if (conditional) {
      parser.ReportError("RecursiveLoadFromBuffer:  got conditional between key and value", buf);
      break;
    } else {
      SetTypedValue(subKey, token);
      int mark = buf.TellRead();
      token = ReadToken(buf, quoted, parser, conditional);
      if (token && conditional) {
        accepted = EvaluateConditionalToken(token);
        if (accepted) ApplyOverride(block, subKey, beforeNew);
      } else {
        // Not a conditional: it is the next key name, read again.
        buf.SeekRead(CUtlBuffer::SEEK_HEAD, mark);
      }
    }

    if (!accepted) {
      if (beforeNew)
        beforeNew->SetNextKey(nullptr);
      else
        block->SetSubKeys(nullptr);
      tail = beforeNew;
      KeyValues::DeleteWithPeers(subKey);
    }
  }

  parser.Pop();
  parser.Pop();
}

}  // namespace

bool KeyValues::LoadFromBuffer(const char* resourceName, CUtlBuffer& buf, std::string* errors) {
  if (!(buf.GetFlags() & CUtlBuffer::TEXT_BUFFER))
    QASSERT_FAILED("Assertion Failed: buf.GetFlags() & CUtlBuffer::TEXT_BUFFER");
  ClearToEmptyBlock();

  KeyValuesTextParser parser;
  parser.resourceName = resourceName ? resourceName : "";
  // No token is longer than the data left to read, so a short text needs no
  // more than that; the limits of a full-size buffer apply unchanged.
  int remaining = buf.TellMaxWrite() - buf.TellRead();
  parser.tokenBufferSize = remaining >= 0 && remaining < TOKEN_BUFFER_SIZE - 2 ? remaining + 2 : TOKEN_BUFFER_SIZE;
  parser.tokenBuffer = static_cast<char*>(malloc(static_cast<size_t>(parser.tokenBufferSize)));
  if (!parser.tokenBuffer) {
    if (errors) *errors = "KeyValues: no memory for the token buffer";
    return false;
  }

  const unsigned char* bom = static_cast<const unsigned char*>(buf.PeekBytes(3, 0));
  if (bom && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF) buf.SeekRead(CUtlBuffer::SEEK_CURRENT, 3);

  KeyValues* current = this;
  KeyValues* previous = nullptr;
  do {
    bool accepted = true;
    bool quoted = false, conditional = false;
    const char* token = ReadToken(buf, quoted, parser, conditional);
    if (!buf.IsValid() || !token || (!*token && !quoted)) break;

    if (V_CompareBoundedCaseless(token, "#include", WHOLE_STRING) == 0) {
      token = ReadToken(buf, quoted, parser, conditional);
      if (token && *token) {
        char message[ERROR_TEXT_SIZE];
        V_FormatInto(message, sizeof message, "Assertion Failed: KeyValues don't support #include anymore, file \"%s\"",
                     parser.resourceName);
        QASSERT_FAILED(message);
      } else {
        parser.ReportError("#include is NULL ", buf);
      }
      continue;
    }

    if (!current) {
      current = new KeyValues(token);
      current->SetInheritedFlag(GetInheritedFlag());
      if (previous) previous->SetNextKey(current);
    } else {
      current->SetName(token);
      // A reused node other than this one was unlinked when its key was
      // dropped; it joins the chain again, or its key would be lost.
      if (current != this && previous) previous->SetNextKey(current);
    }

    token = ReadToken(buf, quoted, parser, conditional);
    if (token && conditional) {
      accepted = EvaluateConditionalToken(token);
      token = ReadToken(buf, quoted, parser, conditional);
    }
    if (IsUnquoted(token, quoted, '{')) {
      RecursiveLoadFromBuffer(current, buf, parser, 1);
    } else {
      char message[ERROR_TEXT_SIZE];
      V_FormatInto(message, sizeof message, "LoadFromBuffer: missing {   (current key: '%s')", current->GetName());
      parser.ReportError(message, buf);
    }

    if (accepted) {
      previous = current;
      current = nullptr;
    } else {
      if (previous) previous->SetNextKey(nullptr);
      current->ClearToEmptyBlock();
    }
  } while (buf.IsValid());

  // A rejected key after the first was unlinked above and is reused by nobody now.
  if (current && current != this) DeleteWithPeers(current);

  bool succeeded = parser.errorCount == 0;
  if (!succeeded) {
    char message[ERROR_TEXT_SIZE];
    V_FormatInto(message, sizeof message, "Assertion Failed: Error while parsing text KeyValues for resource %s",
                 parser.resourceName);
    QASSERT_FAILED(message);
  }
  if (errors) *errors = parser.errorText;
  return succeeded;
}
