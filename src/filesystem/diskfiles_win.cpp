// The disk side of the file exports through the C runtime's wide calls and
// the system's directory search.
#include "filesystem/diskfiles.h"

#include <windows.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "filesystem/filesystem.h"
#include "platcore/tryalloc.h"
#include "utilcore/strtools_unicode.h"

namespace {

uint32_t UnixTime(const FILETIME& ft) {
  uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const uint64_t kEpoch = 116444736000000000ull;  // 1970-01-01 in 100 ns units since 1601
  return t < kEpoch ? 0 : static_cast<uint32_t>((t - kEpoch) / 10000000ull);
}

void FillEntry(DiskEntryInfo* info, const WIN32_FIND_DATAW& entry) {
  info->isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->isFile = !info->isDirectory;
  info->size = entry.nFileSizeLow;
  if (WideCharToMultiByte(CP_UTF8, 0, entry.cFileName, -1, info->name, sizeof(info->name), nullptr,
                          nullptr) <= 0)
    info->name[0] = '\0';
  info->lastAccessTime = UnixTime(entry.ftLastAccessTime);
  info->lastModificationTime = UnixTime(entry.ftLastWriteTime);
  info->creationTime = UnixTime(entry.ftCreationTime);
}

// The UTF-16 form of a UTF-8 text in a Plat_TryAlloc buffer (the caller frees
// it); null when the text is empty or not valid UTF-8, or when there is no
// memory. Opens go through here: they must not need an exception.
wchar_t* WideCopy(const char* text) {
  if (!text) return nullptr;
  int bytes = V_ConvertUTF8ToUTF16(text, static_cast<char16_t*>(nullptr), 0, UTF_FAIL_INVALID);
  if (bytes <= 2) return nullptr;
  char16_t* wide = static_cast<char16_t*>(Plat_TryAlloc(size_t(bytes)));
  if (wide && V_ConvertUTF8ToUTF16(text, wide, bytes, UTF_FAIL_INVALID) != bytes) {
    Plat_Free(wide);
    wide = nullptr;
  }
  return reinterpret_cast<wchar_t*>(wide);
}

}  // namespace

FILE* DiskOpenStream(const char* path, const char* mode) {
  wchar_t* wpath = WideCopy(path);
  wchar_t* wmode = WideCopy(mode);
  FILE* stream = wpath && wmode ? _wfopen(wpath, wmode) : nullptr;
  Plat_Free(wpath);
  Plat_Free(wmode);
  return stream;
}

uint32_t DiskStreamLength(FILE* stream) {
  struct _stat64 st;
  if (_fstat64(_fileno(stream), &st) != 0) return 0;
  return static_cast<uint32_t>(st.st_size);
}

bool DiskStatPath(const char* path, DiskEntryInfo* info) {
  std::wstring wpath = DiskPathToWide(path);
  struct _stat64 st;
  if (wpath.empty() || _wstat64(wpath.c_str(), &st) != 0) return false;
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
  std::wstring wpattern = DiskPathToWide(pattern);
  if (wpattern.empty()) return nullptr;
  WIN32_FIND_DATAW entry;
  HANDLE h = FindFirstFileW(wpattern.c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  FillEntry(first, entry);
  return h;
}

bool DiskSearchNext(void* search, DiskEntryInfo* next) {
  WIN32_FIND_DATAW entry;
  if (!search || !FindNextFileW(search, &entry)) return false;
  FillEntry(next, entry);
  return true;
}

void DiskSearchClose(void* search) {
  if (search) FindClose(search);
}
