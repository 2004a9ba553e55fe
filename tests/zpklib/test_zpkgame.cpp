// The zpk commands for game folders and archive pairs (mounts, which, diff,
// create --changed-from) and the --json output, run as a separate program
// the way modders and their scripts use it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qtest/qtest.h"
#include "zpktestutil.h"
#include "zpkwriter.h"

namespace fs = std::filesystem;
using zpktest::ReadFile;
using zpktest::WriteFile;

namespace {

// Outcome of one tool run; exitCode stays -1 when the process could not be started or did not end
// with an exit status.
struct ToolResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Wraps an argument in double quotes so a path with spaces reaches the tool as one argument; the
// text inside is not escaped.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// The text as a JSON string literal's contents.
std::string JsonEscaped(const std::string& s) {
  // Only backslash and double quote get a backslash before them, which is all the temporary paths
  // need when building expected --json text; for example a\b becomes a\\b.
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A strict check that `text` is one JSON value followed by a line end: the
// documents must load in any JSON reader.
class JsonCheck {
 public:
  // Parses one value from the start, then requires that exactly one newline, and nothing else,
  // follows it.
  static bool Valid(const std::string& text) {
    JsonCheck c{text};
    if (!c.Value()) return false;
    // A document without its final newline, or with a second line after it, fails here even if the
    // value parsed.
    return c.m_at + 1 == text.size() && text[c.m_at] == '\n';
  }

 private:
  // Keeps a reference to the text, so the checker must not outlive the string; Valid builds and
  // drops it within one call.
  explicit JsonCheck(const std::string& t) : m_t(t) {}
  // Moves past c only when it is the next character; at the end of the text it returns false.
  bool Eat(char c) {
    if (m_at < m_t.size() && m_t[m_at] == c) return ++m_at, true;
    return false;
  }
  // Matches a literal such as "true" at the cursor; Value only calls it while the cursor is inside
  // the text.
  bool Word(const char* w) {
    size_t n = strlen(w);
    if (m_t.compare(m_at, n, w) != 0) return false;
    m_at += n;
    return true;
  }
  // Bytes of 0x80 and above pass unchecked here, so whether names stay UTF-8 is checked by
  // comparing the expected text.
  bool String() {
    if (!Eat('"')) return false;
    while (m_at < m_t.size()) {
      unsigned char c = static_cast<unsigned char>(m_t[m_at++]);
      if (c == '"') return true;
      // Raw control characters, a literal tab or newline included, must come out escaped.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (m_at >= m_t.size()) return false;
        char e = m_t[m_at++];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i)
            if (m_at >= m_t.size() || !isxdigit(static_cast<unsigned char>(m_t[m_at++]))) return false;
        } else if (!strchr("\"\\/bfnrt", e)) {
          // Any other escape letter, \x for instance, makes the document invalid.
          return false;
        }
      }
    }
    // The text ended before the closing quote.
    return false;
  }
  // Accepts an optional minus sign and then digits only, so 26 passes and 2.5 stops at the dot,
  // which leaves the caller's next check to fail.
  bool Number() {
    size_t start = m_at;
    Eat('-');
    while (m_at < m_t.size() && isdigit(static_cast<unsigned char>(m_t[m_at]))) ++m_at;
    // A lone "-" advances the cursor but ends on a non-digit, so it is refused.
    return m_at > start && isdigit(static_cast<unsigned char>(m_t[m_at - 1]));
  }
  // No whitespace is skipped anywhere, so the tool's documents must be compact, with no space
  // after ':' or ','.
  bool Value() {
    if (m_at >= m_t.size()) return false;
    char c = m_t[m_at];
    if (c == '{') {
      ++m_at;
      // An empty object or array is accepted only when the closing bracket follows at once.
      if (Eat('}')) return true;
      do {
        // Each member needs a string key, a colon and a value; a trailing comma fails because
        // String then sees the closing brace.
        if (!String() || !Eat(':') || !Value()) return false;
      } while (Eat(','));
      return Eat('}');
    }
    if (c == '[') {
      ++m_at;
      if (Eat(']')) return true;
      do {
        if (!Value()) return false;
      } while (Eat(','));
      return Eat(']');
    }
    if (c == '"') return String();
    // Anything that is not an object, array or string must be one of the three literals or an
    // integer.
    return Word("true") || Word("false") || Word("null") || Number();
  }
  // The text being checked, owned by the caller of Valid.
  const std::string& m_t;
  // Index of the next character to read; it only moves forward.
  size_t m_at = 0;
};

