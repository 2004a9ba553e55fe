// The zpk tool end to end: create, list, extract and verify, run as a
// separate program the way deployers use it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qtest/qtest.h"
#include "zpktestutil.h"

namespace fs = std::filesystem;
using zpktest::ReadFile;
using zpktest::WriteFile;

namespace {

// Both streams go into one string, so tests only look for messages, not for which stream carried
// them.
struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// `args` is UTF-8 (on Windows the command line goes out as UTF-16).
ToolResult RunZpk(const std::string& args) {
#ifdef _WIN32
  // cmd.exe drops the outermost quotes, so the extra pair keeps the quoted tool path and the 2>&1
  // redirect intact.
  std::string command = "\"\"" + qtest::ExeDir() + "zpk.exe\" " + args + " 2>&1\"";
  // Converting the UTF-8 command to wide characters lets non-ASCII paths reach the tool unchanged.
  FILE* pipe = _wpopen(fs::u8path(command).c_str(), L"rb");
#else
  // Single quotes protect the tool's path; 2>&1 merges standard error into the pipe.
  std::string command = "'" + qtest::ExeDir() + "zpk' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
#endif
  ToolResult result;
  // A shell that could not be started leaves exitCode at -1 and output empty.
  if (!pipe) return result;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof(buf), pipe)) > 0) result.output.append(buf, got);
#ifdef _WIN32
  // _pclose gives the command's exit code directly on Windows.
  result.exitCode = _pclose(pipe);
  // The tool's standard output is in text mode: CR LF line ends.
  for (size_t at; (at = result.output.find("\r\n")) != std::string::npos;) result.output.erase(at, 1);
#else
  int status = pclose(pipe);
  // A process ended by a signal is reported as -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return result;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Deterministic content of generated file i.
std::string Content(int i) {
  // The size depends only on i, so Content(i) is identical each time the round trip test compares
  // a file.
  size_t size;
  // For example i = 7 gives 1,200,007 bytes, more than the 1M chunk limit used by the round trip
  // test.
  if (i % 500 == 7)
    size = 1200000 + size_t(i);
  else if (i % 50 == 3)
    size = 65536 + size_t(i) * 3;
  else if (i % 97 == 0)
    size = 0;
  else
    size = size_t(i * 37 % 3000);
  // Filled below with bytes that differ from file to file.
  std::string s(size, '\0');
  // The +1 keeps the state nonzero for i = 0, where a zero state would stay zero under the shifts
  // and xors below.
  uint32_t x = uint32_t(i) * 2654435761u + 1;
  for (char& c : s) {
    // Each byte is the low byte of the state after three shift-and-xor steps.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x);
  }
  return s;
}

std::string RelPath(int i) {
  // One file in three has no extension, which checks that such files survive a round trip.
  std::string ext = i % 3 == 0 ? ".dat" : i % 3 == 1 ? ".txt" : "";
  // For example i = 16 gives "d3/s1/f16.txt" and i = 14 gives "d1/s4/f14".
  return "d" + std::to_string(i % 13) + "/s" + std::to_string(i % 5) + "/f" + std::to_string(i) + ext;
}

// Each test works in its own temporary folder, which is removed afterwards.
class ZpkTool : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = qtest::MakeTempDir("zpktool"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fs::u8path(m_dir), ec);
  }
  // Files 0 to count-1 with their generated paths and contents, folders created as needed.
  void MakeTree(const std::string& root, int count) {
    for (int i = 0; i < count; ++i) {
      fs::path p = fs::u8path(root) / fs::u8path(RelPath(i));
      fs::create_directories(p.parent_path());
      ASSERT_TRUE(WriteFile(p.u8string(), Content(i))) << p.u8string();
    }
  }
  std::string m_dir;
};

