// Disk access layer on real files in a temporary folder: handles, the reader,
// the directory iterator, the whole-file loader and the writer.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qtest/qtest.h"
#include "utilcore/fileio.h"
#include "utilcore/fileio_internal.h"
#include "utilcore/utlbuffer.h"

namespace {

// ---------------------------------------------------------------------------
// Independent file helpers: plain Windows calls on "\\?\" paths, so that the
// code under test never checks itself.

std::wstring Wide(const std::string& utf8) {
  // n counts the terminating null, so the result holds n - 1 characters. An empty input gives n =
  // 1 and skips the second call.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &w[0], n);
  return w;
}

// An absolute UTF-8 path in the system's long form.
std::wstring Long(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return L"\\\\?\\" + Wide(path);
}

void PutFile(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS replaces any existing file, and share mode 0 keeps other opens out until the
  // handle closes.
  HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD put = 0;
  // Empty content skips WriteFile, leaving put at 0 so the size check still holds.
  if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
  // An ASSERT inside a void helper only returns from the helper; the calling test records the
  // failure and keeps running.
  ASSERT_EQ(put, bytes.size()) << path;
}

// The whole content, or "<missing>".
std::string GetFile(const std::string& path) {
  // Read and write sharing lets this read a file that the code under test still holds open, as the
  // writer test does after Flush.
  HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) out.append(chunk, got);
  CloseHandle(h);
  return out;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Long(path).c_str()); }
bool IsDir(const std::string& path) {
  DWORD a = Attributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled out
  // first. A missing path is then neither a directory nor a file.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool IsFile(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
void MakeDir(const std::string& path) { ASSERT_TRUE(CreateDirectoryW(Long(path).c_str(), nullptr)) << path; }

// Takes a path already in long form so trees deeper than 260 characters can be removed. Errors are
// ignored, and anything that cannot be deleted stays behind.
void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      // Skipping . and .. keeps the recursion from climbing back into this directory or its
      // parent.
      if (name == L"." || name == L"..") continue;
      std::wstring child = dir + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        // DeleteFileW refuses a read-only file, so the file's attributes are reset first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(h, &data));
    FindClose(h);
  }
  // The directory is removed last, once its entries are gone, because RemoveDirectoryW fails on a
  // non-empty one.
  RemoveDirectoryW(dir.c_str());
}

// A sparse file of `size` bytes (only its length is set).
void PutSparseFile(const std::string& path, uint64_t size) {
  HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER at;
  // Moving the pointer to `size` and ending the file there sets its length without writing any
  // byte. The unwritten range reads back as zeros, which the bounded load in the loader failure
  // test relies on.
  at.QuadPart = static_cast<LONGLONG>(size);
  EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
  EXPECT_TRUE(SetEndOfFile(h));
  CloseHandle(h);
}

std::string Digits(size_t n) {
  std::string s;
  // Digits repeat 0 to 9 by position, so Digits(12) is "012345678901", and a dropped or shifted
  // byte changes the content.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own fresh folder, and SetUp stops the test when the folder was not
    // created.
    m_root = qtest::MakeTempDir("fileio");
    ASSERT_TRUE(IsDir(m_root)) << m_root;
  }
  // The long form lets RemoveTree reach the deep paths some tests create.
  void TearDown() override { RemoveTree(Long(m_root)); }

  std::string At(const std::string& rel) const { return m_root + "\\" + rel; }

  std::string m_root;
};

// Runs a block with the working directory set to `dir`, restoring it after.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) {
    // The previous directory is saved before switching and put back by the destructor, so it is
    // restored even when an ASSERT leaves the scope early.
    GetCurrentDirectoryW(MAX_PATH, m_old);
    EXPECT_TRUE(SetCurrentDirectoryW(Wide(dir).c_str())) << dir;
  }
  ~WorkingDirectory() { SetCurrentDirectoryW(m_old); }

 private:
  wchar_t m_old[MAX_PATH] = {};
};

std::vector<std::string> ListAll(const char* dir, const char* pattern) {
  std::vector<std::string> names;
  CDirIterator it(dir, pattern);
  while (it.NextEntry()) names.push_back(it.CurrentName());
  // Sorting keeps comparisons independent of the order in which CDirIterator yields names.
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------
// OpenFileHandle

TEST_F(FileIo, OpenRefusesCodesOutsideTheTablesWithoutTouchingTheDisk) {
  // Each row puts one code outside its accepted set while the other two codes are valid.
  struct Row {
    const char* label;
    uint32_t access, share, creation;
  } rows[] = {
      {"access 0", 0, FIO_SHARE_READ, FIO_CREATE_ALWAYS},
      {"access 4", 4, FIO_SHARE_READ, FIO_CREATE_ALWAYS},
      {"share 4 (delete alone)", FIO_ACCESS_WRITE, 4, FIO_CREATE_ALWAYS},
      {"share 5", FIO_ACCESS_WRITE, 5, FIO_CREATE_ALWAYS},
      {"share 6", FIO_ACCESS_WRITE, 6, FIO_CREATE_ALWAYS},
      {"share 8", FIO_ACCESS_WRITE, 8, FIO_CREATE_ALWAYS},
      {"creation 4", FIO_ACCESS_WRITE, FIO_SHARE_READ, 4},
      {"creation all bits", FIO_ACCESS_WRITE, FIO_SHARE_READ, 0xFFFFFFFFu},
  };
  const std::string path = At("never.bin");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // h starts as something other than FIO_INVALID_HANDLE, so the check below shows that the
    // refusal itself resets it.
    FileHandle_t h = reinterpret_cast<FileHandle_t>(0x1234);
    // The last error is preset so that a returned 87 cannot be a stale value left by an earlier
    // call.
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(OpenFileHandle(path.c_str(), row.access, row.share, row.creation, 0, &h), 87u);
    EXPECT_EQ(h, FIO_INVALID_HANDLE);
    // CREATE_ALWAYS would have made the file, so its absence shows the codes are refused before
    // the system is asked.
    EXPECT_FALSE(IsFile(path)) << "the system was asked to create the file";
  }
}

