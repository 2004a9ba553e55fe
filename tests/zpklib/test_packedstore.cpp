// The archive reader on disk: directory-file headers, chunk files, the
// embedded data section, reads across the preload boundary, the fatal errors
// and reads from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platcore/platform.h"
#include "qtest/qtest.h"
#include "qtest/spewrecorder.h"
#include "zpklib/packedstore.h"
#include "zpktestutil.h"
#include "zpkwriter.h"

using zpktest::DirectoryFile;
using zpktest::TreeBytes;
using zpktest::WriteFile;

namespace {

using qtest::SpewRecorder;

std::string ReadAll(CPackedStore& store, const char* path) {
  PackedFile_t file = store.Find(path);
  if (!file.IsValid()) return "<miss>";
  std::string out(size_t(file.fileSize) + 8, '\0');
  int got = store.Read(file, &out[0], int(out.size()));
  out.resize(size_t(got > 0 ? got : 0));
  return out;
}

class PackedStoreDisk : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = qtest::MakeTempDir("zpkstore"); }
  // After the derived fixtures' stores have closed their files.
  ~PackedStoreDisk() override {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(m_dir), ec);
  }
  std::string Base(const char* name = "arc") const { return m_dir + "/" + name; }
  std::string m_dir;
};

// A tree with one file whose 5 data bytes lie in the embedded section at
// offset 3, and one whose bytes lie in chunk 0 at offset 2.
std::string EmbeddedTree() {
  TreeBytes t;
  t.Str("txt")
      .Str(" ")
      .Entry("emb", "PP", {{ZPK_EMBEDDED_CHUNK, 3, 5}})
      .Entry("chunk", "", {{0, 2, 4}})
      .End()
      .End()
      .End();
  return t.Bytes();
}

TEST_F(PackedStoreDisk, HeaderFormsPlaceTheTreeAndTheEmbeddedData) {
  struct Row {
    const char* name;
    int version;
    int headerSize;
  } rows[] = {{"version 1", 1, 12}, {"version 2", 2, 28}, {"version 0", 0, 28}, {"version -1", -1, 28}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string base = Base(row.name);
    ASSERT_TRUE(WriteFile(base + "_dir.zpk", DirectoryFile(row.version, EmbeddedTree(), "xxxHELLOyyy")));
    ASSERT_TRUE(WriteFile(base + "_000.zpk", "..DATA.."));
    CPackedStore store;
    store.Open(base.c_str());
    EXPECT_EQ(store.HeaderSize(), row.headerSize);
    EXPECT_EQ(store.Version(), row.version);
    EXPECT_FALSE(store.IsDamaged());
    EXPECT_EQ(ReadAll(store, "emb.txt"), "PPHELLO");
    EXPECT_EQ(ReadAll(store, "chunk.txt"), "DATA");
  }
}