// Each test gets its own temporary folder, and every tool run writes its standard error into a
// file inside it.
class ZpkGame : public ::testing::Test {
 protected:
  // A fresh folder per test keeps archives from one test out of another.
  void SetUp() override { m_dir = qtest::MakeTempDir("zpkgame"); }
  // The error_code overload keeps a failed removal from throwing during teardown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fs::u8path(m_dir), ec);
  }

  // Runs the zpk tool from the test executable's folder through the shell and collects its
  // standard output from the pipe and its standard error from a file.
  ToolResult Run(const std::string& args) {
    // Every run overwrites the same file, so err holds only the latest run's messages.
    std::string errFile = m_dir + "/stderr.txt";
#ifdef _WIN32
    // cmd.exe drops the first and last quote of a command that begins with a quote, so the extra
    // outer pair keeps the quoted tool path and the redirect intact.
    std::string command = "\"\"" + qtest::ExeDir() + "zpk.exe\" " + args + " 2>" + Quote(errFile) + "\"";
    FILE* pipe = _popen(command.c_str(), "rb");
#else
    // Single quotes keep the shell from splitting or expanding the tool's path.
    std::string command = "'" + qtest::ExeDir() + "zpk' " + args + " 2>'" + errFile + "'";
    FILE* pipe = popen(command.c_str(), "r");
#endif
    ToolResult result;
    // If the shell cannot be started, the result keeps exitCode -1 and empty output.
    if (!pipe) return result;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof(buf), pipe)) > 0) result.out.append(buf, got);
#ifdef _WIN32
    // On Windows _pclose returns the command's exit code directly.
    result.exitCode = _pclose(pipe);
#else
    int status = pclose(pipe);
    // A process stopped by a signal has no exit status and is reported as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    // Read only after the pipe is closed, when the tool has ended and the file is complete.
    result.err = ReadFile(errFile);
    // The tool's standard output and error are in text mode on Windows.
    for (std::string* s : {&result.out, &result.err})
      for (size_t at; (at = s->find("\r\n")) != std::string::npos;) s->erase(at, 1);
    return result;
  }

  // Runs a --json command and checks that its output is one JSON document.
  ToolResult RunJson(const std::string& args) {
    // Uses EXPECT rather than ASSERT so the caller still compares the exact output after a parse
    // failure.
    ToolResult r = Run(args);
    EXPECT_TRUE(JsonCheck::Valid(r.out)) << args << "\n" << r.out;
    return r;
  }

  // Writes an archive of {path, content} pairs at `base`.
  void Pack(const std::string& base, const std::map<std::string, std::string>& files,
            zpkwriter::Options options = zpkwriter::Options()) {
    // The map is ordered by path, so the archive's sources are handed over in sorted order.
    std::vector<zpkwriter::Source> sources;
    for (const auto& f : files) {
      zpkwriter::Source s;
      s.archivePath = f.first;
      s.bytes = f.second;
      sources.push_back(s);
    }
    // The writer is handed the base path only, so the folder above it must already exist.
    fs::create_directories(fs::u8path(base).parent_path());
    std::string error;
    // A failed ASSERT returns from this helper only; the calling test keeps running.
    ASSERT_TRUE(zpkwriter::WriteArchive(base, sources, options, &error)) << error;
  }

  // Writes real files under root, creating each parent folder first, as input for the tool's
  // create command.
  void WriteTree(const std::string& root, const std::map<std::string, std::string>& files) {
    for (const auto& f : files) {
      fs::path p = fs::u8path(root) / fs::u8path(f.first);
      fs::create_directories(p.parent_path());
      ASSERT_TRUE(WriteFile(p.u8string(), f.second)) << p.u8string();
    }
  }

  // A game folder: archives base and patch (patch mounted after base), a
  // damaged tree, a chunk file cut short, a missing archive and an archive
  // named under a conditional that is false on Windows.
  std::string MakeGame() {
    // The archives' data sizes give the totals checked later: base holds 3+5+6 = 14 bytes, and
    // patch holds 6+3 = 9 bytes in 2 files.
    std::string game = m_dir + "/game";
    Pack(game + "/zpks/base",
         {{"data/levels/level01.dat", "one"}, {"data/levels/level03.dat", "three"}, {"readme.txt", "readme"}});
    Pack(game + "/zpks/patch", {{"data/levels/level03.dat", "THREE!"}, {"data/new.dat", "new"}});
    // The xbox archive exists on disk, so leaving it out of the search order can only come from
    // the [$X360] condition.
    Pack(game + "/zpks/xbox", {{"data/levels/level03.dat", "xbox"}});
    Pack(game + "/zpks/short", {{"a.dat", std::string(3000, 'a')}});
    // Replaces the 3000-byte chunk file with 2000 bytes, so a.dat cannot be read whole and the
    // archive reports a short chunk.
    WriteFile(game + "/zpks/short_000.zpk", std::string(2000, 'a'));
    std::map<std::string, std::string> many;
    // Six files of 100 bytes each, named file0.dat to file5.dat, give the directory file enough
    // index to survive a 20-byte cut only in part.
    for (int i = 0; i < 6; ++i) many["file" + std::to_string(i) + ".dat"] = std::string(100, char('0' + i));
    Pack(game + "/zpks/cut", many);
    std::string dirFile = ReadFile(game + "/zpks/cut_dir.zpk");
    // Dropping the last 20 bytes damages the index tree rather than the header, so the archive
    // still opens with a version.
    WriteFile(game + "/zpks/cut_dir.zpk", dirFile.substr(0, dirFile.size() - 20));
    // Mount order in the file is base, gone, short, xbox, cut, patch; gone has no files on disk,
    // and without xbox five archives are named.
    WriteFile(game + "/qorin_zpks.vdf",
              "\"zpks\"\n{\n  \"mount\"\n  {\n"
              "    \"base\"  \"zpks\\base\"\n"
              "    \"gone\"  \"zpks\\gone\"\n"
              "    \"short\" \"zpks\\short\"\n"
              "    \"xbox\"  \"zpks\\xbox\" [$X360]\n"
              "    \"cut\"   \"zpks\\cut\"\n"
              "    \"patch\" \"zpks\\patch\" [$WIN32]\n"
              "  }\n  \"spewfileio\" \"0\"\n}\n");
    // A loose file that no archive holds, so which must fall back to the disk; "loose file" is 10
    // bytes.
    WriteFile(game + "/loose.txt", "loose file");
    fs::create_directories(fs::u8path(game + "/data"));
    // data/new.dat also exists in patch, which lets which show that an archive takes precedence
    // over the disk.
    WriteFile(game + "/data/new.dat", "on disk too");
    return game;
  }

  // Temporary folder for this test, made in SetUp and removed in TearDown.
  std::string m_dir;
};