TEST_F(FileIo, OpenCreationCodesOnExistingAndMissingFiles) {
  struct Row {
    const char* label;
    uint32_t creation;
    bool exists;
    uint32_t result;
    const char* contentAfter;  // null: no file
  } rows[] = {
      {"open existing, present", FIO_OPEN_EXISTING, true, 0, "old"},
      {"open existing, missing", FIO_OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"open always, present", FIO_OPEN_ALWAYS, true, 0, "old"},
      {"open always, missing", FIO_OPEN_ALWAYS, false, 0, ""},
      {"create new, present", FIO_CREATE_NEW, true, ERROR_FILE_EXISTS, "old"},
      {"create new, missing", FIO_CREATE_NEW, false, 0, ""},
      {"create always, present (truncates)", FIO_CREATE_ALWAYS, true, 0, ""},
      {"create always, missing", FIO_CREATE_ALWAYS, false, 0, ""},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A new name per row, c0.bin to c7.bin, keeps each row from seeing a file an earlier row made.
    std::string path = At("c" + std::to_string(n++) + ".bin");
    if (row.exists) PutFile(path, "old");
    FileHandle_t h;
    EXPECT_EQ(OpenFileHandle(path.c_str(), FIO_ACCESS_READ_WRITE, FIO_SHARE_NONE, row.creation, 0, &h), row.result);
    EXPECT_EQ(h != FIO_INVALID_HANDLE, row.result == 0);
    // Closing after a failed open is harmless, and closing leaves the handle at FIO_INVALID_HANDLE
    // either way.
    CloseFileHandle(&h);
    EXPECT_EQ(h, FIO_INVALID_HANDLE);
    // contentAfter is "old" when the file was kept, "" when it was created or truncated, and null
    // when no file may exist.
    EXPECT_EQ(GetFile(path), row.contentAfter ? row.contentAfter : "<missing>");
  }
}

TEST_F(FileIo, OpenShareCodesDecideWhatASecondOpenMayDo) {
  struct Row {
    const char* label;
    uint32_t share;
    bool secondReadOpens, secondWriteOpens;
  } rows[] = {
      {"none", FIO_SHARE_NONE, false, false},  {"read", FIO_SHARE_READ, true, false},
      {"write", FIO_SHARE_WRITE, false, true}, {"read and write", FIO_SHARE_READ_WRITE, true, true},
      {"all", FIO_SHARE_ALL, true, true},
  };
  const std::string path = At("shared.bin");
  PutFile(path, "data");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FileHandle_t first, second;
    // The first handle has read and write access, so a second open of a given kind succeeds only
    // where the first handle's share code allows it.
    ASSERT_EQ(OpenFileHandle(path.c_str(), FIO_ACCESS_READ_WRITE, row.share, FIO_OPEN_EXISTING, 0, &first), 0u);
    // The second open itself shares everything, so only the first handle's share code decides the
    // outcome.
    uint32_t r = OpenFileHandle(path.c_str(), FIO_ACCESS_READ, FIO_SHARE_ALL, FIO_OPEN_EXISTING, 0, &second);
    EXPECT_EQ(r == 0, row.secondReadOpens) << r;
    if (r != 0) {
      EXPECT_EQ(r, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
    }
    // A second handle that failed to open is already invalid, so closing it does nothing.
    CloseFileHandle(&second);
    r = OpenFileHandle(path.c_str(), FIO_ACCESS_WRITE, FIO_SHARE_ALL, FIO_OPEN_EXISTING, 0, &second);
    EXPECT_EQ(r == 0, row.secondWriteOpens) << r;
    CloseFileHandle(&second);
    CloseFileHandle(&first);
  }
}

TEST_F(FileIo, OpenAccessCodesLimitReadsAndWrites) {
  const std::string path = At("access.bin");
  PutFile(path, "abc");
  struct Row {
    const char* label;
    uint32_t access;
    bool canRead, canWrite;
  } rows[] = {
      {"read", FIO_ACCESS_READ, true, false},
      {"write", FIO_ACCESS_WRITE, false, true},
      {"read and write", FIO_ACCESS_READ_WRITE, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FileHandle_t h;
    // The file is reopened for each row, so every row starts at position 0.
    ASSERT_EQ(OpenFileHandle(path.c_str(), row.access, FIO_SHARE_NONE, FIO_OPEN_EXISTING, 0, &h), 0u);
    char c = 0;
    uint32_t got = 99;
    // got and put start at 99, so the checks show that a refused call stores 0 and a completed one
    // stores 1.
    EXPECT_EQ(ReadHandle(h, &c, 1, &got) == 0, row.canRead);
    EXPECT_EQ(got, row.canRead ? 1u : 0u);
    uint32_t put = 99;
    EXPECT_EQ(WriteHandle(h, "a", 1, &put) == 0, row.canWrite);
    EXPECT_EQ(put, row.canWrite ? 1u : 0u);
    CloseFileHandle(&h);
  }
}

TEST_F(FileIo, OpenFlagsDeleteOnCloseAndAccessTimeAndMissingArguments) {
  const std::string path = At("flags.bin");
  FileHandle_t h;
  // With delete on close, the file exists while the handle is open and is gone once the handle is
  // closed.
  ASSERT_EQ(OpenFileHandle(path.c_str(), FIO_ACCESS_WRITE, FIO_SHARE_ALL, FIO_CREATE_ALWAYS,
                           FIO_FLAG_DELETE_ON_CLOSE | FIO_FLAG_TEMPORARY, &h),
            0u);
  EXPECT_TRUE(IsFile(path));
  CloseFileHandle(&h);
  EXPECT_FALSE(IsFile(path)) << "delete on close";

  // The file is recreated because delete on close removed it.
  PutFile(path, "keep");
  ASSERT_EQ(OpenFileHandle(path.c_str(), FIO_ACCESS_READ, FIO_SHARE_READ, FIO_OPEN_EXISTING,
                           FIO_FLAG_NO_ACCESS_TIME | FIO_FLAG_SEQUENTIAL, &h),
            0u);
  char buf[8] = {};
  // The two flags only change how the file is accessed, so an exact four-byte read still succeeds.
  // buf's zero bytes end the text for STREQ.
  EXPECT_EQ(ReadHandle(h, buf, 4, nullptr), 0u);
  EXPECT_STREQ(buf, "keep");
  CloseFileHandle(&h);

  // A null path and a null output pointer both give 87. With a null path the output is still set
  // to FIO_INVALID_HANDLE.
  EXPECT_EQ(OpenFileHandle(nullptr, FIO_ACCESS_READ, FIO_SHARE_READ, FIO_OPEN_EXISTING, 0, &h), 87u);
  EXPECT_EQ(h, FIO_INVALID_HANDLE);
  EXPECT_EQ(OpenFileHandle(path.c_str(), FIO_ACCESS_READ, FIO_SHARE_READ, FIO_OPEN_EXISTING, 0, nullptr), 87u);
  CloseFileHandle(nullptr);  // no effect
}

// ---------------------------------------------------------------------------
// ReadHandle, SeekHandle, WriteHandle

TEST_F(FileIo, ReadHandleShortReadsWithAndWithoutTheCount) {
  const std::string path = At("ten.bin");
  PutFile(path, "0123456789");
  FileHandle_t h;
  ASSERT_EQ(OpenFileHandle(path.c_str(), FIO_ACCESS_READ, FIO_SHARE_READ, FIO_OPEN_EXISTING, 0, &h), 0u);

  char buf[32];
  // The buffer is filled first, so the byte after the data shows whether the read wrote past what
  // the file held.
  qtest::Fill(buf, sizeof buf);
  uint32_t got = 0xCCCCCCCC;
  // Asking for 28 bytes from a 10-byte file: with a count the call succeeds and reports 10.
  EXPECT_EQ(ReadHandle(h, buf, 28, &got), 0u) << "a short read with a count is success";
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_EQ(static_cast<unsigned char>(buf[10]), 0xCC);

  ASSERT_EQ(SeekHandle(h, 0, FIO_SEEK_BEGIN, nullptr), 0u);
  SetLastError(0);
  // Without a count the same short read fails with ERROR_HANDLE_EOF, which is returned and also
  // set as the thread's last error.
  EXPECT_EQ(ReadHandle(h, buf, 28, nullptr), static_cast<uint32_t>(ERROR_HANDLE_EOF));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));

  // From offset 2 exactly 8 bytes remain, so this read ends right at the end of the file and
  // succeeds. A zero-byte read there succeeds too.
  ASSERT_EQ(SeekHandle(h, 2, FIO_SEEK_BEGIN, nullptr), 0u);
  EXPECT_EQ(ReadHandle(h, buf, 8, nullptr), 0u) << "exactly the rest";
  EXPECT_EQ(ReadHandle(h, buf, 0, nullptr), 0u) << "nothing asked at the end";
  CloseFileHandle(&h);
}

