// The file-system exports: stdio-like file handles, stat and directory
// search, local copies and mounting. Handles are unsigned 32-bit values:
// 0x40000000 marks a file in a pack archive, 0x20000000 one opened in text
// mode; 0 is never a valid handle.
#pragma once

#include <cstdint>

#include "qorin/qorin_api.h"
#include "qorin/qorinfileinfo.h"

extern "C" {

uint32_t __cdecl QorinOpenFileEx(const char* path, const char* mode, uint32_t* size, TQorinError* err);
uint32_t __cdecl QorinOpenFile(const char* path, const char* mode, TQorinError* err);
uint32_t __cdecl QorinOpenTmpFile(TQorinError* err);
int32_t __cdecl QorinCloseFile(uint32_t hFile, TQorinError* err);
uint32_t __cdecl QorinReadFile(void* buffer, uint32_t size, uint32_t count, uint32_t hFile, TQorinError* err);
uint32_t __cdecl QorinWriteFile(const void* data, uint32_t size, uint32_t count, uint32_t hFile, TQorinError* err);
int32_t __cdecl QorinSeekFile(uint32_t hFile, int32_t offset, int32_t origin, TQorinError* err);
int32_t __cdecl QorinTellFile(uint32_t hFile, TQorinError* err);
int32_t __cdecl QorinSizeFile(uint32_t hFile, TQorinError* err);
int32_t __cdecl QorinGetc(uint32_t hFile, TQorinError* err);
int32_t __cdecl QorinPutc(int32_t c, uint32_t hFile, TQorinError* err);
int32_t __cdecl QorinPrintFile(uint32_t hFile, TQorinError* err, const char* format, ...);
int32_t __cdecl QorinSetvBuf(uint32_t hFile, char* buffer, int32_t mode, uint32_t size, TQorinError* err);
int32_t __cdecl QorinFlushFile(uint32_t hFile, TQorinError* err);

int32_t __cdecl QorinStat(const char* path, TQorinFileInfo* info, TQorinError* err);
uint32_t __cdecl QorinFindFirst(const char* pattern, uint32_t filter, TQorinFileInfo* info, TQorinError* err);
int32_t __cdecl QorinFindNext(uint32_t handle, TQorinFileInfo* info, TQorinError* err);
int32_t __cdecl QorinFindClose(uint32_t handle, TQorinError* err);
uint32_t __cdecl QorinIsFileImmediatelyAvailable(const char* path, TQorinError* err);
uint32_t __cdecl QorinGetLocalFileCopy(const char* path, TQorinError* err);

uint32_t __cdecl QorinMountAppFilesystem(TQorinError* err);
uint32_t __cdecl QorinMountFilesystem(uint32_t depotId, const char* path, TQorinError* err);
uint32_t __cdecl QorinUnmountAppFilesystem(TQorinError* err);
uint32_t __cdecl QorinUnmountFilesystem(uint32_t unused, TQorinError* err);

}  // extern "C"