// The usage text must name every command and option that the other tests use.
TEST_F(ZpkGame, HelpListsEveryCommand) {
  ToolResult help = Run("--help");
  EXPECT_EQ(help.exitCode, 0);
  for (const char* text : {"zpk create BASE DIR", "--changed-from BASE", "zpk list BASE", "zpk extract BASE",
                           "zpk verify BASE", "zpk diff A B", "zpk mounts GAMEDIR", "zpk which GAMEDIR PATH...",
                           "--json after list, verify, diff, mounts or which"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// diff

TEST_F(ZpkGame, DiffListsEachKindOfDifferenceSorted) {
  // The archive every row is compared against; it stays the same across rows.
  const std::map<std::string, std::string> shipped = {
      {"data/a.dat", "same"}, {"data/b.dat", "abcd"}, {"data/c.dat", "short"}, {"gone.txt", "x"}};
  // One comparison case: the second archive's contents, the expected text and --json lists, and
  // the exit code, 0 when equal and 1 when they differ.
  struct Row {
    const char* name;
    std::map<std::string, std::string> mine;
    const char* text;
    const char* json;  // the document's lists
    int exitCode;
  } rows[] = {
      {"equal (names differ only in case)",
       {{"DATA/A.DAT", "same"}, {"data/b.dat", "abcd"}, {"Data/C.dat", "short"}, {"gone.txt", "x"}},
       "A and B hold the same files\n",
       R"("equal":true,"damaged":false,"onlyInA":[],"onlyInB":[],"changed":[])",
       0},
      {"same size, other bytes; a file gone; a file added",
       {{"data/a.dat", "same"}, {"data/b.dat", "abce"}, {"data/c.dat", "short"}, {"new/z.bin", "zz"}},
       "changed    data/b.dat (size 4 -> 4, crc ed82cd11 -> 9a85fd87)\n"
       "only in A  gone.txt\n"
       "only in B  new/z.bin\n"
       "1 only in A, 1 only in B, 1 changed\n",
       R"("equal":false,"damaged":false,"onlyInA":["gone.txt"],"onlyInB":["new/z.bin"],)"
       R"("changed":[{"path":"data/b.dat","sizeA":4,"sizeB":4,"crcA":"ed82cd11","crcB":"9a85fd87"}])",
       1},
      {"other size",
       {{"data/a.dat", "same"}, {"data/b.dat", "abcd"}, {"data/c.dat", "longer"}, {"gone.txt", "x"}},
       "changed    data/c.dat (size 5 -> 6, crc 8f2890a2 -> e5765c79)\n0 only in A, 0 only in B, 1 changed\n",
       R"("equal":false,"damaged":false,"onlyInA":[],"onlyInB":[],)"
       R"("changed":[{"path":"data/c.dat","sizeA":5,"sizeB":6,"crcA":"8f2890a2","crcB":"e5765c79"}])",
       1},
  };
  // Built once as A; each row builds its own B-archive and copies it over the same B path.
  Pack(m_dir + "/A", shipped);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row's index in the array, 0 to 2, keeps each row's archive under its own name.
    std::string b = m_dir + "/B" + std::to_string(&row - rows);
    Pack(b, row.mine);
    // Relative names keep the output free of the temporary folder.
    for (const char* part : {"_dir.zpk", "_000.zpk"}) WriteFile(m_dir + "/B" + part, ReadFile(b + part));
    // A copy at the fixed path m_dir/B makes the compared paths identical in every row, so only
    // the listed differences change.
    std::string args = "diff " + Quote(m_dir + "/A") + " " + Quote(m_dir + "/B");
    ToolResult text = Run(args);
    EXPECT_EQ(text.exitCode, row.exitCode) << text.err;
    std::string expected = row.text;
    // The equal case's message names both paths, which contain the temporary folder, so it is
    // built here rather than kept in the row.
    if (row.exitCode == 0) expected = m_dir + "/A and " + m_dir + "/B hold the same files\n";
    EXPECT_EQ(text.out, expected);
    // The same comparison with --json must give the same exit code.
    ToolResult json = RunJson(args + " --json");
    EXPECT_EQ(json.exitCode, row.exitCode);
    // The document opens with both paths, escaped, followed by the row's lists; the whole output
    // is compared, including its final newline.
    EXPECT_EQ(json.out, "{\"a\":\"" + JsonEscaped(m_dir + "/A") + "\",\"b\":\"" + JsonEscaped(m_dir + "/B") + "\"," +
                            row.json + "}\n");
  }
}

// Exit code 2 marks that diff could not compare at all, unlike 1, which reports differences.
TEST_F(ZpkGame, DiffOfAnArchiveItCannotReadWhollyIsTrouble) {
  Pack(m_dir + "/A", {{"a.dat", "a"}, {"b.dat", "b"}, {"c.dat", "c"}, {"d.dat", "d"}});
  std::string dirFile = ReadFile(m_dir + "/A_dir.zpk");
  Pack(m_dir + "/cut", {{"a.dat", "a"}, {"b.dat", "b"}, {"c.dat", "c"}, {"d.dat", "d"}});
  // A's directory file, with its last 8 bytes dropped, replaces cut's own; the two archives hold
  // the same files, so cut's chunk file still fits.
  WriteFile(m_dir + "/cut_dir.zpk", dirFile.substr(0, dirFile.size() - 8));
  struct Row {
    std::string args;
    const char* message;
  } rows[] = {
      {"diff " + Quote(m_dir + "/A") + " " + Quote(m_dir + "/cut"), "index tree damaged; files after the fault"},
      {"diff " + Quote(m_dir + "/A") + " " + Quote(m_dir + "/none"), "no archive"},
      {"diff " + Quote(m_dir + "/A"), "diff needs A and B"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    ToolResult r = Run(row.args);
    // Any output on standard output is shown if the exit code is wrong.
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
  }
}

// ---------------------------------------------------------------------------
// create --changed-from

TEST_F(ZpkGame, ChangedFromPacksOnlyNewAndChangedFiles) {
  // shipped is the released tree; mine is the modder's tree compared against an archive built from
  // shipped.
  std::string shipped = m_dir + "/shipped", mine = m_dir + "/mine";
  WriteTree(shipped, {{"data/levels/level01.dat", "one"},
                      {"data/levels/level02.dat", "two"},
                      {"data/levels/level03.dat", "three"},
                      {"readme.txt", "readme"}});
  WriteTree(mine, {{"Data/Levels/LEVEL01.DAT", "one"},    // same file, other case: left out
                   {"data/levels/level03.dat", "THREE"},  // same size, new bytes
                   {"readme.txt", "readme, longer"},      // new size
                   {"data/extra/new.dat", "new"}});       // level02 is not in the folder
  // The base archive must be packed from the shipped tree before a patch can be compared against
  // it.
  ASSERT_EQ(Run("create " + Quote(m_dir + "/base") + " " + Quote(shipped)).exitCode, 0);
  ToolResult created =
      Run("create " + Quote(m_dir + "/patch") + " " + Quote(mine) + " --changed-from " + Quote(m_dir + "/base"));
  ASSERT_EQ(created.exitCode, 0) << created.err;
  // Three files reach the patch: level03 and readme changed, and new.dat added; LEVEL01.DAT
  // matches level01.dat case-insensitively with equal bytes, so it is left out.
  EXPECT_EQ(created.out, "3 files packed into " + m_dir + "/patch_dir.zpk\n");
  // level02.dat is in the base but not in mine, which is reported on standard error without
  // failing the create.
  EXPECT_NE(created.err.find("1 files of " + m_dir + "/base are not in the folder"), std::string::npos) << created.err;

  ToolResult listed = Run("list " + Quote(m_dir + "/patch"));
  EXPECT_EQ(listed.exitCode, 0);
  for (const char* path : {" data/levels/level03.dat\n", " readme.txt\n", " data/extra/new.dat\n"})
    EXPECT_NE(listed.out.find(path), std::string::npos) << path << "\n" << listed.out;
  EXPECT_EQ(listed.out.find("level01"), std::string::npos) << listed.out;

  // Nothing changed: the patch holds no files, which the library never mounts.
  ToolResult same =
      Run("create " + Quote(m_dir + "/none") + " " + Quote(shipped) + " --changed-from " + Quote(m_dir + "/base"));
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_NE(same.err.find("no file differs"), std::string::npos) << same.err;
  // With no file packed, listing the result exits with 1.
  EXPECT_EQ(Run("list " + Quote(m_dir + "/none")).exitCode, 1);

  ToolResult noBase =
      Run("create " + Quote(m_dir + "/x") + " " + Quote(mine) + " --changed-from " + Quote(m_dir + "/nobase"));
  EXPECT_EQ(noBase.exitCode, 1);
  EXPECT_NE(noBase.err.find("no archive"), std::string::npos) << noBase.err;
  // A failed comparison must not leave a half-written archive behind.
  EXPECT_FALSE(fs::exists(fs::u8path(m_dir + "/x_dir.zpk")));
}

// ---------------------------------------------------------------------------
// list and verify --json

TEST_F(ZpkGame, ListAndVerifyJson) {
  std::string base = m_dir + "/a";
  zpkwriter::Options options;
  // A preload of 2 bytes and embedding of small files give the list document entries with preload,
  // embedded and chunk values that differ from one another.
  options.preloadBytes = 2;
  options.embedMaxBytes = 4;
  // The three sizes add up to 20+5+1 = 26, the totalBytes in the document.
  Pack(base, {{"Sub/Big.bin", std::string(20, 'b')}, {"small.txt", "tiny!"}, {"odd\"name\\x.dat", "q"}}, options);
  // The archive member is built from the escaped path because the temporary folder's path appears
  // verbatim in the output.
  std::string archive = "\"archive\":\"" + JsonEscaped(base) + "\"";
  ToolResult listed = RunJson("list " + Quote(base) + " --json");
  EXPECT_EQ(listed.exitCode, 0);
  // The writer stores "\" as "/" in names.
  EXPECT_EQ(
      listed.out,
      "{" + archive +
          R"(,"version":2,"damaged":false,"fileCount":3,"totalBytes":26,"files":[)"
          R"({"path":"sub/big.bin","size":20,"preload":2,"chunk":0,"embedded":false,"offset":0,"crc":"8ad0642c"},)"
          R"({"path":"odd\"name/x.dat","size":1,"preload":1,"chunk":32767,"embedded":true,"offset":0,"crc":"f500ae27"},)"
          R"({"path":"small.txt","size":5,"preload":2,"chunk":32767,"embedded":true,"offset":0,"crc":"7c833d50"}]})"
          "\n");

  // A sound archive verifies with an empty faults list and exit code 0.
  ToolResult verified = RunJson("verify " + Quote(base) + " --json");
  EXPECT_EQ(verified.exitCode, 0);
  EXPECT_EQ(verified.out, "{" + archive +
                              R"(,"ok":true,"fileCount":3,"faults":[]})"
                              "\n");

  std::string chunk = ReadFile(base + "_000.zpk");
  // Byte 5 of chunk 000 lies in sub/big.bin, the only file stored there (offset 0, 20 bytes; the
  // other two are embedded), so the fault names that file.
  chunk[5] ^= 1;
  WriteFile(base + "_000.zpk", chunk);
  // --json placed before the command is accepted as well.
  verified = RunJson("--json verify " + Quote(base));
  EXPECT_EQ(verified.exitCode, 1);
  EXPECT_NE(verified.out.find(R"("ok":false,"fileCount":3,"faults":[{"kind":"crc-mismatch","path":"sub/big.bin",)"
                              R"("message":"CRC mismatch (stored 8ad0642c, data )"),
            std::string::npos)
      << verified.out;

  // When there is no archive, nothing is printed to standard output, not even an error document.
  ToolResult missing = Run("list " + Quote(m_dir + "/none") + " --json");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  // extract has no --json form, so the option is a usage error with exit code 2.
  EXPECT_EQ(Run("extract " + Quote(base) + " " + Quote(m_dir + "/out") + " --json").exitCode, 2);
}

// Archive names are bytes: what is not UTF-8 must not break the document.
TEST_F(ZpkGame, JsonTextStaysValidUtf8) {
  // Each name goes through the writer as raw bytes.
  std::string base = m_dir + "/u";
  Pack(base, {{"caf\xC3\xA9.dat", "1"},        // UTF-8: kept
              {"bad\xFF\xC3.dat", "2"},        // a stray byte, a cut sequence
              {"tab\x01\x7F.dat", "3"},        // control characters
              {"sur\xED\xA0\x80.dat", "4"}});  // an encoded surrogate
  // RunJson also rejects unescaped control characters in the output.
  ToolResult listed = RunJson("list " + Quote(base) + " --json");
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  for (const char* path : {"\"caf\xC3\xA9.dat\"", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD.dat\"", "\"tab\\u0001\x7F.dat\"",
                           "\"sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.dat\""})
    EXPECT_NE(listed.out.find(path), std::string::npos) << path << "\n" << listed.out;
}

// ---------------------------------------------------------------------------
// mounts and which

TEST_F(ZpkGame, MountsShowsSearchOrderAndWhatIsWrong) {
  // The folder has missing and damaged archives, so mounts exits with 1.
  std::string game = MakeGame();
  ToolResult text = Run("mounts " + Quote(game));
  EXPECT_EQ(text.exitCode, 1) << text.err;
  // Last mounted, first searched; the [$X360] entry is dropped.
  EXPECT_EQ(text.out.find("xbox"), std::string::npos) << text.out;
  // Fragments that must appear in this order; the text between them, such as the cut archive's
  // counts, is not checked.
  std::vector<std::string> lines = {
      game + ": qorin_zpks.vdf names 5 archives, spewfileio off\n",
      "search order (first searched first):\n",
      "  1. zpks\\patch  version 2, 2 files, 9 bytes, ok\n",
      "  2. zpks\\cut  version 2, ",
      ", DAMAGED\n       index tree damaged after ",
      "  3. zpks\\short  version 2, 1 files, 3000 bytes, DAMAGED\n"
      "       chunk 000 is missing or shorter than 3000 bytes (needed by a.dat)\n",
      "  4. zpks\\base  version 2, 3 files, 14 bytes, ok\n",
      "not mounted:\n  zpks\\gone  missing: cannot open zpks\\gone_dir.zpk\n",
  };
  // Each search starts after the previous match, so the fragments must appear in this order.
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = text.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin\n" << text.out;
    // After a miss the position is kept, so a later fragment can still be found and reported on
    // its own.
    if (found != std::string::npos) at = found + line.size();
  }

  // The same report as one JSON document, checked part by part in the same order.
  ToolResult json = RunJson("mounts " + Quote(game) + " --json");
  EXPECT_EQ(json.exitCode, 1);
  const char* parts[] = {
      R"("config":"qorin_zpks.vdf","configStatus":"ok","spewfileio":false,"configMessages":[],"mounted":[)",
      R"({"position":1,"name":"patch","base":"zpks\\patch","directoryFile":")",
      R"(patch_dir.zpk","version":2,)"
      R"("fileCount":2,"totalBytes":9,"sound":true,"faults":[]},)",
      R"({"position":2,"name":"cut","base":"zpks\\cut",)",
      R"("sound":false,"faults":[{"kind":"tree-damaged","path":null,"message":"index tree damaged after )",
      R"({"position":3,"name":"short","base":"zpks\\short","directoryFile":")",
      R"(short_dir.zpk","version":2,)"
      R"("fileCount":1,"totalBytes":3000,"sound":false,"faults":[{"kind":"chunk-short","path":"a.dat",)"
      R"j("message":"chunk 000 is missing or shorter than 3000 bytes (needed by a.dat)"}]},)j",
      R"({"position":4,"name":"base","base":"zpks\\base","directoryFile":")",
      R"(base_dir.zpk","version":2,)"
      R"("fileCount":3,"totalBytes":14,"sound":true,"faults":[]}],)",
      R"("notMounted":[{"name":"gone","base":"zpks\\gone","reason":"missing",)"
      R"("message":"missing: cannot open zpks\\gone_dir.zpk"}],"ok":false})",
  };
  // Reset for the JSON output; the search works as for the text lines above.
  at = 0;
  for (const char* part : parts) {
    size_t found = json.out.find(part, at);
    EXPECT_NE(found, std::string::npos) << part << "\nin\n" << json.out;
    if (found != std::string::npos) at = found + strlen(part);
  }
}

