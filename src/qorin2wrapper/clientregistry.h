// Registry and text-conversion helpers of the client bridge (Windows only).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The predefined key for a root name: "HKEY_LOCAL_MACHINE"/"HKLM",
// "HKEY_CURRENT_USER"/"HKCU", "HKEY_CLASSES_ROOT"/"HKCR", ASCII case ignored.
// Null for any other name (every read under it fails).
HKEY RegistryRootByName(const char* rootName);

// Reads the value under root\subKey (opened with KEY_READ in the 32-bit
// view) as UTF-16 text of at most `capacity` units and converts it to UTF-8
// into out[capacity]. Any value type is taken as text. False when the key or
// value is missing or the text does not fit; out is then left empty when
// capacity > 0.
bool RegistryReadString(const char* rootName, const char* subKey, const char* valueName, char* out, int capacity);

// The 32-bit value under root\subKey (32-bit view), or `defaultValue` when
// the key or value is missing or not a 4-byte value.
uint32_t RegistryReadDword(const char* rootName, const char* subKey, const char* valueName, uint32_t defaultValue);

// Reads a REG_SZ or REG_EXPAND_SZ value (not expanded) of an open key into
// out[capacity] as UTF-8. The value name is in the ANSI code page. Values of
// 200,000,000 bytes or more are refused; a value that grows between the size
// query and the read is read again into a larger buffer. False on any failure
// (out is then left empty when capacity > 0).
bool RegistryReadTextValue(HKEY key, const char* valueName, char* out, int capacity);

// UTF-8 <-> UTF-16 at the system boundary. ToWide gives an empty string for
// invalid UTF-8; ToUtf8 returns false when the text (with its terminator)
// does not fit in out[capacity].
std::wstring ToWide(const char* utf8);
bool ToUtf8(const wchar_t* wide, char* out, int capacity);

// True when the file or folder exists.
bool PathExistsUtf8(const char* path);
