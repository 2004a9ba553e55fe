// KeyValues: a tree of named keys holding strings, 32-bit integers or blocks of
// further keys, and the reader of its text form.
//
// A node is 16 bytes on the 32-bit build: two value words, the packed word
// (name symbol, type, flags) and the next pointer. Strings of up to 7
// characters live inside the node. A block owns its subkeys; a node owns the
// nodes that follow it through its next pointer, so DeleteWithPeers on the
// root of a loaded text frees the whole result.
#pragma once

#include <cstdint>
#include <string>

#include "utilcore/keyvaluessystem.h"

class CUtlBuffer;

class KeyValues {
 public:
  enum types_t : uint8_t {
    TYPE_BLOCK = 0,
    TYPE_STRING = 1,
    TYPE_INT = 2,
  };
  // Results of GetIntValue / GetBoolValue / GetIntFromString.
  enum ConversionStatus_t {
    CONVERT_OK = 0,
    CONVERT_NO_KEY = 1,
    CONVERT_TRAILING_TEXT = 2,
    CONVERT_EMPTY = 3,
  };

  // An empty block named `name` (interned when new; null or too long gives
  // the empty name).
  explicit KeyValues(const char* name);
  KeyValues(const KeyValues&) = delete;
  KeyValues& operator=(const KeyValues&) = delete;

  // Deletes `key`, its subtree, its heap text and every node after it in its
  // chain. A null key is ignored.
  static void DeleteWithPeers(KeyValues* key);

  // Clears this node's value (name and next pointer stay), makes it an empty
  // block and parses the text buffer from its read position into it. Further
  // accepted top-level keys follow this node in its chain. True when no parse
  // error was reported; a failed load leaves the partial tree. Every error
  // report is collected into *errors when given (the first one is also printed
  // as a warning).
  bool LoadFromBuffer(const char* resourceName, CUtlBuffer& buf, std::string* errors = nullptr);

  const char* GetName() const;
  HKeySymbol GetNameSymbol() const { return m_packed & NAME_MASK; }
  types_t GetDataType() const { return static_cast<types_t>((m_packed >> TYPE_SHIFT) & 0xF); }
  // The first subkey of a block, else null.
  KeyValues* GetFirstSubKey() const { return GetDataType() == TYPE_BLOCK ? m_value.subKeys : nullptr; }
  KeyValues* GetNextKey() const { return m_next; }
  // Bit 30 of the packed word: kept at 0 here and copied to new subkeys.
  bool GetInheritedFlag() const { return (m_packed & INHERITED_FLAG) != 0; }
  void SetInheritedFlag(bool on) { m_packed = on ? (m_packed | INHERITED_FLAG) : (m_packed & ~INHERITED_FLAG); }
  // The packed word as stored (tests check its bits).
  uint32_t GetPackedWord() const { return m_packed; }

  // Follows a path of '/'-separated names (ignoring ASCII case) from this node;
  // never creates keys. A null or empty path gives this node; a component
  // never interned, or a missing key, gives null. "a/" gives a.
  KeyValues* FindSubKey(const char* path);
  // The first subkey that is not a block, or null (also when this node is not
  // a block).
  KeyValues* FirstValueKey() const;
  // The next node in this node's chain that is not a block, or null.
  KeyValues* NextValueKey() const;

  // Value accessors; each accepts a null key.
  // The string text; an integer is turned into its decimal text for good
  // (the key becomes a string key). Null key or block: defaultValue.
  static const char* GetStringValue(KeyValues* key, const char* defaultValue);
  // Null key: defaultValue with CONVERT_NO_KEY. String: GetIntFromString.
  // Integer: the value. Block: 1 when it has a subkey, else 0. `status` may be null.
  static int GetIntValue(KeyValues* key, int defaultValue, int* status);
  // "true"/"false" (ASCII case ignored) for strings, else GetIntValue != 0.
  static bool GetBoolValue(KeyValues* key, bool defaultValue, int* status);
  // Empty text: defaultValue with CONVERT_EMPTY; else V_atoi's value, with
  // CONVERT_TRAILING_TEXT when characters remain after the number.
  static int GetIntFromString(const char* text, int defaultValue, int* status);

  // Parser internals, public for the loader's helpers.
  void SetName(const char* name);
  void SetNameSymbol(HKeySymbol symbol) { m_packed = (m_packed & ~NAME_MASK) | (symbol & NAME_MASK); }
  void SetNextKey(KeyValues* next) { m_next = next; }
  void SetSubKeys(KeyValues* first) { m_value.subKeys = first; }
  void SetStringValue(const char* text);
  void SetIntValue(int value);
  // Frees the subkeys or heap text and leaves an empty block.
  void ClearToEmptyBlock();

 private:
  ~KeyValues();  // through DeleteWithPeers only

  static constexpr uint32_t NAME_MASK = 0x00FFFFFF;
  static constexpr int TYPE_SHIFT = 24;
  static constexpr uint32_t TYPE_MASK = 0x0F000000;
  static constexpr uint32_t INHERITED_FLAG = 0x40000000;
  static constexpr uint32_t HEAP_STRING_FLAG = 0x80000000;
  static constexpr int INPLACE_BYTES = 8;

  void SetDataType(types_t type) { m_packed = (m_packed & ~TYPE_MASK) | (uint32_t(type) << TYPE_SHIFT); }
  void ClearValue();
  const char* StringText() const;

  union Value {
    KeyValues* subKeys;
    int32_t intValue;
    char* heapText;
    char inPlace[INPLACE_BYTES];
  };
  Value m_value;
  uint32_t m_packed;
  KeyValues* m_next;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(KeyValues) == 16, "a KeyValues node is 16 bytes on the 32-bit build");
#endif

// Evaluates a conditional expression such as "$WIN32||!$X360": '!', '&&',
// '||' (equal precedence, grouping to the right), parentheses, '$' names
// answered by `symbolValue` and decimal numbers. False only for a null
// expression; *result receives the truth value. Malformed input is reported
// as "Bad expression token: ..." messages and evaluated as far as it parsed.
typedef bool (*KeyValuesSymbolFunc)(const char* name);
bool EvaluateConditional(bool* result, const char* expression, KeyValuesSymbolFunc symbolValue);
// The platform words of KeyValues conditionals ($WIN32, $WINDOWS, $VISTA, ...).
bool KeyValues_PlatformSymbol(const char* name);