TEST_F(PackedStoreDisk, HeaderlessAndShortFilesAreWholeTrees) {
  TreeBytes t;
  t.Str("txt").Str(" ").Preloaded("a", "headerless").End().End().End();
  struct Row {
    const char* name;
    std::string bytes;
    bool hasFile;
  } rows[] = {
      {"no header", DirectoryFile(zpktest::NO_HEADER, t.Bytes(), ""), true},
      {"shorter than a header", std::string(5, '\0'), false},
      {"other signature", std::string("\x35\x12\xAA\x55", 4) + t.Bytes(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string base = Base(row.name);
    ASSERT_TRUE(WriteFile(base + "_dir.zpk", row.bytes));
    CPackedStore store;
    store.Open(base.c_str());
    EXPECT_EQ(store.HeaderSize(), 0);
    EXPECT_EQ(store.TreeSize(), row.bytes.size());
    EXPECT_EQ(ReadAll(store, "a.txt"), row.hasFile ? "headerless" : "<miss>");
  }
}

TEST_F(PackedStoreDisk, OpensTheBasePathItselfWhenNoDirectoryFileExists) {
  TreeBytes t;
  t.Str("txt").Str(" ").Entry("e", "", {{ZPK_EMBEDDED_CHUNK, 0, 3}}).End().End().End();
  std::string name = Base("single.zpk");
  ASSERT_TRUE(WriteFile(name, DirectoryFile(2, t.Bytes(), "abc")));
  CPackedStore store;
  store.Open(name.c_str());
  EXPECT_EQ(ReadAll(store, "e.txt"), "abc");

  CPackedStore missing;
  missing.Open(Base("nothing").c_str());
  EXPECT_TRUE(missing.IsEmpty());
  EXPECT_FALSE(missing.Find("e.txt").IsValid());
}

TEST_F(PackedStoreDisk, TreeSizeBeyondTheFileIsCutAtTheFileEnd) {
  std::string file = DirectoryFile(2, EmbeddedTree(), "");
  file[8] = char(0xFF);  // tree size 0x...FF: far beyond the file
  file[9] = char(0x7F);
  ASSERT_TRUE(WriteFile(Base() + "_dir.zpk", file));
  CPackedStore store;
  store.Open(Base().c_str());
  EXPECT_TRUE(store.IsDamaged());
  EXPECT_EQ(store.TreeSize(), file.size() - 28);
  EXPECT_TRUE(store.Find("emb.txt").IsValid());
}

TEST_F(PackedStoreDisk, AbsoluteKeyIsLowerCaseWithBackslashes) {
  CPackedStore store;
  store.Open("Sub/Dir/ARC");
  std::string key = store.AbsoluteKey();
  EXPECT_STREQ(store.BasePath(), "Sub/Dir/ARC");
  ASSERT_GT(key.size(), 12u);
  EXPECT_EQ(key.substr(key.size() - 12), "\\sub\\dir\\arc");
  EXPECT_EQ(key.find('/'), std::string::npos);
  for (char c : key) EXPECT_FALSE(c >= 'A' && c <= 'Z') << key;
}

// ---------------------------------------------------------------------------
// Reads

class PackedStoreReads : public PackedStoreDisk {
 protected:
  void SetUp() override {
    PackedStoreDisk::SetUp();
    // "split": 4 preload bytes "0123", then "456789" at offset 3 of chunk 2.
    TreeBytes t;
    t.Str("bin")
        .Str(" ")
        .Entry("split", "0123", {{2, 3, 6}})
        .Entry("nochunk", "AB", {{7, 0, 5}})  // chunk 7 does not exist
        .Entry("short", "", {{2, 8, 10}})     // runs past the end of chunk 2
        .End()
        .End()
        .End();
    ASSERT_TRUE(WriteFile(Base() + "_dir.zpk", DirectoryFile(2, t.Bytes(), "")));
    ASSERT_TRUE(WriteFile(Base() + "_002.zpk", "---456789--"));
    m_store.Open(Base().c_str());
  }
  CPackedStore m_store;
};

TEST_F(PackedStoreReads, ReadsJoinPreloadAndChunkBytes) {
  struct Row {
    int start, count;
    const char* expected;
  } rows[] = {
      {0, 10, "0123456789"}, {2, 5, "23456"}, {0, 4, "0123"}, {4, 3, "456"}, {3, 1, "3"},
      {8, 100, "89"},        {10, 5, ""},     {12, 5, ""},    {0, 0, ""},    {5, -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.start) + "+" + std::to_string(row.count));
    PackedFile_t file = m_store.Find("split.bin");
    ASSERT_EQ(file.fileSize, 10);
    file.position = row.start;
    unsigned char buf[128];
    qtest::Fill(buf, sizeof(buf));
    int got = m_store.Read(file, buf, row.count);
    size_t n = strlen(row.expected);
    EXPECT_EQ(got, int(n));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), row.expected);
    EXPECT_EQ(buf[n], 0xCC);  // nothing written past the bytes read
    EXPECT_EQ(file.position, row.start + int(n));
  }
}

// Cursors that share one chunk stream each get their own bytes, whatever
// the order of their reads, also after a read that hit the end of the chunk.
TEST_F(PackedStoreReads, InterleavedCursorsOnOneChunkReadTheirOwnBytes) {
  SpewRecorder spew;
  PackedFile_t a = m_store.Find("split.bin"), b = m_store.Find("split.bin"), s = m_store.Find("short.bin");
  std::string gotA, gotB;
  char c[16];
  for (int step = 0; step < 10; ++step) {
    if (step == 6) {
      EXPECT_EQ(m_store.Read(s, c, 16), 3);  // leaves the stream at the end of the chunk
    }
    if (m_store.Read(a, c, 1) == 1) gotA += c[0];
    if (step % 2 == 0 && m_store.Read(b, c, 2) > 0) gotB.append(c, 2);
  }
  EXPECT_EQ(gotA, "0123456789");
  EXPECT_EQ(gotB, "0123456789");
}