// Six files (i = 7, 507, …, 2507) each exceed 1,200,000 bytes, so a 1M chunk limit must produce at
// least four chunk files, _000 to _003.
TEST_F(ZpkTool, CreateVerifyExtractRoundTripThousandsOfFiles) {
  const int count = 2600;
  std::string src = m_dir + "/src", out = m_dir + "/out", base = m_dir + "/game";
  MakeTree(src, count);
  ToolResult created = RunZpk("create " + Quote(base) + " " + Quote(src) + " --preload 64 --embed 512 --max-chunk 1M");
  ASSERT_EQ(created.exitCode, 0) << created.output;
  // A carriage return would mean progress lines were written, which the tool is expected to skip
  // when its output is a pipe.
  EXPECT_EQ(created.output.find('\r'), std::string::npos);  // no progress when not on a terminal
  EXPECT_TRUE(fs::exists(fs::u8path(base + "_003.zpk")));

  ToolResult verified = RunZpk("verify " + Quote(base));
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  EXPECT_NE(verified.output.find(std::to_string(count) + " files OK"), std::string::npos) << verified.output;

  ToolResult listed = RunZpk("list " + Quote(base));
  EXPECT_EQ(listed.exitCode, 0);
  // list prints exactly one line per file and nothing else.
  EXPECT_EQ(size_t(std::count(listed.output.begin(), listed.output.end(), '\n')), size_t(count));

  ToolResult extracted = RunZpk("extract " + Quote(base) + " " + Quote(out));
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  int mismatches = 0;
  // Only the first four mismatching paths are reported, so a broken extract does not flood the
  // log; the count covers them all.
  for (int i = 0; i < count; ++i)
    if (ReadFile((fs::u8path(out) / fs::u8path(RelPath(i))).u8string()) != Content(i) && ++mismatches < 5)
      ADD_FAILURE() << RelPath(i);
  EXPECT_EQ(mismatches, 0);
  // Checks that extract writes no extra files.
  size_t extractedFiles = 0;
  for (const auto& e : fs::recursive_directory_iterator(fs::u8path(out)))
    if (e.is_regular_file()) ++extractedFiles;
  EXPECT_EQ(extractedFiles, size_t(count));
}

TEST_F(ZpkTool, OptionsShapeTheArchive) {
  std::string src = m_dir + "/src";
  fs::create_directories(fs::u8path(src + "/Sub"));
  ASSERT_TRUE(WriteFile(src + "/Sub/Big.BIN", std::string(3000, 'b')));
  ASSERT_TRUE(WriteFile(src + "/small.txt", "tiny!"));
  ASSERT_TRUE(WriteFile(src + "/empty", ""));
  // One layout per set of options; the list lines' columns are size, preload, chunk, offset and
  // path.
  struct Row {
    const char* name;
    const char* options;
    const char* bigLine;    // list line of sub/big.bin
    const char* smallLine;  // list line of small.txt
    // Only a lower bound is checked, since the exact directory file size is not what these rows
    // test.
    size_t dirFileMin;      // the directory file's least size
  } rows[] = {
      {"defaults", "", "      3000     0  000          0 sub/big.bin", "         5     0  000       3000 small.txt",
       28},
      {"version 1 with preload", "--version 1 --preload 4", "      3000     4  000          0 sub/big.bin",
       "         5     4  000       2996 small.txt", 12},
      {"embedded small files", "--embed 16", "      3000     0  000          0 sub/big.bin",
       "         5     0  dir          0 small.txt", 33},
      {"preload-only small file", "--preload 8", "      3000     8  000          0 sub/big.bin",
       "         5     5  dir          0 small.txt", 28},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first four letters of the row name plus the options' length make each row's base name
    // different.
    std::string base = m_dir + "/" + std::string(row.name).substr(0, 4) + std::to_string(strlen(row.options));
    ToolResult created = RunZpk("create " + Quote(base) + " " + Quote(src) + " " + row.options);
    ASSERT_EQ(created.exitCode, 0) << created.output;
    ToolResult listed = RunZpk("list " + Quote(base));
    EXPECT_NE(listed.output.find(row.bigLine), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find(row.smallLine), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find(" empty\n"), std::string::npos) << listed.output;
    EXPECT_GE(ReadFile(base + "_dir.zpk").size(), row.dirFileMin);
    EXPECT_EQ(RunZpk("verify " + Quote(base)).exitCode, 0);
  }
}