TEST_F(ZpkGame, MountsOfFoldersWithoutArchivesToMount) {
  std::string game = m_dir + "/g";
  Pack(game + "/zpks/base", {{"a.dat", "a"}});
  // Copies a sound directory file and changes only its version byte, so the copy fails on the
  // version and nothing else.
  std::string v3 = ReadFile(game + "/zpks/base_dir.zpk");
  v3[4] = 3;  // header version
  WriteFile(game + "/zpks/v3_dir.zpk", v3);
  struct Row {
    const char* name;
    const char* config;  // null: no configuration file
    int exitCode;
    const char* text;
    const char* json;
  } rows[] = {
      {"no configuration", nullptr, 1, "no qorin_zpks.vdf; the game mounts the application's installed depots",
       R"("configStatus":"missing","spewfileio":false,"configMessages":[],"mounted":[],"notMounted":[],"ok":false})"},
      {"no mount key", "\"zpks\" { \"spewfileio\" \"1\" }", 1, "has no \"mount\" key",
       R"("configStatus":"no-mount-key","spewfileio":true,"configMessages":[],"mounted":[],"notMounted":[],)"},
      {"does not parse", "\"zpks\" { \"mount\" { \"a\" } }", 1,
       "does not parse; the game's start-up fails\n  KeyValues Error: RecursiveLoadFromBuffer:  got } in key",
       R"("configStatus":"unparsable","spewfileio":false,"configMessages":["KeyValues Error: RecursiveLoadFromBuffer)"},
      {"empty mount block", "\"zpks\" { \"mount\" { } }", 0,
       "names 0 archives, spewfileio off\nno archive is mounted\n",
       R"("configStatus":"ok","spewfileio":false,"configMessages":[],"mounted":[],"notMounted":[],"ok":true})"},
      {"unknown version; the same relative path twice",
       "\"zpks\" { \"mount\" { \"v\" \"zpks/v3\" \"b\" \"zpks/base\" \"again\" \"zpks/base\" } }", 1,
       "  1. zpks/base  version 2, 1 files, 1 bytes, ok\n  2. zpks/base  version 2, 1 files, 1 bytes, ok\n"
       "not mounted:\n  zpks/v3  not an archive: Unknown version 3 for zpk ",
       // The message names the archive as the library opened it (absolute).
       R"("notMounted":[{"name":"v","base":"zpks/v3","reason":"empty","message":"not an archive: Unknown version 3 for zpk )"},
  };
  // Rows run one after another in the same game folder, so each starts by removing the previous
  // row's configuration file.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // fs::remove does nothing when the file is absent, which is the case for the first row.
    fs::remove(fs::u8path(game + "/qorin_zpks.vdf"));
    if (row.config) WriteFile(game + "/qorin_zpks.vdf", row.config);
    ToolResult text = Run("mounts " + Quote(game));
    EXPECT_EQ(text.exitCode, row.exitCode) << text.err;
    EXPECT_NE(text.out.find(row.text), std::string::npos) << text.out;
    ToolResult json = RunJson("mounts " + Quote(game) + " --json");
    EXPECT_EQ(json.exitCode, row.exitCode);
    EXPECT_NE(json.out.find(row.json), std::string::npos) << json.out;
  }
}

