// Archive files through the exports: mount order and configuration, path
// normalisation, handle encodings, text mode, element reads, seeks, getc,
// unmounting. Each scenario runs in a fresh process in its own folder.
#include "fsapi.h"

#include <cstring>

using fsapi::Q;
using zpkfixture::ArchiveBuilder;

namespace {

// Holds a CRLF pair and a byte above 0x7F, 18 bytes in all, so text-mode conversion and byte-exact
// reads both show.
const std::string kLevel = "level-one\r\nbytes\xC8\x01";
// Mixes "\r\n", "\r\r\n", lone '\r' and a trailing '\r', 29 bytes in all; in text mode only whole
// "\r\n" pairs become "\n".
const std::string kCrLfText = "one\r\ntwo\r\r\nthree\rfour\r\n\r\nend\r";

// Writes archive "base" (relative to the current folder) with the common
// files; data/level1.dat holds `levelText`.
void WriteCommonArchive(const std::string& base, const std::string& levelText) {
  ArchiveBuilder b;
  b.Add("data/level1.dat", levelText);
  b.Add("readme.txt", "root file");
  b.Add("text/crlf.txt", kCrLfText);
  b.Add("bin/22.bin", std::string("0123456789abcdefghijkl"));
  b.Add("bin/high.bin", std::string("\x01\xFF\x80", 3));
  // ASSERT_TRUE in a void helper returns only from this function; the calling test goes on.
  ASSERT_TRUE(b.Write(base));
}

std::string ReadWhole(const char* path, const char* mode) {
  TQorinError err;
  uint32_t h = Q().open(path, mode, &err);
  // Distinct from any file content, so a failed open shows up in the comparison.
  if (h == 0) return "<not opened>";
  std::string s = fsapi::ReadAll(h, 4096);
  Q().close(h, &err);
  return s;
}

// Both archives hold data/level1.dat, so reading "from B" shows that the later entry takes
// precedence.
TEST(Mount, LaterConfigurationEntryWinsAndTracesMounting) {
  QTEST_IN_FRESH_PROCESS();
  std::string dir = fsapi::EnterScratchDir("fsorder");
  WriteCommonArchive("a", "from A");
  WriteCommonArchive("B", "from B");
  fsapi::WriteMountConfig({"a", "B"}, "\t\"spewfileio\" \"1\"\n");
  qtest::DebugCapture capture;
  TQorinError err;
  ASSERT_EQ(Q().mountApp(&err), 1u);
  EXPECT_EQ(ReadWhole("data/level1.dat", "rb"), "from B");
  // The switch comes on with the configuration, after the export's own line.
  std::vector<std::string> expected = {"Mounting a_dir.zpk", "Mounting b_dir.zpk",
                                       "open file data/level1.dat, mode rb, size 6, handle 1073741824",
                                       "close file handle 1073741824"};
  EXPECT_EQ(capture.Lines(), expected);
  capture.Clear();
  // After a successful mount, a second call only traces its own name.
  EXPECT_EQ(Q().mountApp(&err), 1u);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"QorinMountAppFilesystem"})
      << "the working directory is recorded once and nothing is mounted again";
}

TEST(Mount, DuplicateAbsolutePathsMountOnceRelativeFormsAgain) {
#ifndef _WIN32
  // The whole test is skipped natively.
  GTEST_SKIP() << "absolute keys compare Windows paths, whose case does not count";
#endif
  QTEST_IN_FRESH_PROCESS();
  std::string dir = fsapi::EnterScratchDir("fsdup");
  WriteCommonArchive("same", kLevel);
  // An absolute key is lower-case with "\" separators.
  std::string abs = dir + "\\same";
  // The cast keeps tolower away from negative char values.
  for (char& c : abs) c = char(tolower(static_cast<unsigned char>(c)));
  // The same absolute path appears twice, plus its relative form, so exactly two mounts are
  // expected.
  fsapi::WriteMountConfig({abs, abs, "same"}, "\t\"spewfileio\" \"true\"\n");
  qtest::DebugCapture capture;
  TQorinError err;
  ASSERT_EQ(Q().mountApp(&err), 1u);
  int mounts = 0;
  // rfind at position 0 is a prefix test.
  for (const std::string& l : capture.Lines()) mounts += l.rfind("Mounting ", 0) == 0;
  EXPECT_EQ(mounts, 2) << capture.Text();
}

