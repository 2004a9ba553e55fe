// The file-system exports as a legacy caller reaches them, and a scenario
// helper that prepares a fresh working directory with archives in it.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "qorin/qorin_api.h"
#include "qorin/qorinfileinfo.h"
#include "qtest/qtest.h"
#ifndef _WIN32
#include "qorin/qorinfiles.h"
#endif
#include "zpkfixture.h"

namespace fsapi {

using OpenFileFn = uint32_t(__cdecl*)(const char*, const char*, TQorinError*);
using OpenFileExFn = uint32_t(__cdecl*)(const char*, const char*, uint32_t*, TQorinError*);
using OpenTmpFileFn = uint32_t(__cdecl*)(TQorinError*);
using CloseFileFn = int(__cdecl*)(uint32_t, TQorinError*);
using ReadFileFn = uint32_t(__cdecl*)(void*, uint32_t, uint32_t, uint32_t, TQorinError*);
using WriteFileFn = uint32_t(__cdecl*)(const void*, uint32_t, uint32_t, uint32_t, TQorinError*);
using SeekFileFn = int(__cdecl*)(uint32_t, int32_t, int32_t, TQorinError*);
using TellFileFn = int32_t(__cdecl*)(uint32_t, TQorinError*);
using SizeFileFn = int32_t(__cdecl*)(uint32_t, TQorinError*);
using GetcFn = int(__cdecl*)(uint32_t, TQorinError*);
using PutcFn = int(__cdecl*)(int, uint32_t, TQorinError*);
using PrintFileFn = int(__cdecl*)(uint32_t, TQorinError*, const char*, ...);
using SetvBufFn = int(__cdecl*)(uint32_t, char*, int, uint32_t, TQorinError*);
using FlushFileFn = int(__cdecl*)(uint32_t, TQorinError*);
using StatFn = int(__cdecl*)(const char*, TQorinFileInfo*, TQorinError*);
using FindFirstFn = uint32_t(__cdecl*)(const char*, uint32_t, TQorinFileInfo*, TQorinError*);
using FindNextFn = int(__cdecl*)(uint32_t, TQorinFileInfo*, TQorinError*);
using FindCloseFn = int(__cdecl*)(uint32_t, TQorinError*);
using AvailableFn = uint32_t(__cdecl*)(const char*, TQorinError*);
using LocalCopyFn = uint32_t(__cdecl*)(const char*, TQorinError*);
using MountAppFn = uint32_t(__cdecl*)(TQorinError*);
using MountFn = uint32_t(__cdecl*)(uint32_t, const char*, TQorinError*);
using UnmountAppFn = uint32_t(__cdecl*)(TQorinError*);
using UnmountFn = uint32_t(__cdecl*)(uint32_t, TQorinError*);

#ifdef _WIN32
// Each member is looked up by export name through qtest::QorinExport when the single Api in Q() is
// built. Every pointer type must match the export's __cdecl signature, because calls go straight
// through these pointers.
struct Api {
  OpenFileFn open = qtest::QorinExport<OpenFileFn>("QorinOpenFile");
  OpenFileExFn openEx = qtest::QorinExport<OpenFileExFn>("QorinOpenFileEx");
  OpenTmpFileFn openTmp = qtest::QorinExport<OpenTmpFileFn>("QorinOpenTmpFile");
  CloseFileFn close = qtest::QorinExport<CloseFileFn>("QorinCloseFile");
  ReadFileFn read = qtest::QorinExport<ReadFileFn>("QorinReadFile");
  WriteFileFn write = qtest::QorinExport<WriteFileFn>("QorinWriteFile");
  SeekFileFn seek = qtest::QorinExport<SeekFileFn>("QorinSeekFile");
  TellFileFn tell = qtest::QorinExport<TellFileFn>("QorinTellFile");
  SizeFileFn size = qtest::QorinExport<SizeFileFn>("QorinSizeFile");
  GetcFn getc = qtest::QorinExport<GetcFn>("QorinGetc");
  PutcFn putc = qtest::QorinExport<PutcFn>("QorinPutc");
  PrintFileFn print = qtest::QorinExport<PrintFileFn>("QorinPrintFile");
  SetvBufFn setvbuf = qtest::QorinExport<SetvBufFn>("QorinSetvBuf");
  FlushFileFn flush = qtest::QorinExport<FlushFileFn>("QorinFlushFile");
  StatFn stat = qtest::QorinExport<StatFn>("QorinStat");
  FindFirstFn findFirst = qtest::QorinExport<FindFirstFn>("QorinFindFirst");
  FindNextFn findNext = qtest::QorinExport<FindNextFn>("QorinFindNext");
  FindCloseFn findClose = qtest::QorinExport<FindCloseFn>("QorinFindClose");
  AvailableFn available = qtest::QorinExport<AvailableFn>("QorinIsFileImmediatelyAvailable");
  LocalCopyFn localCopy = qtest::QorinExport<LocalCopyFn>("QorinGetLocalFileCopy");
  MountAppFn mountApp = qtest::QorinExport<MountAppFn>("QorinMountAppFilesystem");
  MountFn mount = qtest::QorinExport<MountFn>("QorinMountFilesystem");
  UnmountAppFn unmountApp = qtest::QorinExport<UnmountAppFn>("QorinUnmountAppFilesystem");
  UnmountFn unmount = qtest::QorinExport<UnmountFn>("QorinUnmountFilesystem");
};
#else
// Natively the exports are linked in (library qorinfiles).
struct Api {
  // Natively, the members hold the addresses of the linked functions, so the test code calls
  // through Q() the same way on both builds.
  OpenFileFn open = &QorinOpenFile;
  OpenFileExFn openEx = &QorinOpenFileEx;
  OpenTmpFileFn openTmp = &QorinOpenTmpFile;
  CloseFileFn close = &QorinCloseFile;
  ReadFileFn read = &QorinReadFile;
  WriteFileFn write = &QorinWriteFile;
  SeekFileFn seek = &QorinSeekFile;
  TellFileFn tell = &QorinTellFile;
  SizeFileFn size = &QorinSizeFile;
  GetcFn getc = &QorinGetc;
  PutcFn putc = &QorinPutc;
  PrintFileFn print = &QorinPrintFile;
  SetvBufFn setvbuf = &QorinSetvBuf;
  FlushFileFn flush = &QorinFlushFile;
  StatFn stat = &QorinStat;
  FindFirstFn findFirst = &QorinFindFirst;
  FindNextFn findNext = &QorinFindNext;
  FindCloseFn findClose = &QorinFindClose;
  AvailableFn available = &QorinIsFileImmediatelyAvailable;
  LocalCopyFn localCopy = &QorinGetLocalFileCopy;
  MountAppFn mountApp = &QorinMountAppFilesystem;
  MountFn mount = &QorinMountFilesystem;
  UnmountAppFn unmountApp = &QorinUnmountAppFilesystem;
  UnmountFn unmount = &QorinUnmountFilesystem;
};
#endif

// A function-local static is built on first use and shared by every test in the process, so the
// export lookups happen only once.
inline const Api& Q() {
  static Api api;
  return api;
}

// A test's disk path for the C library: natively "\\" separators become "/".
inline std::string DiskPath(std::string path) {
#ifndef _WIN32
  // Only non-Windows builds convert separators; on Windows the path is returned unchanged. For
  // example, "data\\level1.dat" becomes "data/level1.dat".
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

inline bool WriteText(const std::string& path, const std::string& bytes) {
  // The path is converted with DiskPath first, and the builder's success result is passed back.
  return zpkfixture::ArchiveBuilder::WriteFile(DiskPath(path), bytes);
}

// Creates one folder level only. The result is ignored, so an already existing folder is not
// reported.
inline void MakeDir(const std::string& path) {
#ifdef _WIN32
  CreateDirectoryA(path.c_str(), nullptr);
#else
  // 0777 is still reduced by the process umask.
  mkdir(DiskPath(path).c_str(), 0777);
#endif
}

// Opens in binary mode so "\r\n" survives. The "<missing>" text lets callers tell a missing file
// from an empty one, which reads as "".
inline std::string ReadDisk(const std::string& path) {
  FILE* f = fopen(DiskPath(path).c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// A fresh temporary folder made the current directory. Call in a fresh
// process before the first file-system export, since the library records
// the working directory once.
inline std::string EnterScratchDir(const char* tag) {
  // The folder is named after `tag` by qtest::MakeTempDir. On Windows, a failed directory change
  // is not reported; natively it is recorded as a test failure and the test continues.
  std::string dir = qtest::MakeTempDir(tag);
#ifdef _WIN32
  SetCurrentDirectoryA(dir.c_str());
#else
  if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
#endif
  return dir;
}

// Writes qorin_zpks.vdf mounting the given base paths in order.
inline void WriteMountConfig(const std::vector<std::string>& bases, const std::string& extra = "") {
  // The `extra` text goes inside the "zpk" block, before "mount", and keys are numbered from 0 in
  // the order given. With {"a","B"} and no extra, the block is "zpk" { "mount" { "0" "a" "1" "B" }
  // }, with tabs and newlines. The file is written to the current folder, so call this after
  // EnterScratchDir.
  std::string text = "\"zpk\"\n{\n" + extra + "\t\"mount\"\n\t{\n";
  int i = 0;
  for (const std::string& b : bases) text += "\t\t\"" + std::to_string(i++) + "\" \"" + b + "\"\n";
  text += "\t}\n}\n";
  WriteText("qorin_zpks.vdf", text);
}

// Reads through a handle in reads of `chunk` bytes until a read returns 0.
inline std::string ReadAll(uint32_t h, uint32_t chunk) {
  // The element size is 1, so each return is a byte count. The loop ends on the first 0, which
  // comes at end of file or on failure, and the error record is not inspected. A chunk of 0
  // returns an empty string at once.
  std::string out;
  std::string buf(chunk, '\0');
  TQorinError err;
  for (;;) {
    uint32_t n = Q().read(&buf[0], 1, chunk, h, &err);
    if (n == 0) break;
    out.append(buf.data(), n);
  }
  return out;
}

// Every operation on a handle that names no open file gives its failure
// result (closing is left to the caller).
inline void ExpectNoFileBehind(uint32_t h) {
  // The hex trace names the handle in failure output. The expected failure results are 0 from read
  // and -1 from getc, tell, size and seek. Close is left out because a stale handle's close result
  // is checked separately.
  SCOPED_TRACE(testing::Message() << "handle 0x" << std::hex << h);
  TQorinError err;
  char buf[8];
  EXPECT_EQ(Q().read(buf, 1, 8, h, &err), 0u);
  EXPECT_EQ(Q().getc(h, &err), -1);
  EXPECT_EQ(Q().tell(h, &err), -1);
  EXPECT_EQ(Q().size(h, &err), -1);
  EXPECT_EQ(Q().seek(h, 0, 0, &err), -1);
}

}  // namespace fsapi
