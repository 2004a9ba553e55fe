// Stat, directory search, availability and local copies over the disk and
// two mounted archives ("a" mounted first, then "b", so "b" is searched first).
#include "fsapi.h"

#include <cstring>

using fsapi::Q;
using zpkfixture::ArchiveBuilder;

namespace {

// Fourteen bytes long, which is the size the stat table expects for data/level1.dat.
const std::string kLevel1 = "level one data";
// The explicit length of 13 keeps the CR LF, the NUL and the 0xFF byte, and the 300 'z' bytes
// follow, for 313 bytes in all. Comparing the local copy with these bytes shows whether any byte
// was translated or the data was cut at the NUL.
const std::string kCopyBytes = std::string("copy\r\n\0bytes\xFF", 13) + std::string(300, 'z');

// SetUpTestSuite runs once for every test here, so all tests share the same two mounts and disk
// tree. The files that LocalCopies writes to disk stay there for any test that runs after it.
class Search : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The scratch directory's path is kept so that LocalCopies can read its copies back as plain
    // disk files.
    s_dir = fsapi::EnterScratchDir("fsfind");
    ArchiveBuilder a;
    a.Add("sound/boom.wav", "boom");
    a.Add("sound/music/theme.mp3", "theme");
    a.Add("data/level1.dat", kLevel1);
    a.Add("readme.txt", "readme");
    // shared/dup.txt is in archive a, in archive b and on disk below, each with 8 bytes of
    // different text, so the search can show how duplicates are listed.
    a.Add("shared/dup.txt", "dup in a");
    a.Add("deep/new/dir/copy.bin", kCopyBytes);
    ASSERT_TRUE(a.Write("a"));
    ArchiveBuilder b;
    b.Add("shared/dup.txt", "dup in b");
    b.Add("data/level2.dat", "level two");
    ASSERT_TRUE(b.Write("b"));
    fsapi::MakeDir("data");
    fsapi::WriteText("data\\disk.dat", "on disk!");
    fsapi::MakeDir("shared");
    fsapi::WriteText("shared\\dup.txt", "disk dup");
    // A disk directory whose name has a dot, used by the stat row showing that only the disk is
    // asked for such names.
    fsapi::MakeDir("sound.d");
    // The spewfileio setting turns on the trace lines that TraceLines and LocalCopies capture.
    fsapi::WriteMountConfig({"a", "b"}, "\t\"spewfileio\" \"1\"\n");
    TQorinError err;
    ASSERT_EQ(Q().mountApp(&err), 1u);
  }
  static std::string s_dir;
};
std::string Search::s_dir;

// A search entry as plain values, so that whole result lists compare with one EXPECT_EQ.
struct Found {
  std::string name;
  uint32_t isDirectory, size, fromDisk;
  bool operator==(const Found& o) const {
    return name == o.name && isDirectory == o.isDirectory && size == o.size && fromDisk == o.fromDisk;
  }
};
// Lets gtest print Found values when a list comparison fails.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.name << " dir=" << f.isDirectory << " size=" << f.size << " disk=" << f.fromDisk << "}";
}

// Every entry of a search, without the disk's "." and "..".
std::vector<Found> FindAll(const char* pattern, uint32_t filter) {
  std::vector<Found> out;
  TQorinFileInfo info;
  TQorinError err;
  // A handle of 0 means nothing matched; otherwise info already holds the first entry.
  uint32_t h = Q().findFirst(pattern, filter, &info, &err);
  if (h == 0) return out;
  do {
    std::string name = info.name;
    if (name != "." && name != "..") out.push_back({name, info.isDirectory, info.size, info.fromDisk});
    // Archive entries carry the fixed QORIN_ARCHIVE_FILE_TIME rather than real file times.
    if (!info.fromDisk) {
      EXPECT_EQ(info.lastAccessTime, QORIN_ARCHIVE_FILE_TIME);
      EXPECT_EQ(info.creationTime, QORIN_ARCHIVE_FILE_TIME);
    }
  } while (Q().findNext(h, &info, &err) == 0);
  EXPECT_STREQ(info.name, "") << "the end leaves the name empty";
  // Closing the open handle returns 0, and closing it is what frees the search.
  EXPECT_EQ(Q().findClose(h, &err), 0);
  return out;
}

