// The archive index in memory: lookups, damaged trees, the directory test and
// listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "qtest/qtest.h"
#include "zpklib/packedstore.h"
#include "zpktestutil.h"

using zpktest::TreeBytes;

namespace {

// Reads a whole file (its preload bytes here: no chunk files exist).
std::string Content(CPackedStore& store, const char* path) {
  PackedFile_t file = store.Find(path);
  if (!file.IsValid()) return "<miss>";
  std::string out(size_t(file.fileSize), '\0');
  int got = store.Read(file, &out[0], file.fileSize);
  out.resize(size_t(std::max(got, 0)));
  return out;
}

// Every file is preloaded; its content names the group it was stored in.
std::string LookupTree() {
  TreeBytes t;
  t.Str("dat")
      .Str("data")
      .Preloaded("level1", "data/level1.dat")
      .Preloaded("level10", "data/level10.dat")
      .End()
      .Str(" ")
      .Preloaded("level1", "root level1.dat")
      .End()
      .End();
  t.Str("txt")
      .Str(" ")
      .Preloaded("readme", "root readme.txt")
      .End()
      .Str("c")
      .Preloaded("x", "c/x.txt")
      .End()
      .Str("a/b")
      .Preloaded("deep", "a/b/deep.txt")
      .End()
      .Str("Caps")
      .Preloaded("a", "Caps/a.txt")
      .End()
      .End();
  t.Str(" ").Str("data").Preloaded("level1", "data/level1 (no extension)").End().End();
  t.Str("TXT").Str(" ").Preloaded("upper", "TXT group").End().End();
  t.Str("bin").Str(" ").Preloaded("twice", "first group").Preloaded("onlyfirst", "first only").End().End();
  t.Str("bin").Str(" ").Preloaded("twice", "later group").End().End();
  t.End();
  return t.Bytes();
}

class PackedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tree = LookupTree();
    m_store.OpenFromMemory(m_tree.data(), m_tree.size(), "no-such-archive");
  }
  std::string m_tree;
  CPackedStore m_store;
};

TEST_F(PackedTree, LookupResolvesPathsAsStored) {
  ASSERT_FALSE(m_store.IsEmpty());
  EXPECT_FALSE(m_store.IsDamaged());
  const std::string longDir(300, 'd');
  struct Row {
    std::string path;
    const char* expected;
  } rows[] = {
      {"data/level1.dat", "data/level1.dat"},
      {"DATA\\LEVEL1.DAT", "data/level1.dat"},
      {"data\\level10.dat", "data/level10.dat"},
      {"level1.dat", "root level1.dat"},
      {"readme.txt", "root readme.txt"},
      {"data/level1", "data/level1 (no extension)"},
      {"data/level1.", "<miss>"},  // empty extension, not the extension-less group
      {"data/level", "<miss>"},
      {"data/level1.da", "<miss>"},
      {"a/b/deep.txt", "a/b/deep.txt"},
      {"a\\B/deep.TXT", "a/b/deep.txt"},
      // Parent references.
      {"data/x/../level1.dat", "data/level1.dat"},
      {"x/../level1.dat", "root level1.dat"},
      {"b/../c/x.txt", "c/x.txt"},
      {"a/x/../../readme.txt", "root readme.txt"},
      {"a/b/x/../deep.txt", "a/b/deep.txt"},
      {"a/x/y/../../b/deep.txt", "a/b/deep.txt"},
      {"../level1.dat", "<miss>"},  // climbs above the root
      {"/c/x.txt", "<miss>"},       // a leading separator keeps its meaning
      {"/readme.txt", "<miss>"},
      // Capitals stored in the archive are never found.
      {"upper.txt", "<miss>"},
      {"UPPER.TXT", "<miss>"},
      {"caps/a.txt", "<miss>"},
      {"Caps/a.txt", "<miss>"},
      // A repeated extension group: only the later one is searched.
      {"twice.bin", "later group"},
      {"onlyfirst.bin", "<miss>"},
      // Misses.
      {"data/level2.dat", "<miss>"},
      {"nodir/level1.dat", "<miss>"},
      {"level1.png", "<miss>"},
      {"", "<miss>"},
      {"data/", "<miss>"},
      {longDir + "/../level1.dat", "<miss>"},  // longer than a query may be
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(Content(m_store, row.path.c_str()), row.expected);
  }
}

