// Path tools: separators, components, directory parts, "." and ".." removal
// and absolute paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assertlog.h"
#include "platcore/platseam.h"
#include "qtest/qtest.h"
#include "utilcore/strtools.h"

namespace {

// Fill byte for output buffers: any byte still equal to it afterwards was never written, which is
// how the tests check that a function stays within the size it was given.
constexpr unsigned char kSentinel = 0xCC;

// Turns every forward slash into a backslash, so that a working directory given with forward
// slashes compares equal to V_MakeAbsolutePath results, which these tests expect with backslashes.
std::string WithBackslashes(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Count of bytes before the trailing run of sentinel bytes.
size_t Touched(const char* bytes, size_t size) {
  while (size > 0 && static_cast<unsigned char>(bytes[size - 1]) == kSentinel) --size;
  // For "tx" plus its terminator written into eight sentinel bytes, the loop stops at the
  // terminator and returns 3.
  return size;
}

// A path counts as rooted if it starts with either separator or has a colon after its first
// character ("C:x", "a:b"). A trailing separator alone does not make it rooted, and empty or null
// paths are not rooted.
TEST(PathParts, RootedPaths) {
  struct Row {
    const char* path;
    bool rooted;
  } rows[] = {{"C:x", true}, {"/a", true}, {"\\a", true}, {"a/b", false}, {"a:b", true}, {"", false}, {"a\\", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(V_IsRootedPath(row.path), row.rooted);
  }
  EXPECT_FALSE(V_IsRootedPath(nullptr));
}

// Every separator of either kind becomes the given one, and doubled separators stay doubled, so
// the length never changes.
TEST(PathParts, SetSlashes) {
  char path[] = "a/b\\c//d";
  V_SetSlashes(path, '\\');
  EXPECT_STREQ(path, "a\\b\\c\\\\d");
  V_SetSlashes(path, '/');
  EXPECT_STREQ(path, "a/b/c//d");
}

// The rows pin the collapsing rules. A leading pair survives as a network prefix. Runs of three or
// four separators end as two. In a mixed pair the first character is dropped and the second kept.
TEST(PathParts, CollapseSlashPairs) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"//srv/a//b", "//srv/a/b"},  // a leading pair is a network path
      {"a///b", "a//b"},            // one pass: three become two
      {"a////b", "a//b"},
      {"a/\\b", "a\\b"},  // the first of a mixed pair goes
      {"\\\\srv\\\\x", "\\\\srv\\x"},
      {"a//", "a/"},
      {"///", "//"},
      {"/", "/"},
      {"", ""},
      {"a/b", "a/b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    char path[32];
    strcpy(path, row.in);
    V_CollapseSlashPairs(path);
    EXPECT_STREQ(path, row.out);
  }
}

// The file name is the text after the last separator of either kind. The extension is the text
// after the last dot of that file name, and it is null when the name has no dot, ends in one, or
// the only dot is in a directory part. A leading dot still starts an extension: ".cfg" gives
// "cfg".
TEST(PathParts, FileNameAndExtension) {
  struct Row {
    const char* path;
    const char* fileName;
    const char* extension;  // null: none
  } rows[] = {
      {"a/b\\c.txt", "c.txt", "txt"},   {"file", "file", nullptr},       {"dir/", "", nullptr},
      {"file.", "file.", nullptr},      {"dir.d/file", "file", nullptr}, {".cfg", ".cfg", "cfg"},
      {"a/b.tar.gz", "b.tar.gz", "gz"}, {"a.b\\c", "c", nullptr},        {"", "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_STREQ(V_FileNameOf(row.path), row.fileName);
    const char* ext = V_ExtensionOf(row.path);
    if (!row.extension) {
      EXPECT_EQ(ext, nullptr);
    } else {
      ASSERT_NE(ext, nullptr);
      EXPECT_STREQ(ext, row.extension);
      // The extension is a pointer into the caller's path, ending at its terminator, not a
      // separate copy.
      EXPECT_EQ(ext, row.path + strlen(row.path) - strlen(row.extension));
    }
  }
}

// "txt" into a 3-byte buffer keeps two characters plus the terminator. When the path has no
// extension, the buffer is left holding the empty string rather than its old contents.
TEST(PathParts, CopyExtensionEmptiesFirst) {
  char out[8];
  qtest::Fill(out, sizeof(out), kSentinel);
  V_CopyExtension("a/b.txt", out, 3);
  EXPECT_STREQ(out, "tx");
  EXPECT_EQ(Touched(out, sizeof(out)), 3u);
  V_CopyExtension("dir.d/file", out, sizeof(out));
  EXPECT_STREQ(out, "");
}

// The result is the directory part up to and including the last separator that is not the final
// character. Examples: "a/b/" gives "a/", and "abc/" has no such separator, so it gives "" and
// false. A result cut to the buffer still returns true ("a/b/c" in 3 gives "a/"). A buffer of 1
// can hold only the terminator and returns false.
TEST(PathParts, CopyDirectory) {
  struct Row {
    const char* src;
    int destSize;
    const char* dest;
    bool result;
  } rows[] = {
      {"a/b/", 16, "a/", true},  // the last character is never the separator
      {"abc/", 16, "", false},   {"/x", 16, "/", true},    {"a/b/c", 16, "a/b/", true},
      {"a\\b", 16, "a\\", true}, {"a/b/c", 3, "a/", true},  // cut to the buffer
      {"a/b/c", 1, "", false},   {"abc", 16, "", false},   {"", 16, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.src) + " in " + std::to_string(row.destSize));
    char dest[32];
    qtest::Fill(dest, sizeof(dest), kSentinel);
    EXPECT_EQ(V_CopyDirectory(row.src, dest, row.destSize), row.result);
    EXPECT_STREQ(dest, row.dest);
    EXPECT_LE(Touched(dest, sizeof(dest)), size_t(row.destSize));

    // Passing the same buffer as source and destination must give the same text and result, so the
    // copy has to tolerate full overlap.
    char same[32];  // dest may be src
    strcpy(same, row.src);
    EXPECT_EQ(V_CopyDirectory(same, same, row.destSize), row.result);
    EXPECT_STREQ(same, row.dest);
  }
}

// A zero destSize asserts, returns false and writes no byte at all. A null source returns false
// but still leaves dest as the empty string.
TEST(PathParts, CopyDirectoryBadArguments) {
  AssertLog log;
  char dest[4];
  qtest::Fill(dest, sizeof(dest), kSentinel);
  EXPECT_FALSE(V_CopyDirectory("a/b", dest, 0));
  EXPECT_TRUE(log.Saw("Assertion Failed: destSize >= 1"));
  EXPECT_EQ(Touched(dest, sizeof(dest)), 0u);
  EXPECT_FALSE(V_CopyDirectory(nullptr, dest, sizeof(dest)));
  EXPECT_STREQ(dest, "");
}

// The path is cut at its last separator, which is removed along with everything after it, and the
// new length is returned. A lone leading separator goes too: "/abc" gives "" and 0.
TEST(PathParts, TruncateToDirectory) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {{"a/b/c", "a/b"}, {"abc", ""}, {"/abc", ""}, {"a/", "a"}, {"a\\b/c", "a\\b"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    char path[16];
    strcpy(path, row.in);
    EXPECT_EQ(V_TruncateToDirectory(path), int(strlen(row.out)));
    EXPECT_STREQ(path, row.out);
  }
}

// The base name is the file name without its last extension. A name whose only dot is its first
// character is all extension, so ".cfg" gives "". maxlen counts the terminator: "file.txt" with 3
// gives "fi". Touched equal to strlen + 1 shows that exactly the result and its terminator are
// written.
TEST(PathParts, CopyBaseName) {
  struct Row {
    const char* in;
    int maxlen;
    const char* out;
  } rows[] = {
      {"dir/file.tar.gz", 16, "file.tar"},
      {"dir.d/file", 16, "file"},
      {"file", 16, "file"},
      {".cfg", 16, ""},
      {"a\\b.c", 16, "b"},
      {"", 16, ""},
      {"file.txt", 3, "fi"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    char out[32];
    qtest::Fill(out, sizeof(out), kSentinel);
    V_CopyBaseName(row.in, out, row.maxlen);
    EXPECT_STREQ(out, row.out);
    EXPECT_EQ(Touched(out, sizeof(out)), strlen(row.out) + 1);
  }
  // maxlen 0 asserts and writes nothing. A null input asserts and empties the output. A null
  // output only asserts.
  AssertLog log;
  char out[4];
  qtest::Fill(out, sizeof(out), kSentinel);
  V_CopyBaseName("a.b", out, 0);
  EXPECT_TRUE(log.Saw("Assertion Failed: maxlen >= 1"));
  EXPECT_EQ(Touched(out, sizeof(out)), 0u);
  V_CopyBaseName(nullptr, out, sizeof(out));
  EXPECT_TRUE(log.Saw("Assertion Failed: in"));
  EXPECT_STREQ(out, "");
  V_CopyBaseName("a", nullptr, 4);
  EXPECT_TRUE(log.Saw("Assertion Failed: out"));
}

// size is the whole buffer, terminator included. "a" in 3 becomes "a\" plus its terminator,
// filling all 3 bytes. A path already ending in either separator is left alone, and so is an empty
// path.
TEST(PathParts, AppendSlash) {
  struct Row {
    const char* in;
    int size;
    const char* out;
  } rows[] = {{"a", 3, "a\\"}, {"a/", 3, "a/"}, {"a\\", 3, "a\\"}, {"", 1, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    char path[8];
    qtest::Fill(path, sizeof(path), kSentinel);
    strcpy(path, row.in);
    V_AppendSlash(path, row.size);
    EXPECT_STREQ(path, row.out);
    EXPECT_LE(Touched(path, sizeof(path)), size_t(row.size));
  }
}

// "ab" in a 3-byte buffer has no room for a separator plus terminator, so the process exits with
// code 1 after printing the message. The test therefore reruns itself in a child process, and the
// parent checks the exit code and output.
TEST(PathParts, AppendSlashOutOfRoomEndsTheProcess) {
  if (qtest::InChild()) {
    char path[3] = "ab";
    V_AppendSlash(path, 3);
    printf("not reached\n");
    return;
  }
  qtest::ChildResult r = qtest::RunThisTestInChild();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("V_AppendSlash: ran out of space on ab."), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("not reached"), std::string::npos);
}

// Separators are rewritten to the given one, "." components are dropped, and each ".." removes
// itself with the component before it. For example, "a/b/c/../../d" first drops c, then b, giving
// "a/d". An empty component between doubled separators is what ".." removes in "a//../b". A ".."
// with nothing before it returns false and leaves the text as processed up to that point. A lone
// "." is kept.
TEST(PathDots, RemoveDotSlashes) {
  struct Row {
    const char* in;
    char separator;
    const char* out;
    bool result;
  } rows[] = {
      {"a/./b", '/', "a/b", true},
      {"a/././b", '/', "a/b", true},
      {"a/b/.", '/', "a/b/", true},
      {"./a", '/', "a", true},
      {"a/b/../c", '/', "a/c", true},
      {"x/../y", '/', "/y", true},
      {"x/..", '/', "", true},
      {"a/b/c/../../d", '/', "a/d", true},
      {"a//../b", '/', "a/b", true},
      {"a/..b/c", '/', "a/..b/c", true},  // not a ".." component
      {"a/b../c", '/', "a/b../c", true},
      {"a\\.\\b", '/', "a/b", true},
      {".", '/', ".", true},
      {"", '/', "", true},
      {"../a", '/', "../a", false},
      {"/../a", '/', "/../a", false},
      {"a/../../b", '/', "/../b", false},  // left as processed so far
      {"a/b/../c", '\\', "a\\c", true},
      {"C:/a/./b", '\\', "C:\\a\\b", true},
      {"C:\\a/b\\..\\..\\c", '\\', "C:\\c", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.in) + " with " + row.separator);
    char path[32];
    strcpy(path, row.in);
    EXPECT_EQ(V_RemoveDotSlashes(path, row.separator), row.result);
    EXPECT_STREQ(path, row.out);
  }
}

// Each test records the working directory before it runs, since relative inputs resolve against
// it.
class AbsolutePath : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_TRUE(Plat_GetCurrentDirectory(cwd, sizeof(cwd)));
    m_cwd = WithBackslashes(cwd);
  }
  std::string m_cwd;  // the working directory as the results show it
};