TEST_F(PackedStoreReads, MissingChunkFileYieldsOnlyThePreloadBytes) {
  SpewRecorder spew;
  PackedFile_t file = m_store.Find("nochunk.bin");
  char buf[16];
  EXPECT_EQ(m_store.Read(file, buf, 16), 2);
  EXPECT_EQ(std::string(buf, 2), "AB");
  EXPECT_EQ(file.position, 2);
  EXPECT_EQ(m_store.Read(file, buf, 16), 0);
  EXPECT_EQ(file.position, 2);
  EXPECT_EQ(spew.Text(SPEW_ERROR), "");
}

TEST_F(PackedStoreReads, ShortChunkReadAssertsAndReturnsTheShortCount) {
  SpewRecorder spew;
  PackedFile_t file = m_store.Find("short.bin");
  char buf[16];
  EXPECT_EQ(m_store.Read(file, buf, 16), 3);
  EXPECT_EQ(std::string(buf, 3), "9--");
  EXPECT_EQ(file.position, 3);
  EXPECT_NE(spew.Text(SPEW_ASSERT).find("Assertion Failed: nRead == nNumBytes"), std::string::npos)
      << spew.Text(SPEW_ASSERT);
}

// An archive with chunk files 1 and 513, which share chunk slot 1.
class PackedStoreSlots : public PackedStoreDisk {
 protected:
  void Open(const TreeBytes& tree) {
    ASSERT_TRUE(WriteFile(Base() + "_dir.zpk", DirectoryFile(2, tree.Bytes(), "")));
    ASSERT_TRUE(WriteFile(Base() + "_001.zpk", "one"));
    ASSERT_TRUE(WriteFile(Base() + "_513.zpk", "513"));
    store.Open(Base().c_str());
  }
  CPackedStore store;
};

// A preload-only file names chunk 1: had its read opened chunk 1, reading
// chunk 513 afterwards would be a slot clash.
TEST_F(PackedStoreSlots, PreloadOnlyFilesOpenNoChunkFile) {
  TreeBytes t;
  t.Str("txt").Str(" ").Preloaded("pre", "all inline", 1).Entry("far", "", {{513, 0, 3}}).End().End().End();
  SpewRecorder spew;
  Open(t);
  EXPECT_EQ(ReadAll(store, "pre.txt"), "all inline");
  EXPECT_EQ(ReadAll(store, "far.txt"), "513");
  EXPECT_EQ(spew.Text(SPEW_ERROR), "");
}

TEST_F(PackedStoreSlots, SlotClashWithAReturningOutputYieldsNoChunkBytes) {
  TreeBytes t;
  t.Str("txt").Str(" ").Entry("a", "", {{1, 0, 3}}).Entry("b", "B", {{513, 0, 3}}).End().End().End();
  SpewRecorder spew;
  Open(t);
  EXPECT_EQ(ReadAll(store, "a.txt"), "one");
  EXPECT_EQ(ReadAll(store, "b.txt"), "B");
  EXPECT_EQ(spew.Text(SPEW_ERROR), "Exceeded limit of number of zpk files supported (512)!\n");
  EXPECT_EQ(ReadAll(store, "a.txt"), "one");  // the slot still serves chunk 1
}

// ---------------------------------------------------------------------------
// Fatal errors end the process with exit code 1 and their message.

// Offsets are unsigned 32-bit values and chunk positions 64-bit: an entry at
// 2 GiB and more reads its bytes, and the entries after it stay. The chunk
// file is sparse (no 2 GiB of real data).
TEST_F(PackedStoreDisk, EntriesPastTwoGigabytesReadTheirBytes) {
  const uint32_t kFar = 0xF0000000u;
  TreeBytes t;
  t.Str("bin").Str(" ").Entry("far", "pre", {{0, kFar, 6}}).Entry("near", "", {{0, 0, 4}});
  t.Preloaded("after", "kept").End().End().End();
  ASSERT_TRUE(WriteFile(Base() + "_dir.zpk", DirectoryFile(2, t.Bytes(), "")));
  FILE* chunk = zpktest::OpenUtf8(Base() + "_000.zpk", "wb");
  ASSERT_NE(chunk, nullptr);
  fwrite("near", 1, 4, chunk);
#ifdef _WIN32
  ASSERT_EQ(_fseeki64(chunk, int64_t(kFar), SEEK_SET), 0);
#else
  ASSERT_EQ(fseeko(chunk, off_t(kFar), SEEK_SET), 0);
#endif
  fwrite("faraway", 1, 7, chunk);
  fclose(chunk);
  {
    CPackedStore store;
    store.Open(Base().c_str());
    EXPECT_FALSE(store.IsDamaged());
    EXPECT_EQ(ReadAll(store, "far.bin"), "prefarawa");
    EXPECT_EQ(ReadAll(store, "near.bin"), "near");
    EXPECT_EQ(ReadAll(store, "far.bin"), "prefarawa") << "back past 2 GiB after a read near the start";
    EXPECT_EQ(ReadAll(store, "after.bin"), "kept");
  }
  std::error_code ec;
  std::filesystem::remove(std::filesystem::u8path(Base() + "_000.zpk"), ec);
}