TEST_F(PackedTree, CursorDescribesTheEntry) {
  PackedFile_t file = m_store.Find("c/x.txt");
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(file.chunkIndex, 0);
  EXPECT_EQ(file.offset, 0);
  EXPECT_EQ(file.fileSize, 7);
  EXPECT_EQ(file.position, 0);
  EXPECT_EQ(file.preloadSize, 7);
  EXPECT_EQ(file.owner, &m_store);
  EXPECT_STREQ(file.baseName, "x");
  ASSERT_NE(file.preloadData, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.preloadData), 7), "c/x.txt");
  EXPECT_EQ(m_store.FileSize("c/x.txt"), 7);
  EXPECT_EQ(m_store.FileSize("c/y.txt"), -1);

  PackedFile_t miss = m_store.Find("c/y.txt");
  EXPECT_EQ(miss.chunkIndex, -1);
  char buf[4];
  EXPECT_EQ(m_store.Read(miss, buf, 4), 0);
}

TEST_F(PackedTree, ReadsStopAtTheEndAndRejectForeignCursors) {
  PackedFile_t file = m_store.Find("c/x.txt");
  char buf[16];
  qtest::Fill(buf, sizeof(buf));
  EXPECT_EQ(m_store.Read(file, buf, 3), 3);
  EXPECT_EQ(m_store.Read(file, buf + 3, 100), 4);
  EXPECT_EQ(std::string(buf, 7), "c/x.txt");
  EXPECT_EQ((unsigned char)buf[7], 0xCC);
  EXPECT_EQ(m_store.Read(file, buf, 1), 0);
  EXPECT_EQ(file.position, 7);

  PackedFile_t fresh = m_store.Find("c/x.txt");
  EXPECT_EQ(m_store.Read(fresh, buf, 0), 0);
  EXPECT_EQ(m_store.Read(fresh, buf, -5), 0);
  EXPECT_EQ(m_store.Read(fresh, nullptr, 5), 0);
  CPackedStore other;
  EXPECT_EQ(other.Read(fresh, buf, 5), 0);  // a cursor of another store
  EXPECT_EQ(fresh.position, 0);
}

TEST_F(PackedTree, EnumerateListsEveryEntryInTreeOrder) {
  std::vector<PackedEntryInfo_t> files;
  m_store.Enumerate(files);
  std::vector<std::string> paths;
  for (const PackedEntryInfo_t& f : files) paths.push_back(f.path);
  std::vector<std::string> expected = {"data/level1.dat", "data/level10.dat", "level1.dat",    "readme.txt",
                                       "c/x.txt",         "a/b/deep.txt",     "Caps/a.txt",    "data/level1",
                                       "upper.TXT",       "twice.bin",        "onlyfirst.bin", "twice.bin"};
  EXPECT_EQ(paths, expected);
}