TEST_F(ZpkTool, VerifyNamesTheDamagedFile) {
  std::string src = m_dir + "/src";
  fs::create_directories(fs::u8path(src));
  ASSERT_TRUE(WriteFile(src + "/first.dat", std::string(5000, 'f')));
  ASSERT_TRUE(WriteFile(src + "/second.dat", std::string(7000, 's')));
  // Each row damages a fresh archive in its own way and names the message that verify must print.
  struct Row {
    const char* name;
    void (*damage)(const std::string& base);
    const char* message;
  } rows[] = {
      {"flipped byte in a chunk file",
       [](const std::string& base) {
         std::string chunk = ReadFile(base + "_000.zpk");
         // first.dat fills the first 5000 bytes of chunk 000, so offset 6234 falls inside
         // second.dat.
         chunk[5000 + 1234] ^= 0x01;  // inside second.dat
         WriteFile(base + "_000.zpk", chunk);
       },
       "second.dat: CRC mismatch"},
      {"truncated chunk file",
       [](const std::string& base) { WriteFile(base + "_000.zpk", ReadFile(base + "_000.zpk").substr(0, 6000)); },
       "second.dat: short read"},
      {"missing chunk file", [](const std::string& base) { fs::remove(fs::u8path(base + "_000.zpk")); },
       "first.dat: short read"},
      {"cut directory file",
       [](const std::string& base) {
         std::string dir = ReadFile(base + "_dir.zpk");
         WriteFile(base + "_dir.zpk", dir.substr(0, dir.size() - 20));
       },
       "index tree damaged"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row's index gives each archive its own base name.
    std::string base = m_dir + "/" + std::to_string(&row - rows);
    // A 100-byte preload keeps each file's start in the directory file, so the damage must hit
    // data stored in the chunk file.
    ASSERT_EQ(RunZpk("create " + Quote(base) + " " + Quote(src) + " --preload 100").exitCode, 0);
    row.damage(base);
    ToolResult verified = RunZpk("verify " + Quote(base));
    EXPECT_EQ(verified.exitCode, 1) << verified.output;
    EXPECT_NE(verified.output.find(row.message), std::string::npos) << verified.output;
  }
}

// The pattern is written in capitals, so matching must ignore case.
TEST_F(ZpkTool, ExtractWithAPatternWritesOnlyMatchingFiles) {
  std::string src = m_dir + "/src", out = m_dir + "/out", base = m_dir + "/p";
  MakeTree(src, 40);
  ASSERT_EQ(RunZpk("create " + Quote(base) + " " + Quote(src)).exitCode, 0);
  // Of files 0 to 39, only i = 1 is both under d1/ and ends in .txt, so d1/s1/f1.txt is the single
  // expected file.
  ToolResult extracted = RunZpk("extract " + Quote(base) + " " + Quote(out) + " \"D1/*.TXT\"");
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  std::vector<std::string> expected, got;
  for (int i = 0; i < 40; ++i)
    if (RelPath(i).compare(0, 3, "d1/") == 0 && RelPath(i).size() > 4 &&
        RelPath(i).compare(RelPath(i).size() - 4, 4, ".txt") == 0)
      expected.push_back(RelPath(i));
  // Paths are taken relative to out with "/" separators, to compare with RelPath.
  for (const auto& e : fs::recursive_directory_iterator(fs::u8path(out)))
    if (e.is_regular_file()) got.push_back(fs::relative(e.path(), fs::u8path(out)).generic_u8string());
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(got, expected);
}

// The directory file is built by hand, so it can hold a folder named "..", which the writer would
// not produce.
TEST_F(ZpkTool, ExtractNeverWritesOutsideTheTargetFolder) {
  zpktest::TreeBytes t;
  // A txt entry with a folder ".." holding evil and a folder "ok" holding fine; both files' bytes
  // are preloaded, so no chunk file is needed.
  t.Str("txt").Str("..").Preloaded("evil", "gotcha").End().Str("ok").Preloaded("fine", "good").End().End().End();
  std::string base = m_dir + "/evil", out = m_dir + "/out/inner";
  ASSERT_TRUE(WriteFile(base + "_dir.zpk", zpktest::DirectoryFile(2, t.Bytes(), "")));
  ToolResult extracted = RunZpk("extract " + Quote(base) + " " + Quote(out));
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  // The unsafe entry is reported and skipped, which makes the exit code 1.
  EXPECT_NE(extracted.output.find("../evil.txt: unsafe path"), std::string::npos) << extracted.output;
  // The file must not appear one level above the target folder, next to inner.
  EXPECT_FALSE(fs::exists(fs::u8path(m_dir + "/out/evil.txt")));
  EXPECT_EQ(ReadFile(out + "/ok/fine.txt"), "good");
}

// Folders and files whose names are not ASCII, as players' install folders
// and mods have them: UTF-8 on the command line and in the archive.
TEST_F(ZpkTool, NonAsciiFileAndFolderNames) {
  // A string literal ends after an escape that a hex letter would follow, since \x takes every hex
  // digit after it.
  const std::string folder = m_dir +
                             "/Spiele/\xC3\x9C"
                             "ber \xE6\xB8\xB8\xE6\x88\x8F";  // "Über 游戏"
  const std::string src = folder + "/src", out = folder + "/\xC3\xA9xtrait",
                    base = folder +
                           "/sp\xC3\xAF"
                           "el";
  // Each path is relative to the source tree and uses "/".
  const struct {
    std::string path;
    std::string bytes;
  } files[] = {
      {"caf\xC3\xA9/na\xC3\xAF"
       "ve.txt",
       "accents"},
      {"\xC3\x9F.dat", std::string(5000, 's')},
      {"\xE6\xB8\xB8/\xE6\x88\x8F.bin", "cjk"},
  };
  for (const auto& f : files) {
    fs::create_directories(fs::u8path(src + "/" + f.path).parent_path());
    ASSERT_TRUE(WriteFile(src + "/" + f.path, f.bytes)) << f.path;
  }
  // The 5000-byte file is above the 16-byte embed limit and goes to chunk 000, whose presence is
  // checked below.
  ToolResult created = RunZpk("create " + Quote(base) + " " + Quote(src) + " --preload 2 --embed 16");
  ASSERT_EQ(created.exitCode, 0) << created.output;
  EXPECT_TRUE(fs::exists(fs::u8path(base + "_dir.zpk")));
  EXPECT_TRUE(fs::exists(fs::u8path(base + "_000.zpk")));
  ToolResult listed = RunZpk("list " + Quote(base));
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  for (const auto& f : files) EXPECT_NE(listed.output.find(" " + f.path + "\n"), std::string::npos) << listed.output;
  ToolResult verified = RunZpk("verify " + Quote(base));
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  EXPECT_NE(verified.output.find("3 files OK"), std::string::npos) << verified.output;
  ToolResult extracted = RunZpk("extract " + Quote(base) + " " + Quote(out));
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  for (const auto& f : files) EXPECT_EQ(ReadFile(out + "/" + f.path), f.bytes) << f.path;
}

// Exit code 1 marks refused input, 2 a usage error, and 0 the help text.
TEST_F(ZpkTool, BadInputIsRefusedWithAMessage) {
  std::string src = m_dir + "/src";
  fs::create_directories(fs::u8path(src + "/d"));
  ASSERT_TRUE(WriteFile(src + "/d/.hidden", "x"));
  // Each row is one command line with its expected exit code and a message that must appear in the
  // combined output.
  struct Row {
    std::string args;
    int exitCode;
    const char* message;
  } rows[] = {
      {"create " + Quote(m_dir + "/a") + " " + Quote(src), 1, "d/.hidden: cannot be stored"},
      {"create " + Quote(m_dir + "/a") + " " + Quote(m_dir + "/none"), 1, "is not a folder"},
      {"create " + Quote(m_dir + "/a") + " " + Quote(src) + " --version 3", 1, "version must be 1 or 2"},
      {"create " + Quote(m_dir + "/a") + " " + Quote(src) + " --preload lots", 2, "option needs a number"},
      {"verify " + Quote(m_dir + "/none"), 1, "no archive"},
      {"list", 2, "list needs BASE"},
      {"frobnicate", 2, "unknown command"},
      {"--help", 0, "zpk create BASE DIR"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    ToolResult r = RunZpk(row.args);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.output;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
  }
}

}  // namespace
