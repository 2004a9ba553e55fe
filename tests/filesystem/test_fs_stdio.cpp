// The stdio-like exports on disk files: handle numbering and reuse, reads,
// writes, seeks, the disk-only operations and their assertion text.
#include "fsapi.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "filesystem/handletable.h"
#ifndef _WIN32
#include "filesystem/filesystem.h"
#include "utilcore/strtools.h"
#endif

using fsapi::Q;

namespace {

// Indices 0 to 4 are handed out in order. Freeing 1 and then 3 makes the next two inserts get 3
// and then 1, so the most recently freed index comes back first. With no freed index left, the
// next insert gets the new index 5.
TEST(HandleTable, ReusesTheMostRecentlyFreedIndexFirst) {
  int values[10] = {};
  CHandleTable<int> t;
  auto insert = [&t](int* value) {
    // The all-ones start value shows whether a successful Insert actually wrote the index.
    uint32_t index = 0xFFFFFFFFu;
    EXPECT_TRUE(t.Insert(value, &index));
    return index;
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(insert(&values[i]), uint32_t(i));
  int* out = nullptr;
  EXPECT_TRUE(t.Remove(1, &out));
  EXPECT_EQ(out, &values[1]);
  EXPECT_TRUE(t.Remove(3, &out));
  EXPECT_FALSE(t.Remove(3, &out)) << "double remove";
  EXPECT_EQ(t.Find(3), nullptr);
  EXPECT_EQ(t.Find(99), nullptr);
  // The all-ones index is far past any segment, so Find must return null for it.
  EXPECT_EQ(t.Find(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(insert(&values[7]), 3u);
  EXPECT_EQ(t.Find(3), &values[7]);
  EXPECT_EQ(insert(&values[8]), 1u);
  EXPECT_EQ(insert(&values[9]), 5u);
  int cleared = 0;
  t.Clear([&](int*) { ++cleared; });
  // Worked count: 5 inserted, 2 removed, then 3 more inserted, which leaves 6 live entries. Clear
  // runs the callback once for each of them.
  EXPECT_EQ(cleared, 6);
  EXPECT_EQ(t.Find(5), nullptr);
  EXPECT_EQ(insert(&values[1]), 0u) << "a cleared table starts again at 0";
}

// Past the first segments: indices stay where they were put while the
// table grows, and the table refuses entries past its limit.
TEST(HandleTable, GrowsBySegmentsUpToItsLimit) {
  static int value;
  CHandleTable<int> t;
  // Three full segments plus 7 entries into a fourth, so the inserts cross three segment
  // boundaries. The pointers alternate between two values, so an entry stored one index off would
  // be caught.
  const uint32_t count = 3 * CHandleTable<int>::SEGMENT_SIZE + 7;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index = 0;
    ASSERT_TRUE(t.Insert(&value + (i % 2), &index));
    ASSERT_EQ(index, i);
  }
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(t.Find(i), &value + (i % 2)) << i;
  EXPECT_EQ(t.Find(count), nullptr);
  EXPECT_EQ(t.InUse(), count);
  t.Clear([](int*) {});
  // After Clear the table fills to exactly MAX_ENTRIES. One more Insert is refused, and InUse
  // stays at the limit.
  for (uint32_t i = 0; i < CHandleTable<int>::MAX_ENTRIES; ++i) {
    uint32_t index = 0;
    ASSERT_TRUE(t.Insert(&value, &index));
  }
  uint32_t index = 0;
  EXPECT_FALSE(t.Insert(&value, &index));
  EXPECT_EQ(t.InUse(), CHandleTable<int>::MAX_ENTRIES);
}

#ifndef _WIN32
// Lookups normalise every path; most take a one-pass copy. Every path of up
// to six characters from the characters that matter must come out as the
// general steps make it (doubled separators collapsed after the first
// character, "." and ".." components resolved, "\\" separators, our own
// leading separator dropped).
TEST(NormalisePath, TheOnePassCopyAgreesWithTheGeneralSteps) {
  // The reference result built from the separate string steps. A leading "./" is stripped first.
  // callerRooted notes whether the input already began with a separator, so that only a leading
  // backslash produced by the steps themselves is dropped.
  auto general = [](std::string path) {
    if (path.size() >= 2 && path[0] == '.' && (path[1] == '\\' || path[1] == '/')) path.erase(0, 2);
    char work[FS_PATH_SIZE];
    V_CopyString(work, path.c_str(), sizeof(work));
    V_CollapseSlashPairs(work);
    const bool callerRooted = V_IsPathSeparator(work[0]);
    V_RemoveDotSlashes(work, '\\');
    return std::string(!callerRooted && work[0] == '\\' ? work + 1 : work);
  };
  const char alphabet[] = {'a', '.', '/', '\\'};
  long checked = 0;
  std::string path;
  for (int length = 0; length <= 6; ++length) {
    // Each code is the path written in base 4, two bits per character, so a length of n yields 4^n
    // distinct paths.
    for (long code = 0; code < (1L << (2 * length)); ++code) {
      path.clear();
      for (int i = 0; i < length; ++i) path += alphabet[(code >> (2 * i)) & 3];
      char out[FS_PATH_SIZE];
      NormalisePath(path.c_str(), out, sizeof(out));
      ASSERT_EQ(std::string(out), general(path)) << "path \"" << path << "\"";
      ++checked;
    }
  }
  // 1 + 4 + 16 + 64 + 256 + 1024 + 4096 = 5461 paths for lengths 0 to 6.
  EXPECT_EQ(checked, 5461);
  // Longer than the buffers: cut at the same place either way.
  std::string longPath;
  while (longPath.size() < FS_PATH_SIZE + 10) longPath += "dir/";
  // The repeated "dir/" path runs past FS_PATH_SIZE, so both normalisations must truncate it to
  // the same text.
  char out[FS_PATH_SIZE];
  NormalisePath(longPath.c_str(), out, sizeof(out));
  EXPECT_EQ(std::string(out), general(longPath));
  char small[8];
  // An 8-byte buffer holds 7 characters and a terminator. The output is "abc\\def", with the
  // separator turned into a backslash and the remainder cut off.
  NormalisePath("abc/def/ghi", small, sizeof(small));
  EXPECT_STREQ(small, "abc\\def");
}
#endif

TEST(DiskFiles, DiskHandlesAreNumberedFromOneAndReuseFreedIndices) {
  // The expected numbers 1, 2 and 3 hold only if no earlier open in this process has used the
  // table.
  QTEST_IN_FRESH_PROCESS();
  std::string dir = fsapi::EnterScratchDir("fsdisk");
  TQorinError err;
  // No file-system start has run: index 0 is reserved all the same.
  uint32_t h1 = Q().open("a.txt", "wb", &err);
  uint32_t h2 = Q().open("b.txt", "wb", &err);
  uint32_t h3 = Q().open("c.txt", "wb", &err);
  EXPECT_EQ(h1, 1u);
  EXPECT_EQ(h2, 2u);
  EXPECT_EQ(h3, 3u);
  EXPECT_EQ(Q().close(h2, &err), 0);
  // Index 2, freed just before, is reused. From here on h2 names d.txt, so the next close of h2
  // closes d.txt.
  EXPECT_EQ(Q().open("d.txt", "wb", &err), 2u);
  EXPECT_EQ(Q().close(h2, &err), 0);
  EXPECT_EQ(Q().close(h2, &err), -1) << "double close of a disk handle";
  // Index 0 is reserved and 12345 was never allocated, so both closes fail.
  EXPECT_EQ(Q().close(0, &err), -1);
  EXPECT_EQ(Q().close(12345, &err), -1);
  // The start-up still succeeds after disk opens.
  EXPECT_EQ(Q().mountApp(&err), 1u);
  EXPECT_EQ(Q().close(h1, &err), 0);
  EXPECT_EQ(Q().close(h3, &err), 0);
}

// Opens that cannot succeed, also with untrusted paths and modes.
TEST(DiskFiles, OpenFailureSetsClassNine) {
  const std::string kLong(5000, 'x');
  struct Row {
    const char* name;
    const char* path;
    const char* mode;
  };
  const Row kRows[] = {
      {"missing", "no\\such\\file.bin", "rb"},
      {"null path", nullptr, "rb"},
      {"null mode", "a.bin", nullptr},
      {"empty mode", "a.bin", ""},
      // Paths are read in the ANSI code page: these bytes are a name there,
      // of a file that does not exist.
      {"missing, named in the code page", "bad\xFF\xFE.bin", "rb"},
      {"longer than any buffer", kLong.c_str(), "rb"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TQorinError err;
    // The size starts at a non-zero value so the test can see that a failed openEx writes 0 into
    // it.
    uint32_t size = 0xCCCCCCCC;
    EXPECT_EQ(Q().openEx(row.path, row.mode, &size, &err), 0u);
    EXPECT_EQ(err.errorClass, 9);
    EXPECT_EQ(size, 0u);
    TQorinFileInfo info;
    // The same bad path must also fail in stat, available and localCopy, with -1, 0 and 0.
    EXPECT_EQ(Q().stat(row.path, &info, &err), -1);
    EXPECT_EQ(Q().available(row.path, &err), 0u);
    EXPECT_EQ(Q().localCopy(row.path, &err), 0u);
  }
}

TEST(DiskFiles, ReadWriteSeekTellSizeAndGetc) {
  std::string dir = qtest::MakeTempDir("fsrw");
  std::string path = dir + "\\rw.bin";
  TQorinError err;
  uint32_t h = Q().open(path.c_str(), "wb", &err);
  ASSERT_NE(h, 0u);
  const char data[] = "0123456789\xF0";
  // The string holds 11 bytes before its terminator. Writing 11 one-byte elements leaves the
  // terminator out of the file.
  EXPECT_EQ(Q().write(data, 1, 11, h, &err), 11u);
  EXPECT_EQ(Q().putc('Z', h, &err), 'Z');
  // "<42:x>" is 6 characters, and print returns that count.
  EXPECT_EQ(Q().print(h, &err, "<%d:%s>", 42, "x"), 6);
  EXPECT_EQ(Q().flush(h, &err), 0);
  EXPECT_EQ(Q().close(h, &err), 0);
  // In total 11 + 1 + 6 = 18 bytes.
  EXPECT_EQ(fsapi::ReadDisk(path), std::string("0123456789\xF0Z<42:x>"));

  uint32_t size = 0;
  h = Q().openEx(path.c_str(), "rb", &size, &err);
  ASSERT_NE(h, 0u);
  // Bit 0x40000000 is the archive-handle flag named in the assertion text below. A disk open
  // leaves it clear.
  EXPECT_EQ(h & 0x40000000u, 0u);
  EXPECT_EQ(size, 18u);
  EXPECT_EQ(Q().size(h, &err), 18);
  // Seek origins 0, 1 and 2 count from the start, the current position and the end. Byte 10 is
  // 0xF0, and reading it moves the position to 11.
  EXPECT_EQ(Q().seek(h, 10, 0, &err), 0);
  EXPECT_EQ(Q().getc(h, &err), 0xF0) << "disk getc is unsigned";
  EXPECT_EQ(Q().tell(h, &err), 11);
  // From the end: 18 - 2 = 16. Then +1 from the current position gives 17, the last byte '>'.
  // After it, getc reports the end.
  EXPECT_EQ(Q().seek(h, -2, 2, &err), 0);
  EXPECT_EQ(Q().tell(h, &err), 16);
  EXPECT_EQ(Q().seek(h, 1, 1, &err), 0);
  EXPECT_EQ(Q().getc(h, &err), '>');
  EXPECT_EQ(Q().getc(h, &err), -1) << "end of a disk file";
  EXPECT_EQ(Q().seek(h, -1, 0, &err), -1);

  // Element reads: 4-byte elements from 18 bytes give 4 and class 11.
  EXPECT_EQ(Q().seek(h, 0, 0, &err), 0);
  char buf[64];
  // 18 bytes hold four whole 4-byte elements, or 16 bytes. A short count like this sets class 11.
  EXPECT_EQ(Q().read(buf, 4, 10, h, &err), 4u);
  EXPECT_EQ(err.errorClass, 11);
  EXPECT_EQ(Q().seek(h, 0, 0, &err), 0);
  // Two 3-byte elements take 6 bytes, which are all present, so the class goes back to 0.
  EXPECT_EQ(Q().read(buf, 3, 2, h, &err), 2u);
  EXPECT_EQ(err.errorClass, 0);
  EXPECT_EQ(Q().close(h, &err), 0);
}

// Operations on handles that name no stream give their failure results.
TEST(DiskFiles, HandlesThatNameNothingFail) {
  // 0 and 77 are disk indices that were never opened. The last two have the 0x40000000 bit set,
  // the last one with a further high bit as well.
  const uint32_t kHandles[] = {0, 77, 0x40000000u + 5, 0x60000000u + 9};
  for (uint32_t h : kHandles) {
    fsapi::ExpectNoFileBehind(h);
    TQorinError err;
    // Close returns 0 for any handle with the archive bit set and -1 for an unknown disk handle.
    EXPECT_EQ(Q().close(h, &err), (h & 0x40000000u) ? 0 : -1);
  }
}

TEST(DiskFiles, DiskOnlyOperationsRefuseArchiveHandles) {
  struct Row {
    const char* name;
    int (*call)(uint32_t h);
    int failure;
  };
  // Each row pairs a disk-only export with its failure result. Every row is called with an
  // archive-flagged handle and then with handle 0.
  static const Row kRows[] = {
      {"putc",
       [](uint32_t h) {
         TQorinError e;
         return Q().putc('x', h, &e);
       },
       -1},
      {"write",
       [](uint32_t h) {
         TQorinError e;
         return int(Q().write("ab", 1, 2, h, &e));
       },
       0},
      {"print",
       [](uint32_t h) {
         TQorinError e;
         return Q().print(h, &e, "%s", "abc");
       },
       0},
      {"setvbuf",
       [](uint32_t h) {
         TQorinError e;
         return Q().setvbuf(h, nullptr, 1, 0, &e);
       },
       -1},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    qtest::DebugCapture capture;
    EXPECT_EQ(row.call(0x40000003u), row.failure);
    std::string text = capture.Text();
    // The assertion names the failed check and the source that raised it. Both must appear in the
    // captured debug output.
    EXPECT_NE(text.find("Assertion Failed: !(hFile & ZPK_FILE_HANDLE_FLAG)"), std::string::npos) << text;
    EXPECT_NE(text.find("qorin2wrapper_stdio"), std::string::npos) << text;
    capture.Clear();
    // Handle 0 fails with the same result but raises no assertion.
    EXPECT_EQ(row.call(0), row.failure) << "handle 0";
    EXPECT_EQ(capture.Text(), "") << "no assertion for a disk handle";
  }
  qtest::DebugCapture capture;
  // Flush also asserts on an archive handle, but it returns 0 rather than a failure result.
  EXPECT_EQ(Q().flush(0x40000001u, nullptr), 0) << "flushes every stream instead";
  EXPECT_NE(capture.Text().find("!(hFile & ZPK_FILE_HANDLE_FLAG)"), std::string::npos);
}

TEST(DiskFiles, SetvBufModesAndTmpFile) {
  TQorinError err;
  uint32_t h = Q().openTmp(&err);
  ASSERT_NE(h, 0u);
  // A temporary file is a disk file, so the archive flag is clear.
  EXPECT_EQ(h & 0x40000000u, 0u);
  static char buffer[512];
  EXPECT_EQ(Q().setvbuf(h, buffer, 0, sizeof(buffer), &err), 0);
  EXPECT_EQ(Q().setvbuf(h, nullptr, 1, 0, &err), 0);
  // Modes 0 and 1 are accepted, and mode 2 is refused with -1.
  EXPECT_EQ(Q().setvbuf(h, nullptr, 2, 0, &err), -1);
  EXPECT_EQ(Q().write("hello", 1, 5, h, &err), 5u);
  // The write left the position at 5. Seeking back to the start is needed to read the bytes just
  // written.
  EXPECT_EQ(Q().seek(h, 0, 0, &err), 0);
  char got[6] = {};
  EXPECT_EQ(Q().read(got, 1, 5, h, &err), 5u);
  EXPECT_STREQ(got, "hello");
  // An empty format result writes nothing and returns a count of 0.
  EXPECT_EQ(Q().print(h, &err, "%s", ""), 0) << "an empty text writes nothing";
  EXPECT_EQ(Q().close(h, &err), 0);
}

#ifdef _WIN32
// Callers format with the C runtime's rules (they were built against it):
// QorinPrintFile must write exactly what the runtime's own fprintf writes.
// An MSVC caller passes "%Lf" an 8-byte long double, here a double.
class PrintFile : public ::testing::Test {
 protected:
  using FprintfFn = int(__cdecl*)(FILE*, const char*, ...);
  void SetUp() override {
    m_dir = qtest::MakeTempDir("fsprint");
    // fprintf is taken from msvcrt.dll itself, so the comparison uses that runtime's formatting
    // and not the test's own C runtime.
    m_fprintf =
        reinterpret_cast<FprintfFn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "fprintf")));
    ASSERT_NE(m_fprintf, nullptr);
  }
  // Writes the format through QorinPrintFile and through the runtime's
  // fprintf; compares results and bytes.
  template <typename... Args>
  void Check(const char* label, const char* format, Args... args) {
    SCOPED_TRACE(label);
    std::string oursPath = m_dir + "\\ours.txt", theirsPath = m_dir + "\\theirs.txt";
    TQorinError err;
    uint32_t h = Q().open(oursPath.c_str(), "wb", &err);
    ASSERT_NE(h, 0u);
    // Both calls receive the same format and arguments, so any difference in bytes comes from the
    // formatting alone.
    int ours = Q().print(h, &err, format, args...);
    Q().close(h, &err);
    FILE* f = fopen(theirsPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    int theirs = m_fprintf(f, format, args...);
    fclose(f);
    std::string expected = fsapi::ReadDisk(theirsPath);
    EXPECT_EQ(fsapi::ReadDisk(oursPath), expected);
    // A negative fprintf result is expected to show up as 0 from print.
    EXPECT_EQ(ours, theirs > 0 ? theirs : 0);
    // The runtime's bytes are kept so that the test can check them after each Check.
    m_last = expected;
  }
  std::string m_dir;
  std::string m_last;
  FprintfFn m_fprintf = nullptr;
};

TEST_F(PrintFile, BytesEqualTheRuntimesFprintf) {
  const double inf = HUGE_VAL, nan = std::numeric_limits<double>::quiet_NaN();
  Check("long double is a double, and %s after it", "%Lf|%s", 12345.678, "tail");
  EXPECT_EQ(m_last, "12345.678000|tail");
  Check("exponent", "%e|%E|%.3e", 12345.678, 1e-7, 1e100);
  // The first conversion, 12345.678 as %e, is 13 characters long.
  EXPECT_EQ(m_last.substr(0, 13), "1.234568e+004") << "three exponent digits";
  Check("general", "%g|%G|%g|%#g|%.10g", 0.0001234, 1e20, 100000.0, 1.5, 1.0 / 3);
  Check("infinities and NaN", "%f|%f|%e|%g|%f", inf, -inf, inf, -inf, nan);
  EXPECT_EQ(m_last.substr(0, 7), "1.#INF0");
  Check("64-bit integers", "%I64d|%I64u|%I64x|%lld", int64_t(-1234567890123), uint64_t(~0ull),
        uint64_t(0xDEADBEEFCAFEull), int64_t(42));
  Check("wide and narrow strings", "%S|%ls|%hs|%s", L"wide", L"also", "narrow", "plain");
  Check("integers and flags", "%d|%5d|%-5d|%05d|%+d|%x|%#X|%o|%u|%c|%%", -7, 42, 42, 42, 42, 255, 255, 8, 3000000000u,
        'Z');
  Check("precision and width from arguments", "%.*f|%*d|%.2s", 2, 3.14159, 6, 7, "abcdef");
  Check("pointer", "%p", reinterpret_cast<void*>(0x1234ABCD));
  Check("plain text", "no conversions at all\n");
}
#endif  // _WIN32

TEST(DiskFiles, TraceLinesOnlyWithTheSwitch) {
  // The trace switch is passed to the child process on its command line.
  QTEST_IN_FRESH_PROCESS("-debugqorin2wrapper");
  std::string dir = fsapi::EnterScratchDir("fstrace");
  TQorinError err;
  {
    qtest::DebugCapture capture;
    EXPECT_EQ(Q().openEx("missing.bin", "rb", nullptr, &err), 0u);
    // Even with the switch given, no trace line is written before mountApp has run.
    EXPECT_EQ(capture.Text(), "") << "the switch is off before the start";
  }
  // After the start, each traced call below writes one line.
  ASSERT_EQ(Q().mountApp(&err), 1u);
  qtest::DebugCapture capture;
  EXPECT_EQ(Q().openEx("missing.bin", "rb", nullptr, &err), 0u);
  uint32_t h = Q().open("w.txt", "w", &err);
  Q().size(h, &err);
  Q().close(h, &err);
  std::vector<std::string> lines = capture.Lines();
  // Four calls give four lines: the failed open, the successful open, the size and the close. The
  // failed open reports size 0 and handle 0.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "open file missing.bin, mode rb, size 0, handle 0");
  EXPECT_EQ(lines[1], "open file w.txt, mode w, size 0, handle " + std::to_string(h));
  EXPECT_EQ(lines[2], "size handle " + std::to_string(h) + ", size 0");
  EXPECT_EQ(lines[3], "close file handle " + std::to_string(h));
}

}  // namespace