TEST_F(PackedStoreDisk, FatalErrorsEndTheProcess) {
  struct Row {
    const char* name;
    int version;
    int chunkA, chunkB;
    const char* message;
  } rows[] = {
      {"unknown version", 3, 0, 0, "Unknown version 3 for zpk "},
      {"chunk slot clash", 2, 1, 513, "Exceeded limit of number of zpk files supported (512)!"},
      {"directory file and chunk 511", 2, 511, ZPK_EMBEDDED_CHUNK,
       "Exceeded limit of number of zpk files supported (512)!"},
  };
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
    const Row& row = rows[i];
    std::string which = std::to_string(i);
    if (qtest::InChild()) {
      const char* rowInChild = getenv("ZPK_FATAL_ROW");
      if (!rowInChild || which != rowInChild) continue;
      TreeBytes t;
      t.Str("txt")
          .Str(" ")
          .Entry("a", "", {{uint16_t(row.chunkA), 0, 1}})
          .Entry("b", "", {{uint16_t(row.chunkB), 0, 1}});
      t.End().End().End();
      ASSERT_TRUE(WriteFile(Base() + "_dir.zpk", DirectoryFile(row.version, t.Bytes(), "E")));
      char number[16];
      snprintf(number, sizeof(number), "_%03d.zpk", row.chunkA);
      ASSERT_TRUE(WriteFile(Base() + number, "A"));
      snprintf(number, sizeof(number), "_%03d.zpk", row.chunkB);
      ASSERT_TRUE(WriteFile(Base() + number, "B"));
      CPackedStore store;
      store.Open(Base().c_str());
      ReadAll(store, "a.txt");
      ReadAll(store, "b.txt");
      printf("child went on\n");
      return;
    }
    SCOPED_TRACE(row.name);
    qtest::ChildResult r = qtest::RunThisTestInChild("", {"ZPK_FATAL_ROW=" + which});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("child went on"), std::string::npos) << r.output;
  }
}

// ---------------------------------------------------------------------------
// Threads