// Directories of many files are looked up through a name index: the same
// answers as the walk, the first of two equal names included, also when a
// cut tree leaves the directory unfinished.
TEST(PackedTreeLargeDirectory, LookupsMatchTheTreeOrder) {
  const int files = 300;
  TreeBytes t;
  t.Str("dat").Str("big");
  for (int i = 0; i < files; ++i) t.Preloaded("f" + std::to_string(i), "first " + std::to_string(i));
  t.Preloaded("f7", "second 7");  // a later entry of the same name
  t.End().Str("small").Preloaded("f1", "small 1").End().End().End();
  const std::string tree = t.Bytes();
  struct Row {
    const char* name;
    size_t size;
    bool damaged;
  } rows[] = {{"whole tree", tree.size(), false}, {"cut inside the large directory", tree.size() / 2, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<char> bytes(tree.begin(), tree.begin() + row.size);
    CPackedStore store;
    store.OpenFromMemory(bytes.data(), bytes.size(), "x");
    EXPECT_EQ(store.IsDamaged(), row.damaged);
    int found = 0;
    for (int i = 0; i < files; ++i) {
      std::string path = "big/f" + std::to_string(i) + ".dat";
      std::string content = Content(store, path.c_str());
      if (content == "<miss>") continue;
      ++found;
      EXPECT_EQ(content, "first " + std::to_string(i)) << path;
    }
    EXPECT_EQ(found == files, !row.damaged);
    EXPECT_GT(found, row.damaged ? 10 : files - 1);
    EXPECT_EQ(Content(store, "big/f7.dat"), "first 7");
    EXPECT_EQ(Content(store, "BIG/F299.DAT"), row.damaged ? "<miss>" : "first 299");
    for (const char* miss : {"big/f300.dat", "big/f.dat", "big/f1", "big/f10.da", "big/g1.dat"})
      EXPECT_EQ(Content(store, miss), "<miss>") << miss;
    EXPECT_EQ(Content(store, "small/f1.dat"), row.damaged ? "<miss>" : "small 1");
  }
}

TEST(PackedTreeEmpty, TreesOfLessThanTwoBytesAreEmpty) {
  struct Row {
    const char* name;
    std::string tree;
  } rows[] = {{"no bytes", ""}, {"only the closing zero", std::string(1, '\0')}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CPackedStore store;
    store.OpenFromMemory(row.tree.data(), row.tree.size(), "x");
    EXPECT_TRUE(store.IsEmpty());
    EXPECT_FALSE(store.Find("a.txt").IsValid());
    EXPECT_FALSE(store.IsDirectory(""));
    std::vector<std::string> dirs, files;
    EXPECT_EQ(store.List("*", dirs, files, true, false), 0);
    EXPECT_TRUE(files.empty());
  }
  CPackedStore two;
  std::string tree(2, '\0');  // an empty tree with a trailing byte
  two.OpenFromMemory(tree.data(), tree.size(), "x");
  EXPECT_FALSE(two.IsEmpty());
  EXPECT_FALSE(two.IsDamaged());
}

// ---------------------------------------------------------------------------
// Damaged trees: the part before the fault is served, the rest is absent.

std::set<std::string> FoundFiles(CPackedStore& store, const std::vector<std::string>& paths) {
  std::set<std::string> found;
  for (const std::string& p : paths)
    if (store.Find(p.c_str()).IsValid()) found.insert(p);
  return found;
}

TEST(PackedTreeDamage, EveryCutOfATreeServesItsIntactPrefix) {
  const std::string tree = LookupTree();
  // ("twice.bin" is left out: the later group shadows the earlier one, so a
  // cut inside the later group hides it.)
  const std::vector<std::string> paths = {"data/level1.dat", "data/level10.dat", "level1.dat", "readme.txt",
                                          "c/x.txt",         "a/b/deep.txt",     "data/level1"};
  std::set<std::string> previous;
  for (size_t cut = 0; cut < tree.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // A copy of exactly `cut` bytes, so that the sanitizers see any read past it.
    std::vector<char> bytes(tree.begin(), tree.begin() + cut);
    CPackedStore store;
    store.OpenFromMemory(bytes.data(), bytes.size(), "x");
    if (cut >= 2) {
      EXPECT_TRUE(store.IsDamaged());
    }
    std::set<std::string> found = FoundFiles(store, paths);
    // Cutting later never loses a file that an earlier cut kept...
    EXPECT_TRUE(std::includes(found.begin(), found.end(), previous.begin(), previous.end()));
    // ...and what is found reads its full, right content.
    for (const std::string& p : found) EXPECT_EQ(Content(store, p.c_str()).size(), size_t(store.FileSize(p.c_str())));
    store.IsDirectory("data");
    std::vector<std::string> dirs, files;
    store.List("data/*", dirs, files, true, true);
    std::vector<PackedEntryInfo_t> all;
    store.Enumerate(all);
    EXPECT_GE(all.size(), found.size());
    previous = found;
  }
  // The last cut (without the final zero) still holds every file.
  EXPECT_EQ(previous.size(), paths.size());
}

TEST(PackedTreeDamage, FaultyEntriesEndTheTreeAtTheFault) {
  auto withEntry = [](const std::string& faulty) {
    TreeBytes t;
    t.Str("txt").Str(" ").Preloaded("before", "ok").Raw(faulty).Preloaded("after", "ok").End().End();
    t.Str("dat").Str(" ").Preloaded("later", "ok").End().End().End();
    return t.Bytes();
  };
  std::string noFragment, bigLength, bigOffset, sizeOverflow, preloadPastEnd;
  {
    TreeBytes t;
    t.Entry("bad", "pp", {});
    noFragment = t.Bytes();
  }
  {
    TreeBytes t;
    t.Entry("bad", "", {{0, 0, 0x80000000u}});
    bigLength = t.Bytes();
  }
  {
    TreeBytes t;
    t.Entry("bad", "", {{0, 0x80000000u, 4}});
    bigOffset = t.Bytes();
  }
  {
    TreeBytes t;
    t.Entry("bad", "ab", {{0, 0, 0x7FFFFFFFu}});
    sizeOverflow = t.Bytes();
  }
  {
    std::string s = "bad";
    s += '\0';
    zpktest::PutU32(s, 0);
    zpktest::PutU16(s, 0xFFFF);  // preload size far past the end of the tree
    zpktest::PutU16(s, 0);
    zpktest::PutU32(s, 0);
    zpktest::PutU32(s, 0);
    zpktest::PutU16(s, 0xFFFF);
    preloadPastEnd = s;
  }
  // Offsets are unsigned 32-bit values and an entry too large for the file
  // calls is absent on its own: neither is damage.
  struct Row {
    const char* name;
    std::string tree;
    bool badFound, afterFound, laterFound, damaged;
  } rows[] = {
      {"intact", withEntry(""), false, true, true, false},
      {"entry without a fragment", withEntry(noFragment), false, false, false, true},
      {"fragment length over 2 GB", withEntry(bigLength), false, true, true, false},
      {"fragment offset over 2 GB", withEntry(bigOffset), true, true, true, false},
      {"preload plus length over 2 GB", withEntry(sizeOverflow), false, true, true, false},
      {"preload size past the tree", withEntry(preloadPastEnd), false, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<char> bytes(row.tree.begin(), row.tree.end());
    CPackedStore store;
    store.OpenFromMemory(bytes.data(), bytes.size(), "x");
    EXPECT_EQ(store.IsDamaged(), row.damaged);
    EXPECT_TRUE(store.Find("before.txt").IsValid());
    EXPECT_EQ(store.Find("after.txt").IsValid(), row.afterFound);
    EXPECT_EQ(store.Find("later.dat").IsValid(), row.laterFound);
    EXPECT_EQ(store.Find("bad.txt").IsValid(), row.badFound);
    std::vector<std::string> dirs, files;
    store.List("*", dirs, files, true, false);
    EXPECT_EQ(std::count(files.begin(), files.end(), "before.txt"), 1);
    EXPECT_EQ(std::count(files.begin(), files.end(), "bad.txt"), row.badFound ? 1 : 0);
    EXPECT_EQ(std::count(files.begin(), files.end(), "later.dat"), row.laterFound ? 1 : 0);
    std::vector<PackedEntryInfo_t> all;
    store.Enumerate(all);
    EXPECT_EQ(all.size(), 1u + row.badFound + 2 * row.laterFound);
  }
  {
    SCOPED_TRACE("the cursor of an entry at 2 GiB");
    std::vector<char> bytes;
    std::string tree = withEntry(bigOffset);
    bytes.assign(tree.begin(), tree.end());
    CPackedStore store;
    store.OpenFromMemory(bytes.data(), bytes.size(), "x");
    PackedFile_t bad = store.Find("bad.txt");
    EXPECT_EQ(bad.offset, 0x80000000u);
    EXPECT_EQ(bad.fileSize, 4);
  }
}

TEST(PackedTreeDamage, ExtraFragmentsAreSkipped) {
  TreeBytes t;
  t.Str("txt")
      .Str(" ")
      .Entry("multi", "mm", {{0, 0, 0}, {3, 9, 9}, {4, 1, 1}})
      .Preloaded("next", "n")
      .End()
      .End()
      .End();
  CPackedStore store;
  store.OpenFromMemory(t.Bytes().data(), t.Bytes().size(), "x");
  EXPECT_FALSE(store.IsDamaged());
  EXPECT_EQ(Content(store, "multi.txt"), "mm");
  EXPECT_EQ(Content(store, "next.txt"), "n");
}

// ---------------------------------------------------------------------------
// Directory list: IsDirectory and List.

// Each case runs twice: on the directory index that searches normally use,
// and on the sorted list of every path that archives with "/" inside a name
// get; both give the same answers.
class PackedDirectories : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) m_store.UseSortedPathList();
    TreeBytes t;
    t.Str("txt")
        .Str("a")
        .Preloaded("b", "1")
        .Preloaded("c", "2")
        .End()
        .Str("a/b")
        .Preloaded("c", "3")
        .End()
        .Str(" ")
        .Preloaded("r", "4")
        .End()
        .Str("deep/er")
        .Preloaded("z", "5")
        .End()
        .End();
    t.Str("wav").Str("sound").Preloaded("x", "6").End().Str("soundtrack").Preloaded("y", "7").End().End();
    t.Str("dat").Str("a").Preloaded("data", "8").End().End();
    t.Str(" ").Str("a").Preloaded("noext", "9").End().End();
    t.End();
    m_tree = t.Bytes();
    m_store.OpenFromMemory(m_tree.data(), m_tree.size(), "x");
  }
  std::string m_tree;
  CPackedStore m_store;
};

