// Games in real folders: archives under folders whose names are not ASCII,
// a working directory that changes after mounting, loose files named in the
// process's ANSI code page, and archives whose data lies past 2 GiB. Each
// scenario runs in a fresh process in its own folder.
#include "fsapi.h"

#include <winioctl.h>

#include <cstring>

#include "../zpklib/zpktestutil.h"

using fsapi::Q;
using zpkfixture::ArchiveBuilder;

namespace {

std::wstring Wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring w(size_t(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &w[0], n);
  w.resize(w.size() - 1);
  return w;
}

std::string Pattern(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 16);
  }
  return s;
}

// Files of an archive set that uses every kind of storage: preload bytes
// only, the directory file's embedded section, and two chunk files.
struct SetFile {
  const char* path;
  std::string bytes;
};
const std::vector<SetFile>& SetFiles() {
  static const std::vector<SetFile> files = {
      {"data/preload.txt", "abc"},
      {"data/embedded.txt", "0123456789abcdef"},
      {"data/chunk0.bin", Pattern(3000, 1)},
      {"maps/chunk1.bin", Pattern(5000, 2)},
  };
  return files;
}

// Writes the set as archive `base` (UTF-8); chunk files hold 4 KB at most.
void WriteArchiveSet(const std::string& base) {
  zpkwriter::Options options;
  options.preloadBytes = 4;
  options.embedMaxBytes = 16;
  options.maxChunkBytes = 4096;
  std::vector<zpkwriter::Source> sources;
  for (const SetFile& f : SetFiles()) {
    zpkwriter::Source s;
    s.archivePath = f.path;
    s.bytes = f.bytes;
    sources.push_back(s);
  }
  std::string error;
  ASSERT_TRUE(zpkwriter::WriteArchive(base, sources, options, &error)) << error;
}

std::string ReadWhole(const char* path) {
  TQorinError err;
  uint32_t h = Q().open(path, "rb", &err);
  if (h == 0) return "<not opened>";
  std::string s = fsapi::ReadAll(h, 1000);
  Q().close(h, &err);
  return s;
}

// Every file of the set reads whole, chunk bytes included.
void ExpectSetReads() {
  for (const SetFile& f : SetFiles()) {
    SCOPED_TRACE(f.path);
    std::string got = ReadWhole(f.path);
    EXPECT_EQ(got.size(), f.bytes.size());
    EXPECT_TRUE(got == f.bytes);
  }
}

// A folder below the scratch folder, made by UTF-8 name; returns its path.
std::string MakeFolder(const std::string& parent, const std::string& name) {
  std::string path = parent + "\\" + name;
  CreateDirectoryW(Wide(path).c_str(), nullptr);
  return path;
}

const char kUberFolder[] =
    "Spiele\\\xC3\x9C"
    "ber \xE6\xB8\xB8\xE6\x88\x8F";  // "Spiele\Über 游戏"

TEST(RealFolders, ArchiveSetUnderANonAsciiFolder) {
  QTEST_IN_FRESH_PROCESS();
  std::string scratch = qtest::MakeTempDir("fsuber");
  MakeFolder(scratch, "Spiele");
  std::string game = MakeFolder(scratch, kUberFolder);
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(game).c_str()));
  CreateDirectoryA("zpks", nullptr);
  WriteArchiveSet("zpks/base");
  ASSERT_NE(GetFileAttributesA("zpks\\base_001.zpk"), INVALID_FILE_ATTRIBUTES) << "two chunk files";
  // The configuration is UTF-8 and names the archive by its full path, as
  // installers write it.
  fsapi::WriteMountConfig({game + "\\zpks\\base"});
  TQorinError err;
  ASSERT_EQ(Q().mountApp(&err), 1u);
  ExpectSetReads();
}

TEST(RealFolders, ReadsAfterTheWorkingDirectoryChanges) {
  QTEST_IN_FRESH_PROCESS();
  std::string dir = fsapi::EnterScratchDir("fsmoved");
  WriteArchiveSet("base");
  fsapi::WriteMountConfig({"base"});
  TQorinError err;
  ASSERT_EQ(Q().mountApp(&err), 1u);
  // No chunk file is open yet: each is opened at the first read needing it.
  std::string elsewhere = MakeFolder(dir, "elsewhere");
  ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.c_str()));
  ExpectSetReads();
}