// A rooted path ignores startingDir. Other paths are joined to startingDir, or to the working
// directory when startingDir is null, and a relative startingDir is itself resolved against the
// working directory. The result then has its dots removed and uses backslashes. A path rooted by a
// separator keeps no drive: "/abs/p" gives "\abs\p".
TEST_F(AbsolutePath, JoinsAndResolves) {
  struct Row {
    const char* path;
    const char* startingDir;
    std::string expected;
  } rows[] = {
      {"C:/a/../b", nullptr, "C:\\b"},    {"C:/a/../b", "D:/x", "C:\\b"},  // a rooted path ignores the start
      {"x", "D:/base", "D:\\base\\x"},    {"x", "D:/base/", "D:\\base\\x"},
      {"/abs/p", "D:/base", "\\abs\\p"},  {"./x/../y", "D:/base", "D:\\base\\y"},
      {"x/y", nullptr, m_cwd + "\\x\\y"}, {"x", "rel/dir", m_cwd + "\\rel\\dir\\x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " from " + (row.startingDir ? row.startingDir : "(null)"));
    char out[4096];
    V_MakeAbsolutePath(out, sizeof(out), row.path, row.startingDir);
    EXPECT_EQ(std::string(out), row.expected);
  }
}

// "/../x" climbs above its root, so the dot removal fails. The failure asserts, and out is left
// with the backslash form it had reached.
TEST_F(AbsolutePath, ClimbingAboveTheRootAssertsAndKeepsThePartialText) {
  AssertLog log;
  char out[64];
  V_MakeAbsolutePath(out, sizeof(out), "/../x", nullptr);
  EXPECT_STREQ(out, "\\..\\x");
  EXPECT_TRUE(log.Saw("Assertion Failed: V_RemoveDotSlashes failed for \"\\..\\x\"."));
}

// outSize counts the terminator. "D:\d\abc" is 8 characters and fits in 9, but with 8 the result
// is the empty string plus a "path does not fit" assertion, never a cut path. Joining to "D:/"
// adds no second separator, so "D:\abc" needs 7.
TEST_F(AbsolutePath, AResultThatDoesNotFitIsEmptyNotCut) {
  struct Row {
    const char* path;
    const char* startingDir;
    int outSize;
    const char* expected;
  } rows[] = {
      {"abc", "D:/d", 9, "D:\\d\\abc"},  // exactly fits
      {"abc", "D:/d", 8, ""},
      {"C:/long/name", nullptr, 12, ""},
      {"C:/long/name", nullptr, 13, "C:\\long\\name"},
      {"abc", "D:/", 7, "D:\\abc"},  // no separator added after one
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " in " + std::to_string(row.outSize));
    AssertLog log;
    char out[32];
    qtest::Fill(out, sizeof(out), kSentinel);
    V_MakeAbsolutePath(out, row.outSize, row.path, row.startingDir);
    EXPECT_STREQ(out, row.expected);
    EXPECT_LE(Touched(out, sizeof(out)), size_t(row.outSize));
    // The assertion appears exactly in the rows whose expected result is empty.
    EXPECT_EQ(log.Saw("path does not fit"), row.expected[0] == '\0');
  }
  // The working directory plus a long relative path.
  AssertLog log;
  // A 4096-character relative name joined to the working directory cannot fit 64 bytes, so the
  // result is empty.
  std::string longName(4096, 'n');
  char out[64];
  V_MakeAbsolutePath(out, sizeof(out), longName.c_str(), nullptr);
  EXPECT_STREQ(out, "");
}

}  // namespace