TEST_F(Search, StatCombinesArchivesAndDisk) {
  struct Row {
    const char* path;
    int result;
    const char* name;
    uint32_t isDirectory, size, fromDisk;
  };
  // Backslashes, upper case and "x\.." are all resolved, and the returned name keeps the casing it
  // was asked with. A failed stat returns -1 with an empty name.
  static const Row kRows[] = {
      {"data/level1.dat", 0, "level1.dat", 0, 14, 0},
      {"DATA\\x\\..\\LEVEL1.DAT", 0, "LEVEL1.DAT", 0, 14, 0},
      {"data/level2.dat", 0, "level2.dat", 0, 9, 0},
      {"sound", 0, "sound", 1, 0, 0},
      {"sound/music", 0, "music", 1, 0, 0},
      {"sound.d", 0, "sound.d", 1, 0, 1},  // a dot: only the disk is asked
      {"data/disk.dat", 0, "disk.dat", 0, 8, 1},
      {"nothing.d", -1, "", 0, 0, 0},
      {"sound/boom.xyz", -1, "", 0, 0, 0},
      // The disk's root, not the archives' (no archive directory begins with
      // a separator).
      {"\\", 0, "", 1, 0, 1},
      {"/", 0, "", 1, 0, 1},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.path);
    TQorinFileInfo info;
    // The buffer is filled first so that the checks below show which bytes stat itself wrote.
    qtest::Fill(&info, sizeof(info));
    TQorinError err;
    EXPECT_EQ(Q().stat(row.path, &info, &err), row.result);
    // Class 9 goes with a path that does not exist; a successful stat leaves the class at 0.
    EXPECT_EQ(err.errorClass, row.result == 0 ? 0 : 9);
    EXPECT_STREQ(info.name, row.name);
    EXPECT_EQ(info.isDirectory, row.isDirectory);
    EXPECT_EQ(info.size, row.size);
    EXPECT_EQ(info.fromDisk, row.fromDisk);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&info);
    // For "level1.dat" this checks bytes 22 to 267: the name's terminator and everything after it
    // in that range must be zero, so no filler survives.
    for (size_t i = 12 + strlen(row.name); i < 268; ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;
    // Archive entries get the fixed time in all three fields, disk entries get a real, later
    // modification time, and failures leave every time at zero.
    if (row.result == 0 && !row.fromDisk) {
      EXPECT_EQ(info.lastAccessTime, QORIN_ARCHIVE_FILE_TIME);
      EXPECT_EQ(info.lastModificationTime, QORIN_ARCHIVE_FILE_TIME);
      EXPECT_EQ(info.creationTime, QORIN_ARCHIVE_FILE_TIME);
    } else if (row.result == 0) {
      EXPECT_GT(info.lastModificationTime, QORIN_ARCHIVE_FILE_TIME);
    } else {
      EXPECT_EQ(info.lastAccessTime | info.lastModificationTime | info.creationTime, 0u);
    }
  }
}

TEST_F(Search, AvailabilityFollowsStat) {
  TQorinError err;
  // Availability has the same outcomes as stat: an archive directory and a disk file are
  // available, and a missing path gives 0 with class 9.
  EXPECT_EQ(Q().available("sound", &err), 1u);
  EXPECT_EQ(Q().available("data/disk.dat", &err), 1u);
  EXPECT_EQ(Q().available("missing.bin", &err), 0u);
  EXPECT_EQ(err.errorClass, 9);
}