// The game's own paths are in the ANSI code page; the names the C runtime
// gives back are too.
TEST(RealFolders, LooseFilesNamedInTheAnsiCodePage) {
  QTEST_IN_FRESH_PROCESS();
  if (GetACP() != 1252) GTEST_SKIP() << "the prefix's ANSI code page is " << GetACP() << ", these names need 1252";
  std::string dir = fsapi::EnterScratchDir("fsansi");
  ArchiveBuilder b;
  b.Add("d\xE9p/copi\xE9.txt", "from the archive");  // stored as the game names it
  ASSERT_TRUE(b.Write("arc"));
  fsapi::WriteMountConfig({"arc"});
  TQorinError err;
  ASSERT_EQ(Q().mountApp(&err), 1u);
  ASSERT_TRUE(zpktest::WriteFile("caf\xC3\xA9.txt", "coffee"));  // "café.txt", by its UTF-8 name

  EXPECT_EQ(ReadWhole("caf\xE9.txt"), "coffee");

  uint32_t h = Q().open("sav\xE9.txt", "wb", &err);
  ASSERT_NE(h, 0u) << "a save file the game names in its code page";
  EXPECT_EQ(Q().write("saved", 1, 5, h, &err), 5u);
  EXPECT_EQ(Q().close(h, &err), 0);
  EXPECT_EQ(zpktest::ReadFile("sav\xC3\xA9.txt"), "saved");

  TQorinFileInfo info;
  EXPECT_EQ(Q().stat("caf\xE9.txt", &info, &err), 0);
  EXPECT_EQ(info.fromDisk, 1u);
  EXPECT_EQ(info.size, 6u);
  EXPECT_STREQ(info.name, "caf\xE9.txt");
  EXPECT_EQ(Q().available("caf\xE9.txt", &err), 1u);

  const char* patterns[] = {"caf\xE9*", "caf*", "*.txt"};
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    bool found = false;
    uint32_t search = Q().findFirst(pattern, 0, &info, &err);
    ASSERT_NE(search, 0u);
    do found |= strcmp(info.name, "caf\xE9.txt") == 0;
    while (Q().findNext(search, &info, &err) == 0);
    EXPECT_TRUE(found) << "the name as the C runtime gives it";
    Q().findClose(search, &err);
  }

  EXPECT_EQ(Q().localCopy("caf\xE9.txt", &err), 1u) << "already on disk";
  EXPECT_EQ(Q().localCopy("d\xE9p\\copi\xE9.txt", &err), 1u) << "copied out, its folder made";
  EXPECT_EQ(zpktest::ReadFile("d\xC3\xA9p\\copi\xC3\xA9.txt"), "from the archive");
}

// A game that names archive files by absolute path spells the working
// directory in its code page: the prefix is still recognised.
TEST(RealFolders, AbsolutePathsSpelledInTheAnsiCodePageFindArchiveFiles) {
  QTEST_IN_FRESH_PROCESS();
  if (GetACP() != 1252) GTEST_SKIP() << "the prefix's ANSI code page is " << GetACP() << ", these names need 1252";
  std::string scratch = qtest::MakeTempDir("fsansiabs");
  std::string game = MakeFolder(scratch,
                                "\xC3\x9C"
                                "ber");  // "Über"
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(game).c_str()));
  WriteArchiveSet("base");
  fsapi::WriteMountConfig({"base"});
  TQorinError err;
  ASSERT_EQ(Q().mountApp(&err), 1u);
  std::string path = scratch +
                     "\\\xDC"
                     "ber\\data\\chunk0.bin";
  uint32_t h = Q().open(path.c_str(), "rb", &err);
  EXPECT_EQ(h & 0x40000000u, 0x40000000u) << "served by the archive";
  EXPECT_TRUE(fsapi::ReadAll(h, 1000) == SetFiles()[2].bytes);
  Q().close(h, &err);
}

// Fragment offsets are unsigned 32-bit values: a chunk file may pass 2 GiB.
// The chunk file here is sparse, so no 2 GiB of real data are written.
TEST(RealFolders, EntryPastTwoGigabytesAndTheEntriesAfterIt) {
  QTEST_IN_FRESH_PROCESS();
  std::string dir = fsapi::EnterScratchDir("fsbig");
  const uint32_t kFar = 0x80000010u;
  const std::string kFarBytes = "far away bytes";
  const std::string kNearBytes = "near";
  zpktest::TreeBytes t;
  t.Str("bin").Str("data");
  t.Entry("far", "", {{0, kFar, uint32_t(kFarBytes.size())}});
  t.Entry("near", "", {{0, 0, uint32_t(kNearBytes.size())}});
  t.Preloaded("after", "after the far entry");
  t.End().End();
  t.Str("txt").Str(" ").Preloaded("later", "a later group").End().End().End();
  ASSERT_TRUE(zpktest::WriteFile("big_dir.zpk", zpktest::DirectoryFile(2, t.Bytes(), "")));

  HANDLE chunk = CreateFileA("big_000.zpk", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(chunk, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  DWORD ignored = 0;
  // Sparse where the file system needs to be told (Wine's files are sparse).
  DeviceIoControl(chunk, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  WriteFile(chunk, kNearBytes.data(), DWORD(kNearBytes.size()), &written, nullptr);
  LARGE_INTEGER at;
  at.QuadPart = kFar;
  ASSERT_TRUE(SetFilePointerEx(chunk, at, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(chunk, kFarBytes.data(), DWORD(kFarBytes.size()), &written, nullptr));
  CloseHandle(chunk);

  fsapi::WriteMountConfig({"big"});
  TQorinError err;
  ASSERT_EQ(Q().mountApp(&err), 1u);
  EXPECT_EQ(ReadWhole("data/far.bin"), kFarBytes);
  EXPECT_EQ(ReadWhole("data/near.bin"), kNearBytes);
  EXPECT_EQ(ReadWhole("data/after.bin"), "after the far entry");
  EXPECT_EQ(ReadWhole("later.txt"), "a later group");
  TQorinFileInfo info;
  EXPECT_EQ(Q().stat("data/far.bin", &info, &err), 0);
  EXPECT_EQ(info.size, kFarBytes.size());
  DeleteFileA("big_000.zpk");
}

}  // namespace