TEST_P(PackedDirectories, IsDirectoryNeedsAWholeDirectoryName) {
  struct Row {
    const char* path;
    bool expected;
  } rows[] = {
      {"a", true},
      {"a/", true},
      {"A", true},
      {"a\\", true},
      {"a/b", true},
      {"a\\b", true},
      {"A/B/", true},
      {"deep", true},
      {"deep/er", true},
      {"deep/e", false},
      {"de", false},
      {"sound", true},
      {"soundtrack", true},
      {"sou", false},
      {"soun", false},
      {"soundt", false},
      {"", true},
      {"r.txt", false},
      {"a/b.txt", false},
      {"x", false},
      {"a/b/c.txt", false},
      {"deep/er/z", false},
      // A leading separator names the disk's root, never the archive's.
      {"/", false},
      {"\\", false},
      {"/a", false},
      {"\\a\\b", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(m_store.IsDirectory(row.path), row.expected);
  }
  EXPECT_FALSE(m_store.IsDirectory(nullptr));
}

TEST_P(PackedDirectories, ListMatchesPatternParts) {
  typedef std::vector<std::string> Names;
  struct Row {
    const char* pattern;
    bool fullPaths;
    Names subDirs, files;
  } rows[] = {
      // "a/" occurs twice in the directory list (a/b.txt, a/b/c.txt, a/c.txt):
      // both occurrences contribute.
      {"a/*", false, {"a/b"}, {"b.txt", "c.txt", "data.dat", "noext"}},
      {"a/*", true, {"a/b"}, {"a/b.txt", "a/c.txt", "a/data.dat", "a/noext"}},
      {"A\\*", false, {"A/b"}, {"b.txt", "c.txt", "data.dat", "noext"}},
      {"a/b*", false, {"a/b"}, {"b.txt"}},
      {"a/c*", false, {}, {"c.txt"}},
      {"a/*.txt", false, {"a/b"}, {"b.txt", "c.txt"}},
      {"a/*.t", false, {"a/b"}, {"b.txt", "c.txt"}},  // extension by beginning
      {"a/*.xt", false, {"a/b"}, {}},
      {"a/*.x*", false, {"a/b"}, {"b.txt", "c.txt"}},  // by containment
      {"a/*.a*", false, {"a/b"}, {"data.dat"}},
      {"a/*.*a*", false, {"a/b"}, {"b.txt", "c.txt", "data.dat", "noext"}},  // cut at the first "*"
      {"a/*.*", false, {"a/b"}, {"b.txt", "c.txt", "data.dat", "noext"}},
      {"a/B.TXT", false, {"a/b"}, {"b.txt"}},
      {"a/b/*", false, {}, {"c.txt"}},
      {"*", false, {}, {"r.txt"}},  // no directory part: no sub-directories
      {"*.*", true, {}, {"r.txt"}},
      {"deep/*", false, {"deep/er"}, {}},
      {"s*", false, {}, {}},
      {"sound/*", true, {}, {"sound/x.wav"}},
      {"nothing/*", false, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    Names dirs, files;
    EXPECT_EQ(m_store.List(row.pattern, dirs, files, true, row.fullPaths), int(row.subDirs.size()));
    EXPECT_EQ(dirs, row.subDirs);
    EXPECT_EQ(files, row.files);
  }
}

TEST_P(PackedDirectories, ListAppendsSortsAndDeduplicatesPerRule) {
  std::vector<std::string> dirs = {"zz"}, files = {"zzz", "c.txt"};
  // Unsorted: list order, after what the lists held.
  EXPECT_EQ(m_store.List("a/*.txt", dirs, files, false, false), 2);
  EXPECT_EQ(dirs, (std::vector<std::string>{"zz", "a/b"}));
  EXPECT_EQ(files, (std::vector<std::string>{"zzz", "c.txt", "b.txt"}));  // "c.txt" already there
  // A second call has its own set of seen sub-directories; files stay unique.
  EXPECT_EQ(m_store.List("a/*.txt", dirs, files, true, false), 3);
  EXPECT_EQ(dirs, (std::vector<std::string>{"a/b", "a/b", "zz"}));
  EXPECT_EQ(files, (std::vector<std::string>{"b.txt", "c.txt", "zzz"}));
}

// The order of unsorted listings is that of the sorted paths: a directory's
// files in byte order even when the tree holds them otherwise, a directory
// spelled in two cases after the other, sub-directories in byte order of
// the paths below them. A directory string beginning with a space holds
// root files.
TEST_P(PackedDirectories, UnsortedListingsFollowTheSortedPaths) {
  TreeBytes t;
  t.Str("txt")
      .Str("m")
      .Preloaded("b", "1")
      .Preloaded("a", "2")
      .End()
      .Str("m/x")
      .Preloaded("k", "3")
      .End()
      .Str("m/a")
      .Preloaded("z", "4")
      .End()
      .Str("M")
      .Preloaded("q", "5")
      .End()
      .Str("m/b.c")
      .Preloaded("a", "6")
      .End()
      .Str("m/B")
      .Preloaded("u", "7")
      .End()
      .Str(" sp")
      .Preloaded("s", "8")
      .End()
      .End();
  t.Str("dat").Str("m").Preloaded("c", "9").End().Str("m").Preloaded("c", "10").End().End();
  t.End();
  std::string tree = t.Bytes();
  CPackedStore store;
  if (GetParam()) store.UseSortedPathList();
  store.OpenFromMemory(tree.data(), tree.size(), "x");
  typedef std::vector<std::string> Names;
  struct Row {
    const char* pattern;
    Names subDirs, files;
  } rows[] = {
      {"m/*", {"m/B", "m/a", "m/b.c", "m/x"}, {"q.txt", "a.txt", "b.txt", "c.dat"}},
      {"M/*.tx*", {"M/B", "M/a", "M/b.c", "M/x"}, {"q.txt", "a.txt", "b.txt"}},
      {"m/b*", {"m/B", "m/b.c"}, {"b.txt"}},
      {"*", {}, {"s.txt"}},
      {"sp/*", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    Names dirs, files;
    EXPECT_EQ(store.List(row.pattern, dirs, files, false, false), int(row.subDirs.size()));
    EXPECT_EQ(dirs, row.subDirs);
    EXPECT_EQ(files, row.files);
  }
  EXPECT_TRUE(store.IsDirectory("m/B"));
  EXPECT_FALSE(store.IsDirectory(" sp"));
  EXPECT_FALSE(store.IsDirectory("sp"));
}

INSTANTIATE_TEST_SUITE_P(IndexAndSortedList, PackedDirectories, ::testing::Values(false, true));

// A "/" inside a stored name makes a directory that no directory string
// names: such an archive is searched through the sorted list of its paths.
TEST(PackedDirectoriesSlashInName, NameWithSlashMakesADirectory) {
  std::string tree = TreeBytes().Str("txt").Str("a").Preloaded("b/c", "x").End().End().End().Bytes();
  CPackedStore store;
  store.OpenFromMemory(tree.data(), tree.size(), "x");
  EXPECT_TRUE(store.IsDirectory("a/b"));
  std::vector<std::string> dirs, files;
  EXPECT_EQ(store.List("a/*", dirs, files, false, false), 1);
  EXPECT_EQ(dirs, (std::vector<std::string>{"a/b"}));
  EXPECT_TRUE(files.empty());
  store.List("a/b/*", dirs, files, false, false);
  EXPECT_EQ(files, (std::vector<std::string>{"c.txt"}));
}

TEST(PackedDirectoriesEmpty, StoreWithoutFilesHasNoRoot) {
  std::string tree = TreeBytes().Str("txt").Str(" ").End().End().End().Bytes();
  CPackedStore store;
  store.OpenFromMemory(tree.data(), tree.size(), "x");
  EXPECT_FALSE(store.IsEmpty());
  EXPECT_FALSE(store.IsDirectory(""));
  EXPECT_FALSE(store.IsDirectory("a"));
}

}  // namespace