TEST_F(PackedStoreDisk, ThreadsReadDifferentFilesAcrossChunkFilesAtOnce) {
  std::vector<zpkwriter::Source> sources;
  for (int i = 0; i < 48; ++i) {
    zpkwriter::Source s;
    s.archivePath = "t/file" + std::to_string(i) + ".bin";
    s.bytes.resize(size_t(1000 + i * 997));
    for (size_t k = 0; k < s.bytes.size(); ++k) s.bytes[k] = char((k * 131 + size_t(i) * 7) >> 3);
    sources.push_back(s);
  }
  zpkwriter::Options options;
  options.preloadBytes = 100;
  options.maxChunkBytes = 40000;  // several chunk files
  std::string error;
  ASSERT_TRUE(zpkwriter::WriteArchive(Base(), sources, options, &error)) << error;
  CPackedStore store;
  store.Open(Base().c_str());
  ASSERT_GE(zpktest::ReadFile(Base() + "_003.zpk").size(), 1u);

  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (size_t i = size_t(t); i < sources.size(); i += 6) {
          PackedFile_t file = store.Find(sources[i].archivePath.c_str());
          std::string got;
          char buf[777];
          int step = 1 + (round * 53 + int(i)) % int(sizeof(buf));
          int n;
          while ((n = store.Read(file, buf, step)) > 0) got.append(buf, size_t(n));
          if (got != sources[i].bytes) ++faults;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Read-ahead: small requests come from a block the cursor holds

namespace {

// One file of `size` bytes with 100 preload bytes, the rest in chunk 0.
std::string WriteOneFile(const std::string& base, size_t size, std::string* bytes) {
  zpkwriter::Source s;
  s.archivePath = "big.bin";
  s.bytes.resize(size);
  uint32_t x = 12345;
  for (char& c : s.bytes) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  *bytes = s.bytes;
  zpkwriter::Options options;
  options.preloadBytes = 100;
  std::string error;
  if (!zpkwriter::WriteArchive(base, {s}, options, &error)) return error;
  return "";
}

}  // namespace

// Every request size against every kind of position: inside the preload
// bytes, across their end, inside a block already read, just past it, and
// after a jump back. The bytes and the position are those of the file.
TEST_F(PackedStoreDisk, ReadAheadGivesTheFileBytesForAnyRequestAndPosition) {
  std::string bytes;
  ASSERT_EQ(WriteOneFile(Base(), 300000, &bytes), "");
  CPackedStore store;
  store.Open(Base().c_str());
  PackedFile_t file = store.Find("big.bin");
  ASSERT_TRUE(file.IsValid());
  const int sizes[] = {1, 63, 64, 4095, 4096, 70000};
  const int starts[] = {0, 50, 99, 100, 101, 4000, 4196, 65636, 299990, 150000, 120};
  std::vector<char> buf(70000);
  for (int start : starts) {
    for (int size : sizes) {
      SCOPED_TRACE("start " + std::to_string(start) + ", request " + std::to_string(size));
      file.position = start;
      // Two requests in a row: the second mostly from the block the first made.
      for (int k = 0; k < 2; ++k) {
        int at = file.position;
        int want = std::min(size, int(bytes.size()) - at);
        int got = store.Read(file, buf.data(), size);
        ASSERT_EQ(got, want);
        EXPECT_EQ(file.position, at + got);
        EXPECT_EQ(memcmp(buf.data(), bytes.data() + at, size_t(got)), 0);
        EXPECT_LE(file.readAhead.HeldBytes(), ZPK_READ_AHEAD_BLOCK);
      }
    }
  }
}

// A file read in small pieces from start to end, with a copy of the cursor
// made halfway: the copy holds no block of its own and reads on alike. The
// block of a small file is never larger than the file's chunk bytes.
TEST_F(PackedStoreDisk, ReadAheadBlockIsNotSharedByCopiesAndFitsTheFile) {
  struct Row {
    size_t size;
    int request;
  } rows[] = {{110, 1}, {5000, 7}, {300000, 64}, {300000, 1000}};
  for (const Row& row : rows) {
    SCOPED_TRACE("file " + std::to_string(row.size) + ", request " + std::to_string(row.request));
    std::string base = Base(("f" + std::to_string(row.size) + "_" + std::to_string(row.request)).c_str());
    std::string bytes;
    ASSERT_EQ(WriteOneFile(base, row.size, &bytes), "");
    CPackedStore store;
    store.Open(base.c_str());
    PackedFile_t file = store.Find("big.bin");
    std::string got, gotByCopy;
    std::vector<char> buf(size_t(row.request));
    int n;
    while (got.size() < bytes.size() / 2 && (n = store.Read(file, buf.data(), row.request)) > 0)
      got.append(buf.data(), size_t(n));
    EXPECT_LE(file.readAhead.HeldBytes(), row.size - 100);
    PackedFile_t copy = file;
    EXPECT_EQ(copy.readAhead.HeldBytes(), 0u);
    gotByCopy = got;
    while ((n = store.Read(file, buf.data(), row.request)) > 0) got.append(buf.data(), size_t(n));
    while ((n = store.Read(copy, buf.data(), row.request)) > 0) gotByCopy.append(buf.data(), size_t(n));
    EXPECT_TRUE(got == bytes);
    EXPECT_TRUE(gotByCopy == bytes);
  }
}

// Many threads, each with its own cursor on one file, read at scattered
// places with small and large requests: they share the chunk file's handle
// and no position, so each gets its own bytes and full counts.
TEST_F(PackedStoreDisk, ThreadsReadOneFileAtScatteredPlacesAtOnce) {
  std::string bytes;
  ASSERT_EQ(WriteOneFile(Base(), 1 << 20, &bytes), "");
  CPackedStore store;
  store.Open(Base().c_str());
  SpewRecorder spew;
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      PackedFile_t file = store.Find("big.bin");
      std::vector<char> buf(9000);
      uint32_t x = uint32_t(t) * 7919u + 1;
      for (int i = 0; i < 400; ++i) {
        x = x * 1103515245u + 12345u;
        int at = int((x >> 8) % (1u << 20));
        int size = (i % 3 == 0) ? 9000 : int(1 + (x >> 4) % 200);
        file.position = at;
        int want = std::min(size, int(bytes.size()) - at);
        int got = store.Read(file, buf.data(), size);
        if (got != want || memcmp(buf.data(), bytes.data() + at, size_t(want)) != 0) ++faults;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(spew.Text(SPEW_ASSERT), "");
}
