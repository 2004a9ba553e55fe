// Pieces of the disk access layer shared by its sources (fileio.cpp on
// Windows or fileio_posix.cpp, and fileio_common.cpp), and one that tests
// reach directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The system error codes the handle operations report on every platform.
constexpr uint32_t FIO_ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t FIO_ERROR_PATH_NOT_FOUND = 3;

// Copies at most maxBytes - 1 bytes of src, never ending inside a UTF-8
// sequence.
void CopyUtf8Prefix(char* dest, const char* src, size_t maxBytes);
// "." or "..".
bool IsDotOrDotDot(const char* name);
// The absolute path a writer opens for `path` (UTF-8). Per platform.
std::string WriterFullPath(const char* path);

// Converts a directory entry's UTF-16 name into out (outSize bytes) for
// CDirIterator, failing on invalid UTF-16: then asserts "V_UTF16ToUTF8 failed
// on m_pFindData->cFileName in CDirIterator", empties out and returns false.
// The system never hands such a name to a test, so the iterator's own use
// cannot be driven from outside.
bool ConvertFindDataName(const wchar_t* name, char* out, int outSize);