TEST_F(FileIo, HandleOperationsOnInvalidHandlesFailWithoutWriting) {
  // Both FIO_INVALID_HANDLE and a null handle are refused by every handle operation.
  for (FileHandle_t bad : {FIO_INVALID_HANDLE, static_cast<FileHandle_t>(nullptr)}) {
    SCOPED_TRACE(bad == nullptr ? "null" : "all bits set");
    char buf[4];
    uint32_t count = 0xCCCCCCCC;
    EXPECT_EQ(ReadHandle(bad, buf, 4, &count), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(count, 0u);
    count = 0xCCCCCCCC;
    EXPECT_EQ(WriteHandle(bad, "abcd", 4, &count), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(count, 0u);
    uint64_t pos = 77;
    EXPECT_EQ(SeekHandle(bad, 0, FIO_SEEK_BEGIN, &pos), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
    // A refused seek leaves the caller's position untouched, while refused reads and writes set
    // their count to 0.
    EXPECT_EQ(pos, 77u);
    EXPECT_NE(GetHandleSize(bad, &pos), 0u);
  }
}

TEST_F(FileIo, SeekHandleFromEachOrigin) {
  const std::string path = At("seek.bin");
  PutFile(path, "0123456789");
  FileHandle_t h;
  ASSERT_EQ(OpenFileHandle(path.c_str(), FIO_ACCESS_READ, FIO_SHARE_READ, FIO_OPEN_EXISTING, 0, &h), 0u);
  // Rows run in order on one handle, each starting where the last one left off. The position goes
  // to 4, then 4 + 3 = 7, then 7 - 5 = 2, then 10 - 2 = 8, then the end at 10. The two refused
  // rows leave it at 10.
  struct Row {
    const char* label;
    int64_t distance;
    uint32_t origin;
    uint32_t result;
    uint64_t position;  // after the call
  } rows[] = {
      {"begin +4", 4, FIO_SEEK_BEGIN, 0, 4},
      {"current +3", 3, FIO_SEEK_CURRENT, 0, 7},
      {"current -5", -5, FIO_SEEK_CURRENT, 0, 2},
      {"end -2", -2, FIO_SEEK_END, 0, 8},
      {"end +0", 0, FIO_SEEK_END, 0, 10},
      {"origin 3 refused", 1, 3, 87, 10},
      {"before the start refused", -1, FIO_SEEK_BEGIN, ERROR_NEGATIVE_SEEK, 10},
      {"past 4 GiB", 0x140000000LL, FIO_SEEK_BEGIN, 0, 0x140000000ULL},
      {"back to 1", 1, FIO_SEEK_BEGIN, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // pos is preset so a failed call can be seen to leave it alone.
    uint64_t pos = 0xCCCC;
    EXPECT_EQ(SeekHandle(h, row.distance, row.origin, &pos), row.result);
    if (row.result == 0) {
      EXPECT_EQ(pos, row.position);
    } else {
      EXPECT_EQ(pos, 0xCCCCu) << "no position stored on failure";
    }
    uint64_t now = 0;
    // A zero move from the current position reads the real position, independent of what the
    // tested call reported.
    ASSERT_EQ(SeekHandle(h, 0, FIO_SEEK_CURRENT, &now), 0u);
    EXPECT_EQ(now, row.position);
  }
  char c = 0;
  EXPECT_EQ(ReadHandle(h, &c, 1, nullptr), 0u);
  EXPECT_EQ(c, '1');
  // The 5 GiB seek went past the end without growing the file, so the size is still 10. The row
  // after it moved back to offset 1, which is why the read got '1'.
  uint64_t size = 0;
  EXPECT_EQ(GetHandleSize(h, &size), 0u);
  EXPECT_EQ(size, 10u);
  CloseFileHandle(&h);
}

TEST_F(FileIo, WriteHandleWritesEverythingAndCountsIt) {
  const std::string path = At("write.bin");
  FileHandle_t h;
  ASSERT_EQ(OpenFileHandle(path.c_str(), FIO_ACCESS_WRITE, FIO_SHARE_READ, FIO_CREATE_ALWAYS, 0, &h), 0u);
  // 300000 bytes are written in a single call, and the count is checked against the whole length.
  const std::string big = Digits(300000);
  uint32_t put = 0;
  EXPECT_EQ(WriteHandle(h, big.data(), static_cast<uint32_t>(big.size()), &put), 0u);
  EXPECT_EQ(put, big.size());
  EXPECT_EQ(WriteHandle(h, "xyz", 3, nullptr), 0u);
  put = 0xCCCC;
  EXPECT_EQ(WriteHandle(h, "", 0, &put), 0u);
  EXPECT_EQ(put, 0u);
  // Null data with a nonzero length gives 87 and writes nothing, as the final content shows.
  EXPECT_EQ(WriteHandle(h, nullptr, 4, &put), 87u);
  CloseFileHandle(&h);
  EXPECT_EQ(GetFile(path), big + "xyz");
}

// ---------------------------------------------------------------------------
// Path forms: long, non-ASCII and relative paths through every operation.

struct PathForm {
  const char* label;
  // Compared by address with &LongRelative so the long form can be recognised.
  std::string (*relative)();  // below the test folder, '/' separated
  bool useRelativePath;       // pass it relative to the working directory
};

// Each component is 101 characters, so only the whole path is long, not any single name.
std::string LongRelative() {
  // Three levels of 100 characters: well past 260 with the folder in front.
  std::string level(100, 'L');
  return level + "1/" + level + "2/" + level + "3";
}
std::string NonAsciiRelative() {
  // e-acute, Cyrillic, CJK and a character outside the BMP (surrogate pair).
  return "caf\xC3\xA9_\xD0\xB4\xD0\xB0/\xE6\x96\x87\xE4\xBB\xB6_\xF0\x9F\x98\x80";
}
std::string PlainRelative() { return "rel/sub"; }

// Two forms are absolute and two relative, and the non-ASCII names are tried both ways.
const PathForm kPathForms[] = {
    {"deeper than 260 characters", &LongRelative, false},
    {"non-ASCII names", &NonAsciiRelative, false},
    {"relative to the working directory", &PlainRelative, true},
    {"relative, non-ASCII", &NonAsciiRelative, true},
};

TEST_F(FileIo, PathFormsThroughWriterReaderLoaderAndIterator) {
  for (const PathForm& form : kPathForms) {
    SCOPED_TRACE(form.label);
    std::string rel = form.relative();
    // absDir and absFile are always absolute because the independent helpers go through Long. dir
    // and file are what the code under test receives.
    std::string absDir = m_root + "/" + rel;
    std::string absFile = absDir + "/data \xC3\xBC.bin";
    // Declared inside the loop body, so the working directory is m_root for this form and is
    // restored at the end of each iteration.
    WorkingDirectory cwd(m_root);
    std::string dir = form.useRelativePath ? rel : absDir;
    std::string file = dir + "/data \xC3\xBC.bin";
    // Makes sure the long form really passes 260 characters, or its row would prove nothing.
    if (form.relative == &LongRelative) {
      ASSERT_GT(absFile.size(), 260u);
    }

    // Writer creates every missing folder.
    {
      // The writer lives in its own block so that it is closed before the file is read back.
      CFileWriter writer;
      ASSERT_TRUE(writer.Open(file.c_str(), false));
      // FileName holds only the last path component.
      EXPECT_STREQ(writer.FileName(), "data \xC3\xBC.bin");
      EXPECT_TRUE(writer.Write("hello, disk", 11));
    }
    EXPECT_EQ(GetFile(absFile), "hello, disk");
    EXPECT_TRUE(PathExists(file.c_str()));
    EXPECT_TRUE(DirectoryExists(dir.c_str()));

    // Low-level handle.
    FileHandle_t h;
    ASSERT_EQ(OpenFileHandle(file.c_str(), FIO_ACCESS_READ, FIO_SHARE_READ, FIO_OPEN_EXISTING, 0, &h), 0u);
    char buf[16] = {};
    EXPECT_EQ(ReadHandle(h, buf, 5, nullptr), 0u);
    EXPECT_STREQ(buf, "hello");
    CloseFileHandle(&h);

    // Reader.
    CFileReader reader;
    ASSERT_TRUE(reader.BOpenFile(file.c_str(), 0));
    // In "hello, disk" offset 7 is the 'd', so four bytes from there are "disk".
    ASSERT_TRUE(reader.Seek(7, FIO_SEEK_BEGIN));
    char tail[5] = {};
    EXPECT_TRUE(reader.Read(tail, 4));
    EXPECT_STREQ(tail, "disk");
    reader.Close();

    // Loader.
    CUtlBuffer buffer;
    // The loader ends the data with a zero byte, which lets the buffer be compared as a C string.
    ASSERT_TRUE(LoadFileIntoBuffer(file.c_str(), 0, 0xFFFFFFFFu, buffer, true));
    EXPECT_STREQ(static_cast<const char*>(buffer.Base()), "hello, disk");

    // Directory creation and listing.
    std::string more = dir + "/new/er";
    EXPECT_TRUE(CreateDirectoryChain(more.c_str()));
    EXPECT_TRUE(IsDir(absDir + "/new/er"));
    // Only the file and "new" appear; "er" sits inside "new", and the listing does not descend.
    EXPECT_EQ(ListAll(dir.c_str(), "*"), (std::vector<std::string>{"data \xC3\xBC.bin", "new"}));

    // rel up to its first '/' is the top folder this form created, for example "rel" for
    // "rel/sub". Removing it lets the next form start from an empty root.
    RemoveTree(Long(m_root + "/" + rel.substr(0, rel.find('/'))));
  }
}

// Without the long-path prefix the system would strip a trailing dot or space
// from a name; with it the name reaches the disk as given.
TEST_F(FileIo, NamesEndingInDotOrSpaceAreKeptAsGiven) {
  for (const char* name : {"dot.", "space "}) {
    SCOPED_TRACE(name);
    // The folder name also ends in the dot or space, so both a directory and a file inside it are
    // tested.
    std::string dir = At(std::string("d_") + name);
    ASSERT_TRUE(CreateDirectoryChain(dir.c_str()));
    CFileWriter writer;
    ASSERT_TRUE(writer.Open((dir + "\\" + name).c_str(), false));
    writer.Close();
    // The listing shows the name exactly as given, with its last character still there.
    EXPECT_EQ(ListAll(dir.c_str(), "*"), std::vector<std::string>{name});
    EXPECT_TRUE(PathExists((dir + "\\" + name).c_str()));
  }
  std::vector<std::string> top = ListAll(m_root.c_str(), "*");
  EXPECT_EQ(top, (std::vector<std::string>{"d_dot.", "d_space "}));
}

// A path that is not valid UTF-8 never reaches the disk under some other name.
TEST_F(FileIo, PathsThatAreNotUtf8AreRefusedEverywhere) {
  // Three paths with byte sequences that are not valid UTF-8. In the last one the bad bytes are in
  // a folder that is followed by another component.
  const std::string bad[] = {At("bad\xFFname"), At("\xC0\x80"), At("x\xED\xA0\x80y/sub")};
  for (const std::string& path : bad) {
    SCOPED_TRACE(path);
    FileHandle_t h;
    EXPECT_NE(OpenFileHandle(path.c_str(), FIO_ACCESS_WRITE, FIO_SHARE_READ, FIO_CREATE_ALWAYS, 0, &h), 0u);
    EXPECT_EQ(h, FIO_INVALID_HANDLE);
    // Neither query finds anything, and every creating call below fails.
    EXPECT_FALSE(PathExists(path.c_str()));
    EXPECT_FALSE(DirectoryExists(path.c_str()));
    EXPECT_FALSE(CreateOneDirectory(path.c_str()));
    EXPECT_FALSE(CreateDirectoryChain(path.c_str()));
    CFileReader reader;
    EXPECT_FALSE(reader.BOpenFile(path.c_str(), 0));
    CFileWriter writer;
    EXPECT_FALSE(writer.Open(path.c_str(), false));
    CUtlBuffer buffer;
    EXPECT_FALSE(LoadFileIntoBuffer(path.c_str(), 0, 0xFFFFFFFFu, buffer, false));
    EXPECT_TRUE(ListAll(path.c_str(), "*").empty());
  }
  // The root is still empty, so no call created a file or folder under a changed name.
  EXPECT_TRUE(ListAll(m_root.c_str(), "*").empty()) << "nothing was created";
}

// ---------------------------------------------------------------------------
// PathExists, CreateOneDirectory, CreateDirectoryChain

TEST_F(FileIo, DirectoryCreation) {
  PutFile(At("afile"), "x");
  MakeDir(At("adir"));
  // Rows run in order in one root, so later rows see folders that earlier ones made. afile and
  // adir exist before the first row.
  struct Row {
    const char* label;
    bool chain;  // CreateDirectoryChain, else CreateOneDirectory
    const char* rel;
    bool result;
    const char* mustExist;  // directory that must exist afterwards (or null)
  } rows[] = {
      {"one: new", false, "one", true, "one"},
      {"one: existing directory", false, "adir", true, "adir"},
      {"one: a file of that name", false, "afile", false, nullptr},
      {"one: missing parent", false, "nope/child", false, nullptr},
      {"chain: existing", true, "adir", true, "adir"},
      {"chain: three missing levels", true, "x/y/z", true, "x/y/z"},
      {"chain: below an existing one", true, "adir/p/q", true, "adir/p/q"},
      {"chain: trailing separator", true, "t1/t2/", true, "t1/t2"},
      {"chain: doubled separators", true, "d1//d2", true, "d1/d2"},
      {"chain: a file in the way", true, "afile/sub", false, nullptr},
      {"chain: the path is a file", true, "afile", false, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Rows are joined with '/' while At uses '\\', so both separators reach the code under test.
    // Long turns them all into backslashes for the IsDir check.
    std::string path = m_root + "/" + row.rel;
    EXPECT_EQ(row.chain ? CreateDirectoryChain(path.c_str()) : CreateOneDirectory(path.c_str()), row.result);
    if (row.mustExist) {
      EXPECT_TRUE(IsDir(At(row.mustExist)));
    }
  }
  // The failing rows left the file in place rather than replacing it.
  EXPECT_TRUE(IsFile(At("afile"))) << "the file in the way is kept";
  EXPECT_FALSE(CreateOneDirectory(nullptr));
  EXPECT_FALSE(CreateDirectoryChain(nullptr));
}

TEST_F(FileIo, PathExistsForFilesDirectoriesAndMissingPaths) {
  PutFile(At("f.txt"), "");
  MakeDir(At("d"));
  EXPECT_TRUE(PathExists(At("f.txt").c_str()));
  EXPECT_TRUE(PathExists(At("d").c_str()));
  // A directory path with a trailing separator still counts as existing.
  EXPECT_TRUE(PathExists((m_root + "/d/").c_str()));
  EXPECT_FALSE(PathExists(At("missing").c_str()));
  // A path that treats a file as a folder does not exist.
  EXPECT_FALSE(PathExists(At("f.txt/x").c_str()));
  EXPECT_FALSE(PathExists(nullptr));
  EXPECT_TRUE(DirectoryExists(At("d").c_str()));
  EXPECT_FALSE(DirectoryExists(At("f.txt").c_str()));
}

// ---------------------------------------------------------------------------
// LoadFileIntoBuffer

TEST_F(FileIo, LoadFileIntoBufferOffsetsAndLimits) {
  // 17 bytes including an embedded zero, 5 + 2 + 5 + 1 + 4, so the length is given explicitly.
  const std::string content = std::string("line1\r\nline2\0tail", 17);
  const std::string path = At("load.txt");
  PutFile(path, content);
  struct Row {
    const char* label;
    uint32_t start, maxBytes;
    std::string expected;
  } rows[] = {
      {"whole file", 0, 0xFFFFFFFFu, content},       {"first 5", 0, 5, "line1"},
      {"from 7", 7, 0xFFFFFFFFu, content.substr(7)}, {"from 7, 5 bytes", 7, 5, "line2"},
      {"limit above the size", 0, 1000, content},    {"no bytes asked", 0, 0, ""},
      {"start at the end", 17, 0xFFFFFFFFu, ""},     {"start past the end", 100, 0xFFFFFFFFu, ""},
  };
  // Offset 7 skips "line1\r\n", so "from 7, 5 bytes" gives "line2". A start at or past the end, 17
  // or 100, still succeeds with no data.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CUtlBuffer buffer;
    ASSERT_TRUE(LoadFileIntoBuffer(path.c_str(), row.start, row.maxBytes, buffer, false));
    // One byte more than the data is needed for the terminator, and TellWrite does not count that
    // byte.
    ASSERT_GE(buffer.Capacity(), static_cast<int>(row.expected.size()) + 1);
    EXPECT_EQ(buffer.TellWrite(), static_cast<int>(row.expected.size()));
    const char* base = static_cast<const char*>(buffer.Base());
    EXPECT_EQ(std::string(base, row.expected.size()), row.expected);
    EXPECT_EQ(base[row.expected.size()], '\0') << "terminated after the data";
    EXPECT_EQ(buffer.GetErrorBits(), 0);
  }
}

TEST_F(FileIo, LoadFileIntoBufferEmptyFileGivesOneZeroByte) {
  const std::string path = At("empty.vdf");
  PutFile(path, "");
  CUtlBuffer buffer;
  ASSERT_TRUE(LoadFileIntoBuffer(path.c_str(), 0, 0xFFFFFFFFu, buffer, true));
  // Even an empty file yields an allocated buffer holding a single zero byte.
  ASSERT_NE(buffer.Base(), nullptr);
  EXPECT_GE(buffer.Capacity(), 1);
  EXPECT_EQ(static_cast<const char*>(buffer.Base())[0], '\0');
  EXPECT_EQ(buffer.TellWrite(), 0);
  EXPECT_EQ(buffer.TellMaxWrite(), 0);
}

TEST_F(FileIo, LoadFileIntoBufferTextFlags) {
  const std::string path = At("flags.vdf");
  PutFile(path, "k v");
  struct Row {
    const char* label;
    int initialFlags;
    bool textMode;
    uint8_t flags;
  } rows[] = {
      {"text on", 0, true, CUtlBuffer::TEXT_BUFFER | CUtlBuffer::CONTAINS_CRLF},
      {"text off clears both", CUtlBuffer::TEXT_BUFFER | CUtlBuffer::CONTAINS_CRLF, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The constructor's third argument presets the flags, so the second row shows that loading
    // with text mode off clears flags already set.
    CUtlBuffer buffer(0, 0, row.initialFlags);
    ASSERT_TRUE(LoadFileIntoBuffer(path.c_str(), 0, 0xFFFFFFFFu, buffer, row.textMode));
    EXPECT_EQ(buffer.GetFlags(), row.flags);
    EXPECT_EQ(buffer.TellWrite(), 3);
  }
}

TEST_F(FileIo, LoadFileIntoBufferFailuresLeaveTheContent) {
  // One byte more than FIO_MAX_IO_BYTES, so the limit is crossed by the smallest step.
  PutSparseFile(At("big.bin"), FIO_MAX_IO_BYTES + 1ull);
  PutSparseFile(At("huge.bin"), 0x10000000Aull);  // 4 GiB + 10: the low word alone looks small
  MakeDir(At("adir"));
  struct Row {
    const char* label;
    std::string path;
    uint32_t start, maxBytes;
  } rows[] = {
      {"missing file", At("missing.vdf"), 0, 0xFFFFFFFFu},
      {"a directory", At("adir"), 0, 0xFFFFFFFFu},
      {"more than 1 GiB", At("big.bin"), 0, 0xFFFFFFFFu},
      {"more than 4 GiB", At("huge.bin"), 0, 0xFFFFFFFFu},
      {"more than 1 GiB behind an offset", At("huge.bin"), 16, 0xFFFFFFFFu},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CUtlBuffer buffer;
    // "keep" with its terminator makes 5 bytes, which must survive each failed load unchanged.
    ASSERT_TRUE(buffer.WriteBytes("keep", 5));
    EXPECT_FALSE(LoadFileIntoBuffer(row.path.c_str(), row.start, row.maxBytes, buffer, true));
    EXPECT_STREQ(static_cast<const char*>(buffer.Base()), "keep");
    EXPECT_EQ(buffer.TellWrite(), 5);
    EXPECT_EQ(buffer.GetFlags(), CUtlBuffer::TEXT_BUFFER | CUtlBuffer::CONTAINS_CRLF)
        << "the flags are set before anything is opened";
  }

  // A bounded part of a big file is fine.
  CUtlBuffer buffer;
  // Starting 16 bytes before the 4 GiB mark and reading 16 bytes stays within the limit even
  // though the file does not. The start, 0xFFFFFFF0, still fits in 32 bits.
  ASSERT_TRUE(LoadFileIntoBuffer(At("huge.bin").c_str(), 0x100000000u - 16, 16, buffer, false));
  EXPECT_EQ(buffer.TellWrite(), 16);
  // That range was never written, so it reads back as zeros.
  EXPECT_EQ(std::string(static_cast<const char*>(buffer.Base()), 16), std::string(16, '\0'));
}

// ---------------------------------------------------------------------------
// CFileReader

TEST_F(FileIo, ReaderShortReadWithAndWithoutTheCount) {
  const std::string path = At("ten.bin");
  PutFile(path, "0123456789");
  CFileReader reader;
  ASSERT_TRUE(reader.BOpenFile(path.c_str(), 0));
  EXPECT_TRUE(reader.IsOpen());

  char buf[32];
  qtest::Fill(buf, sizeof buf);
  // The reader signals the short read only by returning false, where ReadHandle reports
  // ERROR_HANDLE_EOF.
  EXPECT_FALSE(reader.Read(buf, 28)) << "without a count a short read fails";
  EXPECT_EQ(reader.Position(), 10u) << "but the delivered bytes count";
  EXPECT_EQ(std::string(buf, 10), "0123456789");

  ASSERT_TRUE(reader.Seek(0, FIO_SEEK_BEGIN));
  uint32_t got = 0xCCCCCCCC;
  qtest::Fill(buf, sizeof buf);
  // With a count the same short read succeeds, reports 10, and leaves the fill after the data
  // untouched.
  EXPECT_TRUE(reader.Read(buf, 28, &got));
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(static_cast<unsigned char>(buf[10]), 0xCC);
  EXPECT_EQ(reader.Position(), 10u);

  got = 0xCCCCCCCC;
  // At the end, a counted read succeeds with 0 bytes.
  EXPECT_TRUE(reader.Read(buf, 4, &got)) << "at the end";
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(reader.Read(buf, 0)) << "nothing asked";
}

TEST_F(FileIo, ReaderSeeksFromEachOrigin) {
  const std::string path = At("seek.bin");
  PutFile(path, "abcdefghij");
  CFileReader reader;
  ASSERT_TRUE(reader.BOpenFile(path.c_str(), 0));
  // Rows run in order, and a row with a `next` byte reads it, moving on by one. Begin 3 reads 'd'
  // and moves to 4. Then +2 gives 6, reads 'g' and moves to 7. Then -7 gives 0, reads 'a' and
  // moves to 1. Then end -1 gives 9, reads 'j' and moves to 10.
  struct Row {
    const char* label;
    int64_t offset;
    uint32_t origin;
    bool ok;
    uint64_t position;  // after the seek
    char next;          // the byte read there (0: none)
  } rows[] = {
      {"begin 3", 3, FIO_SEEK_BEGIN, true, 3, 'd'},
      {"current +2 (after reading one)", 2, FIO_SEEK_CURRENT, true, 6, 'g'},
      {"current -7", -7, FIO_SEEK_CURRENT, true, 0, 'a'},
      {"end -1", -1, FIO_SEEK_END, true, 9, 'j'},
      {"end", 0, FIO_SEEK_END, true, 10, 0},
      {"bad origin", 0, 7, false, 10, 0},
      {"before the start", -100, FIO_SEEK_CURRENT, false, 10, 0},
      {"beyond 4 GiB", 0x100000005LL, FIO_SEEK_BEGIN, true, 0x100000005ULL, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(reader.Seek(row.offset, row.origin), row.ok);
    EXPECT_EQ(reader.Position(), row.position);
    if (row.next) {
      char c = 0;
      EXPECT_TRUE(reader.Read(&c, 1));
      EXPECT_EQ(c, row.next);
      EXPECT_EQ(reader.Position(), row.position + 1);
    }
  }
}

TEST_F(FileIo, ReaderClosedFailsAndReopenStartsOver) {
  PutFile(At("a.bin"), "AAAA");
  PutFile(At("b.bin"), "BBBB");
  CFileReader reader;
  char c = 0;
  uint32_t got = 0xCCCC;
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(reader.Read(&c, 1));
  EXPECT_FALSE(reader.Read(&c, 1, &got));
  // A closed reader still sets the count it was given to zero.
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(reader.Seek(0, FIO_SEEK_BEGIN));
  EXPECT_EQ(reader.Position(), 0u);

  ASSERT_TRUE(reader.BOpenFile(At("a.bin").c_str(), 0));
  ASSERT_TRUE(reader.Read(&c, 1));
  EXPECT_EQ(reader.Position(), 1u);
  // Reopening starts the new file at position 0.
  ASSERT_TRUE(reader.BOpenFile(At("b.bin").c_str(), 0)) << "reopening closes the first";
  EXPECT_EQ(reader.Position(), 0u);
  ASSERT_TRUE(reader.Read(&c, 1));
  EXPECT_EQ(c, 'B');

  // An exclusive open of a.bin only succeeds if the reader has let go of it.
  FileHandle_t probe;
  EXPECT_EQ(OpenFileHandle(At("a.bin").c_str(), FIO_ACCESS_READ_WRITE, FIO_SHARE_NONE, FIO_OPEN_EXISTING, 0, &probe),
            0u)
      << "the first file is no longer open";
  CloseFileHandle(&probe);

  // A failed open leaves the reader closed rather than still on the previous file.
  EXPECT_FALSE(reader.BOpenFile(At("missing.bin").c_str(), 0));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(reader.Read(&c, 1));

  ASSERT_TRUE(reader.BOpenFile(At("a.bin").c_str(), 0));
  reader.Close();
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.Position(), 0u);
  EXPECT_FALSE(reader.Read(&c, 1));
  EXPECT_FALSE(reader.Seek(1, FIO_SEEK_BEGIN));
  reader.Close();  // twice is harmless
}

TEST_F(FileIo, ReaderOpenFlagsOutsideTheTwoAcceptedAssertAndAreDropped) {
  const std::string path = At("flags.bin");
  PutFile(path, "xyz");
  // Flags 0x4 and 0x8, alone or together, pass quietly. Any other bit asserts, and the message
  // lists only those bits: 0x2D is 0x21 plus 0x0C, so it reports 0x21.
  struct Row {
    uint32_t flags;
    const char* stray;  // null: no assertion
  } rows[] = {
      {0x00, nullptr}, {0x04, nullptr}, {0x08, nullptr}, {0x0C, nullptr},
      {0x01, "0x1"},   {0x02, "0x2"},   {0x2D, "0x21"},  {0x20, "0x20"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    // A new capture per row keeps each row's debug text apart.
    qtest::DebugCapture capture;
    CFileReader reader;
    ASSERT_TRUE(reader.BOpenFile(path.c_str(), row.flags));
    char buf[4] = {};
    // An overlapped handle would refuse this plain read.
    EXPECT_TRUE(reader.Read(buf, 3));
    EXPECT_STREQ(buf, "xyz");
    reader.Close();
    std::string text = capture.Text();
    if (row.stray) {
      EXPECT_NE(text.find(std::string("Assertion Failed: unsupported flags ") + row.stray +
                          " passed to CFileReader::BOpenFile"),
                std::string::npos)
          << text;
    } else {
      EXPECT_EQ(text, "");
    }
    // The file is still there after Close, so the stray bits were not used to open it.
    EXPECT_TRUE(IsFile(path)) << "delete-on-close was dropped";
  }
}

// ---------------------------------------------------------------------------
// CDirIterator

TEST_F(FileIo, DirIteratorListings) {
  MakeDir(At("empty"));
  MakeDir(At("full"));
  // Names that start with dots, "..x" included, must not be taken for . or .., and c_dir.zpk is a
  // plain file.
  for (const char* name : {".hidden", ".x", "..x", "a.zpk", "b.txt", "c_dir.zpk"}) PutFile(At("full/") + name, "");
  MakeDir(At("full/sub"));
  struct Row {
    const char* label;
    std::string dir;
    const char* pattern;
    std::vector<std::string> names;
  } rows[] = {
      {"only . and ..", At("empty"), "*", {}},
      {"every name but . and ..", At("full"), "*", {".hidden", ".x", "..x", "a.zpk", "b.txt", "c_dir.zpk", "sub"}},
      {"trailing separator", At("full") + "\\", "*.zpk", {"a.zpk", "c_dir.zpk"}},
      {"forward separators", m_root + "/full/", "*.txt", {"b.txt"}},
      {"pattern matching nothing", At("full"), "*.nothing", {}},
      {"exact name", At("full"), "b.txt", {"b.txt"}},
      {"null pattern is everything",
       At("full"),
       nullptr,
       {".hidden", ".x", "..x", "a.zpk", "b.txt", "c_dir.zpk", "sub"}},
      {"missing directory", At("absent"), "*", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Expectations are sorted to match ListAll's order.
    std::vector<std::string> expected = row.names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListAll(row.dir.c_str(), row.pattern), expected);
  }
}

TEST_F(FileIo, DirIteratorStaysDoneAndReportsDirectories) {
  MakeDir(At("d"));
  MakeDir(At("d/inner"));
  PutFile(At("d/file"), "");
  {
    // A null directory gives an iterator that is done from the start and reports an empty name.
    CDirIterator none(nullptr, "*");
    EXPECT_FALSE(none.NextEntry());
    EXPECT_FALSE(none.NextEntry());
    EXPECT_STREQ(none.CurrentName(), "");
  }
  {
    CDirIterator nothing(At("d").c_str(), "*.none");
    EXPECT_FALSE(nothing.NextEntry());
    EXPECT_FALSE(nothing.NextEntry()) << "done is final";
  }
  CDirIterator it(At("d").c_str(), "*");
  int seen = 0;
  while (it.NextEntry()) {
    ++seen;
    std::string name = it.CurrentName();
    // Only the subfolder reports as a directory, and two entries are seen in all.
    EXPECT_EQ(it.CurrentIsDirectory(), name == "inner") << name;
  }
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(it.NextEntry());
  // After the end, the iterator no longer reports a directory.
  EXPECT_FALSE(it.CurrentIsDirectory());
}

TEST(FileIoNames, EntryNamesThatAreNotValidUtf16EndTheListingWithAnAssertion) {
  // A plain test, because ConvertFindDataName works on memory only and needs no folder.
  struct Row {
    const char* label;
    std::wstring name;
    const char* expected;  // null: conversion fails
  } rows[] = {
      {"ASCII", L"plain.txt", "plain.txt"},
      {"BMP letters", L"caf\u00e9\u6587", "caf\xC3\xA9\xE6\x96\x87"},
      {"surrogate pair", std::wstring(L"x") + wchar_t(0xD83D) + wchar_t(0xDE00), "x\xF0\x9F\x98\x80"},
      {"lone high surrogate", std::wstring(L"a") + wchar_t(0xD800) + L"z", nullptr},
      {"lone low surrogate", std::wstring(1, wchar_t(0xDC00)), nullptr},
      {"noncharacter U+FFFE", std::wstring(L"b") + wchar_t(0xFFFE), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    char out[1040];
    // The output is filled first, so a failed conversion can be seen to leave an empty string
    // rather than leftovers.
    qtest::Fill(out, sizeof out);
    qtest::DebugCapture capture;
    bool ok = ConvertFindDataName(row.name.c_str(), out, sizeof out);
    EXPECT_EQ(ok, row.expected != nullptr);
    // On failure the output is empty and the assertion text appears; on success neither happens.
    EXPECT_STREQ(out, row.expected ? row.expected : "");
    bool asserted =
        capture.Text().find("Assertion Failed: V_UTF16ToUTF8 failed on m_pFindData->cFileName in CDirIterator") !=
        std::string::npos;
    EXPECT_EQ(asserted, row.expected == nullptr) << capture.Text();
  }
}

// ---------------------------------------------------------------------------
// CFileWriter

TEST_F(FileIo, WriterCreatesParentsAndNamesTheFile) {
  const std::string path = m_root + "/w1/w2/w3/out.bin";
  CFileWriter writer;
  EXPECT_FALSE(writer.IsOpen());
  ASSERT_TRUE(writer.Open(path.c_str(), false));
  EXPECT_TRUE(IsDir(At("w1/w2/w3")));
  EXPECT_STREQ(writer.FileName(), "out.bin");
  EXPECT_EQ(writer.BytesWritten(), 0u);
  EXPECT_TRUE(writer.Write("12345", 5));
  EXPECT_TRUE(writer.Write("", 0));
  // A zero-length write succeeds even with null data and adds nothing to the count.
  EXPECT_TRUE(writer.Write(nullptr, 0));
  EXPECT_TRUE(writer.Write("678", 3));
  EXPECT_EQ(writer.BytesWritten(), 8u);
  // Flush makes the bytes visible to GetFile while the writer is still open.
  writer.Flush();
  EXPECT_EQ(GetFile(path), "12345678");
  writer.Close();
  EXPECT_FALSE(writer.IsOpen());
  // After Close, writes fail and the file keeps its content.
  EXPECT_FALSE(writer.Write("x", 1)) << "closed";
  EXPECT_EQ(GetFile(path), "12345678");
}

TEST_F(FileIo, WriterAppendAndCreateAlways) {
  const std::string hundred = Digits(100);
  struct Row {
    const char* label;
    bool exists;
    bool append;
    // startCount is the BytesWritten value right after Open; appending counts the 100 bytes
    // already in the file.
    uint64_t startCount;
    std::string after;  // content after writing "END"
  } rows[] = {
      {"append to 100 bytes", true, true, 100, hundred + "END"},
      {"append to a missing file", false, true, 0, "END"},
      {"create always truncates", true, false, 0, "END"},
      {"create a missing file", false, false, 0, "END"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string path = At("f" + std::to_string(n++) + ".bin");
    if (row.exists) PutFile(path, hundred);
    CFileWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str(), row.append));
    EXPECT_EQ(writer.BytesWritten(), row.startCount);
    EXPECT_TRUE(writer.Write("END", 3));
    EXPECT_EQ(writer.BytesWritten(), row.startCount + 3);
    writer.Close();
    EXPECT_EQ(GetFile(path), row.after);
  }
}

TEST_F(FileIo, WriterDestructionFlushesAndCloses) {
  const std::string path = At("d.bin");
  {
    CFileWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str(), false));
    ASSERT_TRUE(writer.Write("payload", 7));
  }
  FileHandle_t h;
  // An exclusive open succeeds only if the destructor closed the writer's handle.
  ASSERT_EQ(OpenFileHandle(path.c_str(), FIO_ACCESS_READ_WRITE, FIO_SHARE_NONE, FIO_OPEN_EXISTING, 0, &h), 0u)
      << "no handle left open";
  CloseFileHandle(&h);
  EXPECT_EQ(GetFile(path), "payload");
}

TEST_F(FileIo, WriterReopenClosesThePreviousFile) {
  CFileWriter writer;
  ASSERT_TRUE(writer.Open(At("first.bin").c_str(), false));
  ASSERT_TRUE(writer.Write("one", 3));
  ASSERT_TRUE(writer.Open(At("second.bin").c_str(), false));
  // Opening again resets the count and the name. The exclusive open below shows the first file was
  // closed with its bytes written.
  EXPECT_EQ(writer.BytesWritten(), 0u);
  EXPECT_STREQ(writer.FileName(), "second.bin");
  FileHandle_t h;
  ASSERT_EQ(OpenFileHandle(At("first.bin").c_str(), FIO_ACCESS_READ_WRITE, FIO_SHARE_NONE, FIO_OPEN_EXISTING, 0, &h),
            0u);
  CloseFileHandle(&h);
  EXPECT_EQ(GetFile(At("first.bin")), "one");
}

TEST_F(FileIo, WriterFailuresKeepExistingContent) {
  PutFile(At("blocker"), "i am a file");
  PutFile(At("locked.bin"), "precious");
  FileHandle_t lock;
  // An exclusive read handle on locked.bin makes both appending to it and recreating it fail.
  ASSERT_EQ(OpenFileHandle(At("locked.bin").c_str(), FIO_ACCESS_READ, FIO_SHARE_NONE, FIO_OPEN_EXISTING, 0, &lock), 0u);
  struct Row {
    const char* label;
    std::string path;
    bool append;
  } rows[] = {
      {"parent is a file", At("blocker/out.bin"), false},
      {"appending to a locked file", At("locked.bin"), true},
      {"recreating a locked file", At("locked.bin"), false},
      {"the path is a directory", m_root, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CFileWriter writer;
    EXPECT_FALSE(writer.Open(row.path.c_str(), row.append));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.Write("x", 1));
  }
  CloseFileHandle(&lock);
  EXPECT_EQ(GetFile(At("blocker")), "i am a file");
  EXPECT_EQ(GetFile(At("locked.bin")), "precious");

  CFileWriter writer;
  // A null path is refused as well.
  EXPECT_FALSE(writer.Open(nullptr, false));
}

TEST_F(FileIo, WriterNameFieldKeepsAtMost63BytesOnACharacterBoundary) {
  // The name is cut to at most 63 bytes without splitting a character. 62 ASCII bytes plus a
  // 2-byte letter would need 64, so the letter and everything after it are dropped.
  struct Row {
    const char* label;
    std::string name;
    std::string expected;
  } rows[] = {
      {"63 ASCII", std::string(63, 'n'), std::string(63, 'n')},
      {"70 ASCII", std::string(70, 'n'), std::string(63, 'n')},
      // 62 ASCII then a 2-byte letter: the letter does not fit whole.
      {"split letter", std::string(62, 'n') + "\xC3\xA9" + "z", std::string(62, 'n')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CFileWriter writer;
    ASSERT_TRUE(writer.Open(At(row.name).c_str(), false));
    EXPECT_EQ(std::string(writer.FileName()), row.expected);
  }
}

}  // namespace
