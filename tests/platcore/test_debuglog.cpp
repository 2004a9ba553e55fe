// The log file named by QORIN_LOG, written by qorin.dll as a game loads it:
// where it goes, that it keeps what was there, and that lines from several
// threads arrive whole even when the process dies without unloading.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qorin/qorin_api.h"
#include "qtest/qtest.h"

namespace {

using MountAppFn = uint32_t(__cdecl*)(TQorinError*);
using OpenFileFn = uint32_t(__cdecl*)(const char*, const char*, TQorinError*);
using PutcFn = int(__cdecl*)(int, uint32_t, TQorinError*);
// Not implemented: the record is the fourth word, the others are not read.
using LoginFn = int(__cdecl*)(const char*, const char*, int, TQorinError*);

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.append(chunk, n);
  fclose(f);
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

struct LogLine {
  unsigned long threadId = 0;
  std::string text;
};

// "YYYY-MM-DD hh:mm:ss.mmm [thread] text": false when the line has another
// shape (a line cut or mixed with another one).
bool ParseLine(const std::string& line, LogLine* out) {
  static const char kShape[] = "dddd-dd-dd dd:dd:dd.ddd [";
  if (line.size() < sizeof(kShape)) return false;
  for (size_t i = 0; i + 1 < sizeof(kShape); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  size_t close = line.find("] ", sizeof(kShape) - 1);
  if (close == std::string::npos || close == sizeof(kShape) - 1) return false;
  std::string id = line.substr(sizeof(kShape) - 1, close - (sizeof(kShape) - 1));
  if (id.find_first_not_of("0123456789") != std::string::npos) return false;
  out->threadId = strtoul(id.c_str(), nullptr, 10);
  out->text = line.substr(close + 2);
  return true;
}

// Lines end in CR LF; a bare LF or CR would be a torn or mixed line.
std::vector<std::string> SplitLines(const std::string& bytes, std::string* fault) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      *fault = "no line end after: " + bytes.substr(start, 200);
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  for (const std::string& l : lines)
    if (l.find_first_of("\r\n") != std::string::npos) *fault = "stray line end in: " + l.substr(0, 200);
  return lines;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// What each worker thread sends, round after round.
constexpr int kThreads = 4;
constexpr int kRounds = 40;
constexpr int kCrashCode = 77;

std::string TraceTag(int thread, int round) {
  return "missing-t" + std::to_string(thread) + "-r" + std::to_string(round) + ".bin";
}

// Child: trace lines (tracing on through "-debugqorin2wrapper"), assertion
// texts and not-implemented lines from several threads at once; then the
// process ends abruptly, as in a crash: no unload, no clean-up.
[[noreturn]] void SendFromThreadsAndDie(std::vector<unsigned long>* ids) {
  auto mountApp = qtest::QorinExport<MountAppFn>("QorinMountAppFilesystem");
  auto open = qtest::QorinExport<OpenFileFn>("QorinOpenFile");
  auto putc = qtest::QorinExport<PutcFn>("QorinPutc");
  auto login = qtest::QorinExport<LoginFn>("QorinLogin");
  TQorinError err;
  mountApp(&err);  // the file-system start switches tracing on
  std::vector<std::thread> threads;
  ids->assign(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      (*ids)[t] = GetCurrentThreadId();
      TQorinError e;
      for (int r = 0; r < kRounds; ++r) {
        open(TraceTag(t, r).c_str(), "rb", &e);
        putc('x', 0x40000003u, &e);  // a disk-only call on an archive handle asserts
        login(nullptr, nullptr, 0, nullptr);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // The thread ids, for the parent to attribute lines.
  std::string list;
  for (unsigned long id : *ids) list += std::to_string(id) + "\n";
  FILE* f = fopen("thread-ids", "wb");
  if (f) {
    fwrite(list.data(), 1, list.size(), f);
    fclose(f);
  }
  TerminateProcess(GetCurrentProcess(), kCrashCode);
  for (;;) Sleep(1000);
}

TEST(DebugLog, LinesFromSeveralThreadsArriveWholeAndSurviveACrash) {
  if (qtest::InChild()) {
    SetCurrentDirectoryA(Env("QLOG_DIR").c_str());
    std::vector<unsigned long> ids;
    SendFromThreadsAndDie(&ids);
  }
  std::string dir = qtest::MakeTempDir("qlogthreads");
  std::string log = dir + "\\game.log";
  qtest::ChildResult child = qtest::RunThisTestInChild("-debugqorin2wrapper", {"QORIN_LOG=" + log, "QLOG_DIR=" + dir});
  ASSERT_EQ(child.exitCode, kCrashCode) << child.output;

  std::vector<unsigned long> ids;
  {
    std::string list = ReadFileBytes(dir + "\\thread-ids");
    for (size_t p = 0; p < list.size();) {
      size_t e = list.find('\n', p);
      ids.push_back(strtoul(list.substr(p, e - p).c_str(), nullptr, 10));
      p = e + 1;
    }
  }
  ASSERT_EQ(ids.size(), size_t(kThreads));

  std::string fault;
  std::vector<std::string> lines = SplitLines(ReadFileBytes(log), &fault);
  EXPECT_EQ(fault, "");
  ASSERT_FALSE(lines.empty());
  LogLine first;
  ASSERT_TRUE(ParseLine(lines[0], &first)) << lines[0];
  EXPECT_TRUE(StartsWith(first.text, "qorin.dll ")) << "the first line names the build: " << first.text;
  EXPECT_NE(first.text.find(", process "), std::string::npos) << first.text;

  // Per thread: its trace lines in its own order, and every line whole.
  std::vector<int> nextRound(kThreads, 0), asserts(kThreads, 0), notImpl(kThreads, 0);
  for (const std::string& line : lines) {
    LogLine parsed;
    ASSERT_TRUE(ParseLine(line, &parsed)) << "torn or mixed line: " << line.substr(0, 300);
    int t = 0;
    while (t < kThreads && ids[t] != parsed.threadId) ++t;
    if (t == kThreads) continue;  // the main thread's set-up lines
    const std::string& text = parsed.text;
    if (text == "Wrapper not implemented:QorinLogin") {
      ++notImpl[t];
    } else if (text.find(" : Assertion Failed: !(hFile & ZPK_FILE_HANDLE_FLAG)") != std::string::npos) {
      EXPECT_NE(text.find("src"), std::string::npos) << text;
      EXPECT_EQ(text.find("Wrapper"), std::string::npos) << "mixed: " << text;
      ++asserts[t];
    } else if (StartsWith(text, "open file missing-t")) {
      std::string expected = "open file " + TraceTag(t, nextRound[t]) + ", mode rb,";
      EXPECT_TRUE(StartsWith(text, expected)) << "expected " << expected << " in: " << text;
      EXPECT_EQ(text.find("Wrapper"), std::string::npos) << "mixed: " << text;
      EXPECT_EQ(text.find("Assertion"), std::string::npos) << "mixed: " << text;
      ++nextRound[t];
    } else {
      ADD_FAILURE() << "unexpected line from a worker thread: " << text.substr(0, 300);
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(nextRound[t], kRounds) << "trace lines";
    EXPECT_EQ(notImpl[t], kRounds) << "not-implemented lines";
    EXPECT_EQ(asserts[t], kRounds) << "assertion texts";
  }
}

// Child: loads the library with QORIN_LOG as the parent set it, sends one
// not-implemented line, then checks the file named by QLOG_EXPECT ("<pid>"
// standing for its own process id; empty: no file anywhere in QLOG_DIR).
void CheckWhereTheLogGoes() {
  std::string dir = Env("QLOG_DIR");
  auto login = qtest::QorinExport<LoginFn>("QorinLogin");
  ASSERT_EQ(login(nullptr, nullptr, 0, nullptr), 0);
  std::string expect = Env("QLOG_EXPECT");
  if (expect.empty()) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((dir + "\\*.log").c_str(), &data);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "unexpected log " << data.cFileName;
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    return;
  }
  size_t pid = expect.find("<pid>");
  if (pid != std::string::npos) expect.replace(pid, 5, std::to_string(GetCurrentProcessId()));
  std::string bytes = ReadFileBytes(dir + "\\" + expect);
  EXPECT_TRUE(StartsWith(bytes, Env("QLOG_BEFORE"))) << "earlier contents kept: " << bytes;
  std::string fault;
  std::vector<std::string> lines = SplitLines(bytes.substr(Env("QLOG_BEFORE").size()), &fault);
  EXPECT_EQ(fault, "");
  // The library's first line, then its one line. The test program links the
  // diagnostics too, but only the library opens the log.
  ASSERT_EQ(lines.size(), 2u) << bytes;
  LogLine header, line;
  ASSERT_TRUE(ParseLine(lines[0], &header)) << lines[0];
  ASSERT_TRUE(ParseLine(lines[1], &line)) << lines[1];
  EXPECT_TRUE(StartsWith(header.text, "qorin.dll ")) << header.text;
  EXPECT_NE(header.text.find(", process " + std::to_string(GetCurrentProcessId()) + ", "), std::string::npos)
      << header.text;
  EXPECT_NE(header.text.find("test_debuglog.exe"), std::string::npos) << "names the program: " << header.text;
  EXPECT_EQ(line.text, "Wrapper not implemented:QorinLogin");
  EXPECT_EQ(line.threadId, GetCurrentThreadId());
}

TEST(DebugLog, FileOrFolderNamedByTheVariable) {
  if (qtest::InChild()) {
    CheckWhereTheLogGoes();
    return;
  }
  struct Row {
    const char* name;
    const char* value;   // relative to the scratch folder; "" stands for the folder itself
    const char* before;  // contents of "kept.log" made before the run
    const char* expect;  // file that must hold the lines, relative to the folder
  };
  static const Row kRows[] = {
      {"a file", "\\player.log", nullptr, "player.log"},
      {"an existing file is appended to", "\\kept.log", "earlier line\r\n", "kept.log"},
      {"a folder", "", nullptr, "qorin-<pid>.log"},
      {"a folder with a separator", "\\", nullptr, "qorin-<pid>.log"},
      {"a folder with a forward slash", "/", nullptr, "qorin-<pid>.log"},
      {"a file in a missing folder", "\\absent\\x.log", nullptr, ""},
      {"a missing folder", "\\absent\\", nullptr, ""},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    std::string dir = qtest::MakeTempDir("qlogwhere");
    std::string before = row.before ? row.before : "";
    if (row.before) WriteFileBytes(dir + "\\kept.log", before);
    qtest::ChildResult child =
        qtest::RunThisTestInChild("", {"QORIN_LOG=" + dir + row.value, "QLOG_DIR=" + dir,
                                       std::string("QLOG_EXPECT=") + row.expect, "QLOG_BEFORE=" + before});
    EXPECT_EQ(child.exitCode, 0) << child.output;
  }
}

}  // namespace