TEST(Mount, SpewFileIoDecidesTheTraceSwitch) {
  struct Row {
    const char* name;
    const char* args;
    const char* spew;  // null: key absent
    bool traced;
  };
  // Only a spewfileio value of "0" or "false" (any case) turns tracing off; any other value, such
  // as "7", turns it on. The command-line switch turns nothing on without the key.
  static const Row kRows[] = {
      {"switch without key", "-debugqorin2wrapper", nullptr, false},
      {"switch with key 0", "-debugqorin2wrapper", "0", false},
      {"no switch key 1", "", "1", true},
      {"no switch key TRUE", "", "TRUE", true},
      {"no switch key false", "", "false", false},
      {"no switch key 7", "", "7", true},
  };
  for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); ++i) {
    SCOPED_TRACE(kRows[i].name);
    // In the child process the loop ends at once, so only the parent starts rows.
    if (qtest::InChild()) break;
    qtest::ChildResult r = qtest::RunThisTestInChild(kRows[i].args, {"FS_ROW=" + std::to_string(i)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
  }
  if (!qtest::InChild()) return;
  // FS_ROW is the row index set by the parent.
  const Row& row = kRows[atoi(getenv("FS_ROW"))];
  fsapi::EnterScratchDir("fsspew");
  std::string extra = row.spew ? std::string("\t\"spewfileio\" \"") + row.spew + "\"\n" : "";
  fsapi::WriteMountConfig({}, extra);
  TQorinError err;
  ASSERT_EQ(Q().mountApp(&err), 1u);
  // Capture starts after mounting, so only the failed open's trace line is counted.
  qtest::DebugCapture capture;
  Q().open("nothing.bin", "rb", &err);
  EXPECT_EQ(capture.Lines().size(), row.traced ? 1u : 0u) << capture.Text();
}

TEST(Mount, UnparsableConfigurationFailsAndMountsNothing) {
  QTEST_IN_FRESH_PROCESS();
  fsapi::EnterScratchDir("fsbad");
  WriteCommonArchive("a", kLevel);
  // The configuration lacks its closing braces, so the whole file is rejected.
  fsapi::WriteText("qorin_zpks.vdf", "\"zpk\"\n{\n\t\"mount\"\n\t{\n\t\t\"0\" \"a\"\n");
  TQorinError err;
  EXPECT_EQ(Q().mountApp(&err), 0u);
  // A parse failure returns 0 but leaves the error class at 0.
  EXPECT_EQ(err.errorClass, 0);
  EXPECT_EQ(Q().open("readme.txt", "rb", &err), 0u);
}

TEST(Mount, SecondMountAppChangesNothingAndUnmountStalesHandles) {
  QTEST_IN_FRESH_PROCESS();
  fsapi::EnterScratchDir("fsremount");
  WriteCommonArchive("a", kLevel);
  WriteCommonArchive("b", "second");
  fsapi::WriteMountConfig({"a"});
  TQorinError err;
  ASSERT_EQ(Q().mountApp(&err), 1u);
  fsapi::WriteMountConfig({"a", "b"});
  // Returns 1 without reading the changed configuration again.
  EXPECT_EQ(Q().mountApp(&err), 1u);
  EXPECT_EQ(ReadWhole("data/level1.dat", "rb"), kLevel) << "b was not mounted";

  uint32_t h0 = Q().open("readme.txt", "rb", &err);
  uint32_t h1 = Q().open("data/level1.dat", "r", &err);
  // 0x40000000 marks an archive handle with index 0; text mode adds 0x20000000, and the second
  // open takes index 1.
  EXPECT_EQ(h0, 0x40000000u);
  EXPECT_EQ(h1, 0x60000001u);
  EXPECT_EQ(Q().unmountApp(&err), 1u);
  fsapi::ExpectNoFileBehind(h0);
  fsapi::ExpectNoFileBehind(h1);
  // Closing a stale handle still reports success.
  EXPECT_EQ(Q().close(h0, &err), 0);
  EXPECT_EQ(Q().open("readme.txt", "rb", &err), 0u) << "nothing mounted";

  EXPECT_EQ(Q().mountApp(&err), 1u) << "mounts afresh from the new configuration";
  EXPECT_EQ(Q().open("readme.txt", "rb", &err), 0x40000000u) << "indices start again";
  // b now wins because it is the later entry in the configuration read by the fresh mount.
  EXPECT_EQ(ReadWhole("data/level1.dat", "rb"), "second");
  // Takes any id, returns 1 and leaves the mounts in place.
  EXPECT_EQ(Q().unmount(123, &err), 1u);
  EXPECT_EQ(ReadWhole("data/level1.dat", "rb"), "second") << "QorinUnmountFilesystem does nothing";
}

// One process for the read scenarios below: they only read.
class ArchiveReads : public ::testing::Test {
 protected:
  // Runs once for the fixture, so every read test shares this folder, archive and mount.
  static void SetUpTestSuite() {
    s_dir = fsapi::EnterScratchDir("fsreads");
    WriteCommonArchive("content", kLevel);
    // The reads below cross from tree bytes into the directory file's data and
    // into a chunk file.
    ASSERT_NE(fsapi::ReadDisk("content_000.zpk"), "<missing>");
    // A disk file at the same relative path with different content shows whether an open fell
    // through to disk.
    fsapi::MakeDir("data");
    fsapi::WriteText("data\\level1.dat", "disk copy");
    fsapi::WriteMountConfig({"content"});
    TQorinError err;
    ASSERT_EQ(Q().mountApp(&err), 1u);
  }
  static std::string s_dir;
};
std::string ArchiveReads::s_dir;

TEST_F(ArchiveReads, NormalisedPathsFindTheArchiveFile) {
  struct Row {
    std::string path;
    bool inArchive;
  };
  // Normalisation covers '\\' and '/', ".", doubled separators, "..", letter case and the absolute
  // folder prefix. A leading separator and a shortened name must miss the archive.
  const Row kRows[] = {
      {"data/level1.dat", true},
      {".\\data\\level1.dat", true},
      {"./data/level1.dat", true},
      {"data//level1.dat", true},
      {"data\\x\\..\\level1.dat", true},
      {"DATA\\LEVEL1.DAT", true},
      {s_dir + "\\data\\level1.dat", true},
      {"x\\..\\data\\level1.dat", true},  // ".." back to the start of the path
      {"x/../readme.txt", true},
      {"a\\b\\..\\..\\readme.txt", true},
      {"\\readme.txt", false},  // the caller's own leading separator stays
      {"data/level1.da", false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.path);
    TQorinError err;
    uint32_t h = Q().open(row.path.c_str(), "rb", &err);
    if (!row.inArchive) {
      // Only the archive bit is checked: a disk handle or 0 both pass.
      EXPECT_EQ(h & 0x40000000u, 0u);
      if (h) Q().close(h, &err);
      continue;
    }
    ASSERT_EQ(h & 0x40000000u, 0x40000000u) << std::hex << h;
    std::string s = fsapi::ReadAll(h, 64);
    // Some rows name readme.txt, so either content is accepted.
    EXPECT_TRUE(s == kLevel || s == "root file") << s;
    EXPECT_EQ(Q().close(h, &err), 0);
  }
}

TEST_F(ArchiveReads, ModesChooseArchiveTextOrDisk) {
  struct Row {
    const char* mode;
    uint32_t flags;  // 0: a disk handle
  };
  // "rb", "r+" and "rtb" give binary archive handles; "r", "rt" and "RT" add the text bit; "ab"
  // and "wb" go to disk.
  static const Row kRows[] = {
      {"rb", 0x40000000u}, {"r", 0x60000000u},   {"RT", 0x60000000u}, {"rt", 0x60000000u},
      {"r+", 0x40000000u}, {"rtb", 0x40000000u}, {"ab", 0},           {"wb", 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.mode);
    TQorinError err;
    uint32_t size = 0;
    uint32_t h = Q().openEx("data/level1.dat", row.mode, &size, &err);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(h & 0xE0000000u, row.flags) << std::hex << h;
    if (row.flags) {
      // Each handle is closed before the next open, so index 0 is reused every time.
      EXPECT_EQ(h & 0x1FFFFFFFu, 0u) << "index 0 is free again each time";
      EXPECT_EQ(size, kLevel.size());
    }
    EXPECT_EQ(Q().close(h, &err), 0);
  }
  // DiskPath turns the backslash into '/' natively.
  EXPECT_EQ(fsapi::ReadDisk(s_dir + "\\data\\level1.dat"), "") << "\"wb\" truncated the disk file";
}

TEST_F(ArchiveReads, TextModeGivesTheSameTextForEveryReadSize) {
  // Only "\r\n" pairs collapse, so "\r\r\n" becomes "\r\n" and lone carriage returns stay.
  const std::string expected = "one\ntwo\r\nthree\rfour\n\nend\r";
  for (uint32_t chunk : {1u, 2u, 3u, 4u, 5u, 7u, 64u}) {
    SCOPED_TRACE(chunk);
    TQorinError err;
    uint32_t h = Q().open("text/crlf.txt", "rt", &err);
    ASSERT_EQ(h & 0x60000000u, 0x60000000u);
    EXPECT_EQ(fsapi::ReadAll(h, chunk), expected);
    // After delivering the shorter text, tell reports 29, the raw byte length.
    EXPECT_EQ(Q().tell(h, &err), int32_t(kCrLfText.size())) << "the position counts file bytes";
    Q().close(h, &err);
  }
  TQorinError err;
  uint32_t h = Q().open("text/crlf.txt", "r", &err);
  std::string viaGetc;
  // The loop stops on getc's 0, which marks the end of an archive file.
  for (int c; (c = Q().getc(h, &err)) != 0;) viaGetc += char(c);
  EXPECT_EQ(viaGetc, expected) << "getc follows the same text rules";
  Q().close(h, &err);
  h = Q().open("text/crlf.txt", "rb", &err);
  EXPECT_EQ(fsapi::ReadAll(h, 5), kCrLfText) << "binary mode keeps every byte";
  Q().close(h, &err);
}

TEST_F(ArchiveReads, ElementReadsSeeksAndGetc) {
  TQorinError err;
  uint32_t h = Q().open("bin/22.bin", "rb", &err);
  ASSERT_NE(h, 0u);
  char buf[48];
  qtest::Fill(buf, sizeof(buf));
  // qtest::Fill leaves 0xCC in buf, so bytes the export did not write stay visible.
  EXPECT_EQ(Q().read(buf, 0, 3, h, &err), 0u);
  EXPECT_EQ(err.errorClass, 0) << "element size 0 before the end";
  // 22 bytes hold 5 whole 4-byte elements, so 5 is returned with class 11. Yet all 22 bytes are
  // copied, and buf[22] keeps its fill.
  EXPECT_EQ(Q().read(buf, 4, 10, h, &err), 5u);
  EXPECT_EQ(err.errorClass, 11);
  EXPECT_EQ(std::string(buf, 22), "0123456789abcdefghijkl");
  EXPECT_EQ(static_cast<unsigned char>(buf[22]), 0xCC);

  struct SeekRow {
    int32_t offset;
    int32_t origin;
    int32_t position;
  };
  // Positions clamp to the range 0 to 22. Traced in order: -5 from the start gives 0, 10 from the
  // end gives 22, -3 from the end gives 19, 7 from the start gives 7, +2 from the current position
  // gives 9, and -100 from there gives 0. Then 30 from the start gives 22, and an unknown origin 9
  // leaves 22. Every seek returns 0.
  static const SeekRow kSeeks[] = {
      {-5, 0, 0}, {10, 2, 22}, {-3, 2, 19}, {7, 0, 7}, {2, 1, 9}, {-100, 1, 0}, {30, 0, 22}, {0, 9, 22},
  };
  for (const SeekRow& row : kSeeks) {
    SCOPED_TRACE(testing::Message() << row.offset << " from " << row.origin);
    EXPECT_EQ(Q().seek(h, row.offset, row.origin, &err), 0);
    EXPECT_EQ(Q().tell(h, &err), row.position);
  }
  EXPECT_EQ(Q().read(buf, 0, 3, h, &err), 0u);
  // At end of file, an element size of 0 reports class 11, unlike the same call before the end.
  EXPECT_EQ(err.errorClass, 11) << "element size 0 at the end of the file";
  EXPECT_EQ(Q().read(buf, 1, 0, h, &err), 0u);
  EXPECT_EQ(err.errorClass, 0) << "no elements asked, none missing";
  EXPECT_EQ(Q().getc(h, &err), 0) << "end of an archive file reads 0";
  EXPECT_EQ(Q().size(h, &err), 22);
  EXPECT_EQ(Q().close(h, &err), 0);
  // A second close of the same archive handle also returns 0.
  EXPECT_EQ(Q().close(h, &err), 0) << "closing an archive handle twice";

  h = Q().open("bin/high.bin", "rb", &err);
  // Bytes come back signed: 0x01 gives 1, 0xFF gives -1, 0x80 gives -128, and the end gives 0.
  EXPECT_EQ(Q().getc(h, &err), 1);
  EXPECT_EQ(Q().getc(h, &err), -1) << "0xFF comes back as a signed byte";
  EXPECT_EQ(Q().getc(h, &err), -128);
  EXPECT_EQ(Q().getc(h, &err), 0);
  Q().close(h, &err);
}

TEST_F(ArchiveReads, ReadsCrossThePreloadBoundary) {
  TQorinError err;
  uint32_t h = Q().open("data/level1.dat", "rb", &err);
  char buf[6];
  // A 6-byte read followed by 3-byte reads must join into the whole 18 bytes across the boundaries
  // checked in the suite setup.
  EXPECT_EQ(Q().read(buf, 1, 6, h, &err), 6u);
  EXPECT_EQ(std::string(buf, 6), kLevel.substr(0, 6));
  EXPECT_EQ(fsapi::ReadAll(h, 3), kLevel.substr(6));
  Q().close(h, &err);
}

}  // namespace
