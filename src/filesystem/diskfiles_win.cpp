// The disk side of the file exports through the C runtime's narrow calls and
// the system's narrow directory search, which read a caller's path in the
// process's ANSI code page as the C runtime does.
#include "filesystem/diskfiles.h"

#include <windows.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "filesystem/filesystem.h"

namespace {

uint32_t UnixTime(const FILETIME& ft) {
  uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const uint64_t kEpoch = 116444736000000000ull;  // 1970-01-01 in 100 ns units since 1601
  return t < kEpoch ? 0 : static_cast<uint32_t>((t - kEpoch) / 10000000ull);
}

UINT FileApiCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

void FillEntry(DiskEntryInfo* info, const WIN32_FIND_DATAA& entry) {
  info->isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->isFile = !info->isDirectory;
  info->size = entry.nFileSizeLow;
  size_t n = DiskNameLength(entry.cFileName, sizeof(info->name) - 1);
  memcpy(info->name, entry.cFileName, n);
  info->name[n] = '\0';
  info->lastAccessTime = UnixTime(entry.ftLastAccessTime);
  info->lastModificationTime = UnixTime(entry.ftLastWriteTime);
  info->creationTime = UnixTime(entry.ftCreationTime);
}

}  // namespace

FILE* DiskOpenStream(const char* path, const char* mode) {
  if (!path || !mode || !*path) return nullptr;
  return fopen(path, mode);
}

uint32_t DiskStreamLength(FILE* stream) {
  struct _stat64 st;
  if (_fstat64(_fileno(stream), &st) != 0) return 0;
  return static_cast<uint32_t>(st.st_size);
}

bool DiskStatPath(const char* path, DiskEntryInfo* info) {
  struct _stat64 st;
  if (!path || _stat64(path, &st) != 0) return false;
  info->isDirectory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  info->isFile = (st.st_mode & _S_IFMT) == _S_IFREG;
  info->size = static_cast<uint64_t>(st.st_size);
  info->lastAccessTime = static_cast<uint32_t>(st.st_atime);
  info->lastModificationTime = static_cast<uint32_t>(st.st_mtime);
  info->creationTime = static_cast<uint32_t>(st.st_ctime);
  info->name[0] = '\0';
  return true;
}

void* DiskSearchFirst(const char* pattern, DiskEntryInfo* first) {
  if (!pattern) return nullptr;
  WIN32_FIND_DATAA entry;
  HANDLE h = FindFirstFileA(pattern, &entry);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  FillEntry(first, entry);
  return h;
}

bool DiskSearchNext(void* search, DiskEntryInfo* next) {
  WIN32_FIND_DATAA entry;
  if (!search || !FindNextFileA(search, &entry)) return false;
  FillEntry(next, entry);
  return true;
}

void DiskSearchClose(void* search) {
  if (search) FindClose(search);
}

size_t DiskNameLength(const char* name, size_t limit) {
  const UINT codePage = FileApiCodePage();
  size_t len = 0;
  while (name[len]) {
    size_t step = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(name[len])) && name[len + 1] ? 2 : 1;
    if (len + step > limit) break;
    len += step;
  }
  return len;
}

std::string DiskPathToUtf8(const char* path) {
  const UINT codePage = FileApiCodePage();
  int wideLength = MultiByteToWideChar(codePage, 0, path, -1, nullptr, 0);
  if (wideLength <= 0) return std::string();
  std::wstring wide(size_t(wideLength), L'\0');
  if (MultiByteToWideChar(codePage, 0, path, -1, &wide[0], wideLength) != wideLength) return std::string();
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string utf8(size_t(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], length, nullptr, nullptr) != length)
    return std::string();
  utf8.resize(size_t(length) - 1);
  return utf8;
}

namespace {

// Callers were built against the C runtime's printf, and its rules decide the
// bytes they always wrote: an 8-byte long double for "%Lf", "%I64d", three
// exponent digits, "1.#INF00". The compiler's own printf family follows other
// rules, so text is measured and formatted with the runtime's exports.
using MeasureFn = int(__cdecl*)(const char*, va_list);
using FormatFn = int(__cdecl*)(char*, size_t, const char*, va_list);

struct RuntimeFormatter {
  MeasureFn measure = nullptr;
  FormatFn format = nullptr;
};

const RuntimeFormatter& Runtime() {
  static const RuntimeFormatter formatter = [] {
    RuntimeFormatter f;
    // The library imports the runtime, so it is loaded.
    if (HMODULE crt = GetModuleHandleW(L"msvcrt.dll")) {
      f.measure = reinterpret_cast<MeasureFn>(reinterpret_cast<void*>(GetProcAddress(crt, "_vscprintf")));
      f.format = reinterpret_cast<FormatFn>(reinterpret_cast<void*>(GetProcAddress(crt, "_vsnprintf")));
    }
    return f;
  }();
  return formatter;
}

}  // namespace

int DiskFormatLength(const char* format, va_list args) {
  const RuntimeFormatter& crt = Runtime();
  return crt.measure && crt.format ? crt.measure(format, args) : -1;
}

int DiskFormat(char* out, size_t size, const char* format, va_list args) {
  const RuntimeFormatter& crt = Runtime();
  return crt.format ? crt.format(out, size, format, args) : -1;
}