TEST_F(Search, FindReturnsDiskThenArchiveDirectoriesThenFiles) {
  struct Row {
    const char* pattern;
    uint32_t filter;
    std::vector<Found> expected;
  };
  // Disk entries come first, then archive directories, then archive files, and b's before a's,
  // since b was mounted last. Archive files report size 1 here, whatever their length. Filter 0
  // asks only the disk.
  const Row kRows[] = {
      {"data/*", 1, {{"disk.dat", 0, 8, 1}, {"level2.dat", 0, 1, 0}, {"level1.dat", 0, 1, 0}}},
      {"data/*", 0, {{"disk.dat", 0, 8, 1}}},
      {"sound/*", 1, {{"music", 1, 0, 0}, {"boom.wav", 0, 1, 0}}},
      {"sound/b*.w*", 1, {{"boom.wav", 0, 1, 0}}},
      // Listed once from the archives although both have it, and again from disk.
      {"shared/*", 1, {{"dup.txt", 0, 8, 1}, {"dup.txt", 0, 1, 0}}},
      // No directory part: root files only, no sub-directories.
      {"*.txt", 1, {{"readme.txt", 0, 1, 0}}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(testing::Message() << row.pattern << " filter " << row.filter);
    EXPECT_EQ(FindAll(row.pattern, row.filter), row.expected);
  }
}

TEST_F(Search, NoMatchAndClosedHandles) {
  TQorinFileInfo info;
  TQorinError err;
  // sound has no disk directory, so with filter 0 nothing matches and the error is class 1, not 9.
  EXPECT_EQ(Q().findFirst("sound/*", 0, &info, &err), 0u) << "filter 0 ignores the archives";
  EXPECT_EQ(err.errorClass, 1);
  EXPECT_STREQ(err.description, "QorinFindFirst failed");
  EXPECT_EQ(Q().findFirst(nullptr, 1, &info, &err), 0u);

  uint32_t h1 = Q().findFirst("sound/*", 1, &info, &err);
  ASSERT_NE(h1, 0u);
  EXPECT_EQ(Q().findClose(h1, &err), 0);
  // A handle already closed gives -1.
  EXPECT_EQ(Q().findClose(h1, &err), -1);
  qtest::Fill(&info, sizeof(info));
  // findNext on a closed handle fails without setting an error class, but still clears the name.
  EXPECT_EQ(Q().findNext(h1, &info, &err), -1);
  EXPECT_EQ(err.errorClass, 0);
  EXPECT_STREQ(info.name, "");
  uint32_t h2 = Q().findFirst("sound/*", 1, &info, &err);
  // New handles are higher numbers than closed ones, so a stale handle can never reach a new
  // search.
  EXPECT_GT(h2, h1) << "search handles are not reused";
  EXPECT_EQ(Q().findClose(h2, &err), 0);
  EXPECT_EQ(Q().findNext(0, &info, &err), -1);
}

TEST_F(Search, TraceLines) {
  qtest::DebugCapture capture;
  TQorinFileInfo info;
  TQorinError err;
  // findFirst already returned music, so the first findNext gives boom.wav and the second ends the
  // search. The -1 it returns is traced as an unsigned value.
  uint32_t h = Q().findFirst("sound/*", 7, &info, &err);
  Q().findNext(h, &info, &err);
  Q().findNext(h, &info, &err);
  Q().findClose(h, &err);
  Q().stat("sound", &info, &err);
  // available is traced as its own line after the stat line it makes.
  Q().available("nope.x", &err);
  std::string hs = std::to_string(h);
  std::vector<std::string> expected = {
      "find first sound/*, eFiler 7, ret " + hs,
      "find next boom.wav, ret 0",
      "find next , ret 4294967295",
      "find close " + hs + ", ret 0",
      "stat sound, ret 0",
      "stat nope.x, ret -1",
      "immediately available nope.x, ret 0",
  };
  EXPECT_EQ(capture.Lines(), expected);
}

TEST_F(Search, LocalCopies) {
  TQorinError err;
  qtest::DebugCapture capture;
  // The archive file is written to disk at the same relative path, with its three missing folders
  // made first.
  EXPECT_EQ(Q().localCopy("deep/new/dir/copy.bin", &err), 1u);
  EXPECT_EQ(fsapi::ReadDisk(s_dir + "\\deep\\new\\dir\\copy.bin"), kCopyBytes);
  EXPECT_EQ(Q().localCopy("shared/dup.txt", &err), 1u);
  // The call still returns 1, but the disk file already there keeps its own text.
  EXPECT_EQ(fsapi::ReadDisk(s_dir + "\\shared\\dup.txt"), "disk dup") << "an existing file is left alone";
  EXPECT_EQ(Q().localCopy("missing/file.bin", &err), 0u);
  // A missing file returns 0 but, unlike stat, sets no error class.
  EXPECT_EQ(err.errorClass, 0);
  EXPECT_EQ(Q().localCopy("sound", &err), 0u) << "a directory is no file";
  std::vector<std::string> lines = capture.Lines();
  // Each of the four calls gives one trace line; the two checked are the success and the missing
  // file.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "local copy deep/new/dir/copy.bin, ret 1");
  EXPECT_EQ(lines[2], "local copy missing/file.bin, ret 0");
  // A copied file is a disk file from now on.
  TQorinFileInfo info;
  // The file is already on disk, so this call also returns 1.
  EXPECT_EQ(Q().localCopy("deep/new/dir/copy.bin", &err), 1u);
  // Other archive files are not affected by the copy and are still served by the archive.
  EXPECT_EQ(Q().stat("data/level1.dat", &info, &err), 0);
  EXPECT_EQ(info.fromDisk, 0u);
}

}  // namespace