// The quick check reads through the library: data embedded in the directory
// file is checked like a chunk file's.
TEST_F(ZpkGame, MountsChecksEmbeddedData) {
  std::string game = m_dir + "/g";
  zpkwriter::Options options;
  // With a 100-byte embed limit, both files (40 and 60 bytes) are stored inside the directory
  // file, 100 bytes in all.
  options.embedMaxBytes = 100;
  Pack(game + "/zpks/small", {{"a.txt", std::string(40, 'a')}, {"b.txt", std::string(60, 'b')}}, options);
  WriteFile(game + "/qorin_zpks.vdf", "\"zpks\" { \"mount\" { \"small\" \"zpks/small\" } }");
  ToolResult sound = Run("mounts " + Quote(game));
  EXPECT_EQ(sound.exitCode, 0) << sound.out;
  // Exit code 0 and "ok" need every one of the 100 embedded bytes to read back intact.
  EXPECT_NE(sound.out.find("  1. zpks/small  version 2, 2 files, 100 bytes, ok\n"), std::string::npos) << sound.out;
  std::string dirFile = ReadFile(game + "/zpks/small_dir.zpk");
  // Dropping one byte from the end cuts the embedded data to 99 bytes, so the quick check reports
  // it as shorter than 100.
  WriteFile(game + "/zpks/small_dir.zpk", dirFile.substr(0, dirFile.size() - 1));
  ToolResult cut = Run("mounts " + Quote(game));
  EXPECT_EQ(cut.exitCode, 1) << cut.out;
  EXPECT_NE(cut.out.find("  1. zpks/small  version 2, 2 files, 100 bytes, DAMAGED\n"
                         "       the directory file's embedded data is missing or shorter than 100 bytes"),
            std::string::npos)
      << cut.out;
}

