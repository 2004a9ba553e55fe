// Registry reads of the client bridge and the launch search.
#include "clientregistry.h"

#include <cstring>
#include <vector>

#include "platcore/asciicase.h"
#include "utilcore/strtools_unicode.h"

namespace {

// Opens the key in the 32-bit registry view for reading; an unknown root name or a null sub-key
// gives null, and the caller closes any key it gets.
HKEY OpenReadKey(const char* rootName, const char* subKey) {
  HKEY root = RegistryRootByName(rootName);
  if (!root || !subKey) return nullptr;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, ToWide(subKey).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

void EmptyOut(char* out, int capacity) {
  if (out && capacity > 0) out[0] = '\0';
}

// The value name as UTF-16 from the ANSI code page; false when it does not
// convert.
bool AnsiValueName(const char* valueName, std::wstring* wide) {
  wide->clear();
  if (!valueName) return true;  // the key's default value
  // With length -1 the count includes the terminating zero; MB_ERR_INVALID_CHARS makes bytes
  // invalid in the code page fail the conversion instead of being replaced.
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, valueName, -1, nullptr, 0);
  if (n <= 0) return false;
  wide->resize(size_t(n));
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, valueName, -1, &(*wide)[0], n) != n) return false;
  // Drops the counted terminator, so "pid" (n = 4) leaves a three-unit string.
  wide->resize(size_t(n - 1));
  return true;
}

}  // namespace

// Long and short names match in any case, so "hkcu" gives HKEY_CURRENT_USER; any other name gives
// null.
HKEY RegistryRootByName(const char* rootName) {
  if (!rootName) return nullptr;
  if (V_EqualsCaseless(rootName, "HKEY_LOCAL_MACHINE") || V_EqualsCaseless(rootName, "HKLM")) return HKEY_LOCAL_MACHINE;
  if (V_EqualsCaseless(rootName, "HKEY_CURRENT_USER") || V_EqualsCaseless(rootName, "HKCU")) return HKEY_CURRENT_USER;
  if (V_EqualsCaseless(rootName, "HKEY_CLASSES_ROOT") || V_EqualsCaseless(rootName, "HKCR")) return HKEY_CLASSES_ROOT;
  return nullptr;
}

std::wstring ToWide(const char* utf8) { return V_UTF8ToWide(utf8); }

bool ToUtf8(const wchar_t* wide, char* out, int capacity) {
  if (!out || capacity <= 0) return false;
  out[0] = '\0';
  if (!wide) return false;
  // Writes the terminator too and returns 0 when the text with it does not fit in capacity bytes,
  // so a too-long value leaves out empty.
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, capacity, nullptr, nullptr);
  if (n <= 0) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool PathExistsUtf8(const char* path) {
  // A path that converts to nothing counts as missing.
  std::wstring wide = ToWide(path);
  return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RegistryReadString(const char* rootName, const char* subKey, const char* valueName, char* out, int capacity) {
  EmptyOut(out, capacity);
  if (!out || capacity <= 0) return false;
  HKEY key = OpenReadKey(rootName, subKey);
  if (!key) return false;
  // One unit more than the capacity: the terminator placed after the value's
  // returned length always lands inside the buffer, even for a value that
  // fills it or has an odd byte count.
  std::vector<wchar_t> wide(size_t(capacity) + 1, L'\0');
  // Offers only capacity units of the capacity + 1, keeping the last one for the terminator: with
  // capacity 4, bytes is 8 and an 8-byte value ends at wide[4].
  DWORD bytes = DWORD(capacity) * sizeof(wchar_t);
  DWORD type = 0;
  LONG rc = RegQueryValueExW(key, valueName ? ToWide(valueName).c_str() : nullptr, nullptr, &type,
                             reinterpret_cast<BYTE*>(wide.data()), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return false;
  wide[bytes / sizeof(wchar_t)] = L'\0';
  return ToUtf8(wide.data(), out, capacity);
}

uint32_t RegistryReadDword(const char* rootName, const char* subKey, const char* valueName, uint32_t defaultValue) {
  HKEY key = OpenReadKey(rootName, subKey);
  if (!key) return defaultValue;
  DWORD value = 0, bytes = sizeof(value), type = 0;
  LONG rc = RegQueryValueExW(key, valueName ? ToWide(valueName).c_str() : nullptr, nullptr, &type,
                             reinterpret_cast<BYTE*>(&value), &bytes);
  RegCloseKey(key);
  // Only a four-byte REG_DWORD counts; a missing key or value, or any other type or size, gives
  // defaultValue.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || bytes != sizeof(value)) return defaultValue;
  return value;
}

bool RegistryReadTextValue(HKEY key, const char* valueName, char* out, int capacity) {
  constexpr DWORD kMaxValueBytes = 200000000;
  EmptyOut(out, capacity);
  if (!key || !out || capacity <= 0) return false;
  std::wstring name;
  if (!AnsiValueName(valueName, &name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const wchar_t* wname = valueName ? name.c_str() : nullptr;
  DWORD type = 0, bytes = 0;
  // This first query, with no buffer, only learns the value's type and size.
  if (RegQueryValueExW(key, wname, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  if (bytes >= kMaxValueBytes) return false;
  std::vector<BYTE> data;
  LONG rc;
  do {
    // Room for a terminator after whatever the value holds.
    data.assign(size_t(bytes) + 2 * sizeof(wchar_t), 0);
    // Passes the size without the two spare units, so the terminator always has room.
    DWORD got = bytes;
    rc = RegQueryValueExW(key, wname, nullptr, &type, data.data(), &got);
    if (rc == ERROR_MORE_DATA) {
      // The value grew since the size query: retry with a larger buffer, e.g. 100 bytes becomes
      // 4200, giving up at kMaxValueBytes.
      bytes = bytes * 2 + 4000;
      if (bytes >= kMaxValueBytes) return false;
      continue;
    }
    bytes = got;
  } while (rc == ERROR_MORE_DATA);
  // The type is checked again because the value may have changed between queries.
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // data holds bytes + 4 entries, so both writes land inside it.
  data[bytes] = 0;
  data[bytes + 1] = 0;
  // Copies whole UTF-16 units only: with 7 bytes, 3 units are kept and the odd byte is dropped.
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
  memcpy(text.data(), data.data(), (bytes / sizeof(wchar_t)) * sizeof(wchar_t));
  return ToUtf8(text.data(), out, capacity);
}