// Each row is a path as a user would type it, the text after "PATH: ", and the start of that
// path's JSON object.
TEST_F(ZpkGame, WhichResolvesPathsAsTheLibraryDoes) {
  std::string game = MakeGame();
  struct Row {
    const char* path;
    const char* text;  // the line after "PATH: "
    const char* json;  // the path's object after its "path" member
  } rows[] = {
      {"data/levels/level03.dat", "zpks\\patch (#1)  size 6, preload 0, chunk 000",
       R"("normalised":"data\\levels\\level03.dat","servedBy":"archive",)"
       R"("archive":{"position":1,"name":"patch","base":"zpks\\patch"},"size":6,"preload":0,"chunk":0,"embedded":false})"},
      {"DATA\\Levels\\LEVEL01.DAT", "zpks\\base (#4)  size 3, preload 0, chunk 000",
       R"("normalised":"DATA\\Levels\\LEVEL01.DAT","servedBy":"archive",)"
       R"("archive":{"position":4,"name":"base","base":"zpks\\base"},"size":3,"preload":0,"chunk":0,"embedded":false})"},
      {"data//levels/x/../level01.dat", "zpks\\base (#4)  size 3, preload 0, chunk 000",
       R"("normalised":"data\\levels\\level01.dat","servedBy":"archive",)"},
      {"./x/../readme.txt", "zpks\\base (#4)  size 6, preload 0, chunk 000",
       R"("normalised":"readme.txt","servedBy":"archive",)"},
      {"data/new.dat", "zpks\\patch (#1)  size 3, preload 0, chunk 000",  // also on disk: the archive wins
       R"("normalised":"data\\new.dat","servedBy":"archive",)"},
      {"data/levels/level01.", "not found",  // an empty extension is not "no extension"
       R"("normalised":"data\\levels\\level01.","servedBy":"none","archive":null,"size":null})"},
      {"/readme.txt", "not found",  // a leading separator keeps its meaning
       R"("normalised":"\\readme.txt","servedBy":"none","archive":null,"size":null})"},
      {"loose.txt", "disk  size 10", R"("normalised":"loose.txt","servedBy":"disk","archive":null,"size":10})"},
      {"data/levels", "not found", R"("normalised":"data\\levels","servedBy":"none")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::string args = "which " + Quote(game) + " " + Quote(row.path);
    ToolResult text = Run(args);
    // Every row that is not "not found" expects exit code 0; a miss gives 1.
    bool found = strcmp(row.text, "not found") != 0;
    EXPECT_EQ(text.exitCode, found ? 0 : 1) << text.err;
    EXPECT_EQ(text.out, std::string(row.path) + ": " + row.text + "\n");
    ToolResult json = RunJson(args + " --json");
    EXPECT_EQ(json.exitCode, found ? 0 : 1);
    // The object starts with the path as given, escaped, so backslashes in the row appear doubled.
    std::string object = "{\"path\":\"" + JsonEscaped(row.path) + "\"," + row.json;
    EXPECT_NE(json.out.find(object), std::string::npos) << object << "\nin\n" << json.out;
  }
  // Several paths: one line each, in order; one miss makes the status 1.
  ToolResult many = Run("which " + Quote(game) + " readme.txt nothing.dat loose.txt");
  // One path not found among three is enough to make the exit code 1, while every path still gets
  // its line.
  EXPECT_EQ(many.exitCode, 1);
  EXPECT_EQ(many.out,
            "readme.txt: zpks\\base (#4)  size 6, preload 0, chunk 000\nnothing.dat: not found\n"
            "loose.txt: disk  size 10\n");
  // which without a path is a usage error.
  EXPECT_EQ(Run("which " + Quote(game)).exitCode, 2);
  // A game folder that does not exist is reported with 1, not as a usage error.
  EXPECT_EQ(Run("which " + Quote(m_dir + "/nowhere") + " a.dat").exitCode, 1);
}

// Paths that name the game folder itself lose it, as the game's own do; an
// absolute base path with "\" separators that repeats a mounted one is not
// mounted again, while a relative one is. (Native builds read such a path
// with "\" as the separator too.)
TEST_F(ZpkGame, AbsolutePathsAgainstTheGameFolder) {
  std::string game = MakeGame();
  // The game folder's own path with "\" as separator, as the game's configuration would write it.
  std::string abs = game;
  for (char& c : abs)
    if (c == '/') c = '\\';
  // Three entries reach the same archive: relative, absolute in capitals, and relative again under
  // another name.
  WriteFile(game + "/qorin_zpks.vdf", "\"zpks\" { \"mount\" { \"base\" \"zpks\\base\" \"same\" \"" + abs +
                                          "\\ZPKS\\BASE\" \"rel\" \"zpks\\base\" } }");
  ToolResult text = Run("mounts " + Quote(game));
  EXPECT_EQ(text.exitCode, 0) << text.out << text.err;
  // Only the absolute entry is turned away as already mounted; both relative entries are mounted,
  // the later one first in search order.
  EXPECT_NE(text.out.find("  1. zpks\\base  version 2, 3 files, 14 bytes, ok\n"
                          "  2. zpks\\base  version 2, 3 files, 14 bytes, ok\n"
                          "not mounted:\n  " +
                          abs + "\\ZPKS\\BASE  already mounted"),
            std::string::npos)
      << text.out;
  ToolResult which = Run("which " + Quote(game) + " " + Quote(abs + "\\data\\levels\\level01.dat"));
  EXPECT_EQ(which.exitCode, 0) << which.err;
  // The absolute path loses its game-folder prefix and resolves to data\levels\level01.dat in the
  // first archive searched.
  EXPECT_EQ(which.out, abs + "\\data\\levels\\level01.dat: zpks\\base (#1)  size 3, preload 0, chunk 000\n");
}

// A patch made with --changed-from, mounted after its base, serves exactly
// the changed files.
TEST_F(ZpkGame, PatchArchiveMountedAfterItsBase) {
  // shipped and mine differ only in data/b.dat, so the patch holds that one file.
  std::string game = m_dir + "/game", shipped = m_dir + "/shipped", mine = m_dir + "/mine";
  WriteTree(shipped, {{"data/a.dat", "aaa"}, {"data/b.dat", "bbb"}});
  WriteTree(mine, {{"data/a.dat", "aaa"}, {"data/b.dat", "BBB"}});
  fs::create_directories(fs::u8path(game + "/zpks"));
  // The base must exist before the patch is made from it, because --changed-from reads it.
  ASSERT_EQ(Run("create " + Quote(game + "/zpks/base") + " " + Quote(shipped)).exitCode, 0);
  ASSERT_EQ(
      Run("create " + Quote(game + "/zpks/patch") + " " + Quote(mine) + " --changed-from " + Quote(game + "/zpks/base"))
          .exitCode,
      0);
  // Mounting patch after base puts patch first in the search order, as #1, with base as #2.
  WriteFile(game + "/qorin_zpks.vdf", "\"zpks\" { \"mount\" { \"base\" \"zpks/base\" \"patch\" \"zpks/patch\" } }");
  ToolResult which = Run("which " + Quote(game) + " data/a.dat data/b.dat");
  EXPECT_EQ(which.exitCode, 0) << which.err;
  // a.dat is not in the patch and falls through to the base; b.dat is served by the patch.
  EXPECT_EQ(which.out,
            "data/a.dat: zpks/base (#2)  size 3, preload 0, chunk 000\n"
            "data/b.dat: zpks/patch (#1)  size 3, preload 0, chunk 000\n");
}

}  // namespace
