// The mount list, the working-directory prefix and path normalisation.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <string>

#include "filesystem/fsstate.h"
#include "platcore/platform.h"
#include "platcore/platseam.h"
#include "platcore/tryalloc.h"
#include "utilcore/strtools.h"

namespace {

// The disk table's index 0 is reserved as soon as the state exists, so that
// a disk open made before the file-system start still gets a real handle.
FileSystemState* CreateState() {
  FileSystemState* fs = new FileSystemState();
  uint32_t reserved = 0;
  fs->diskTable.Insert(nullptr, &reserved);
  return fs;
}

// The UTF-8 text as callers spell paths: in the code page of the system's
// narrow file calls on Windows. Empty when a character has no spelling there.
std::string CallerSpelling(const char* utf8) {
#ifdef _WIN32
  int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (wideLength <= 0) return std::string();
  std::wstring wide(size_t(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], wideLength);
  const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  BOOL lossy = FALSE;
  int length = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, nullptr, 0, nullptr, &lossy);
  if (length <= 0 || lossy) return std::string();
  std::string out(size_t(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.c_str(), -1, &out[0], length, nullptr, &lossy);
  out.resize(size_t(length) - 1);
  return lossy ? std::string() : out;
#else
  return utf8;
#endif
}

// A snapshot to fill: one no reader holds any more, or a new one. Under
// the file-system lock; throws only before anything changed.
MountSnapshot* IdleSnapshot(FileSystemState& fs) {
  for (const auto& snapshot : fs.snapshots) {
    if (snapshot->idle.load(std::memory_order_acquire)) {
      snapshot->idle.store(false, std::memory_order_relaxed);
      return snapshot.get();
    }
  }
  fs.snapshots.reserve(fs.snapshots.size() + 1);
  fs.snapshots.push_back(std::unique_ptr<MountSnapshot>(new MountSnapshot()));
  MountSnapshot* snapshot = fs.snapshots.back().get();
  snapshot->idle.store(false, std::memory_order_relaxed);
  return snapshot;
}

// The published mount list, held for the length of a scope: searches and
// directory tests run over it without the file-system lock, so that a long
// listing does not hold up opens and reads on other threads.
class CMountsRef {
 public:
  CMountsRef() : m_mounts(AcquireMounts()) {}
  ~CMountsRef() { ReleaseMounts(m_mounts); }
  CMountsRef(const CMountsRef&) = delete;
  CMountsRef& operator=(const CMountsRef&) = delete;
  // The stores, index 0 searched first; none when nothing is mounted.
  size_t Count() const { return m_mounts ? m_mounts->stores.size() : 0; }
  CPackedStore* operator[](size_t index) const { return m_mounts->stores[index].get(); }

 private:
  MountSnapshot* m_mounts;
};

}  // namespace

CThreadFastRecursiveMutex& FileSystemLock() {
  // Never destroyed: exports may run while the process unloads.
  static CThreadFastRecursiveMutex* lock = new CThreadFastRecursiveMutex();
  return *lock;
}

FileSystemState& FsState() {
  static FileSystemState* fs = CreateState();
  return *fs;
}

bool InitWorkingDirectory() {
  CAutoLock lock(FileSystemLock());
  FileSystemState& fs = FsState();
  if (fs.workingDirLength > 0) return true;
  char dir[FS_WORKING_DIR_SIZE];
  // One byte is kept back for the separator appended below.
  if (!Plat_GetCurrentDirectory(dir, sizeof(dir) - 1)) return false;
  size_t len = strlen(dir);
  // Lookups compare against normalised paths, whose separators are "\\"
  // (a native build's directory comes with "/").
  for (size_t i = 0; i < len; ++i)
    if (dir[i] == '/') dir[i] = '\\';
  if (len == 0 || dir[len - 1] != '\\') {
    dir[len++] = '\\';
    dir[len] = '\0';
  }
  memcpy(fs.workingDir, dir, len + 1);
  fs.workingDirLength = len;
  fs.callerWorkingDir = CallerSpelling(dir);
  QTRACE("Current working dir: %s", fs.workingDir);
  // Index 0 of the disk table was reserved when the state was made.
  return true;
}

const char* WorkingDirectoryPrefix() { return FsState().workingDir; }

MountResult MountArchive(const char* basePath) {
  if (!basePath) return MountResult::kMissing;
  CAutoLock lock(FileSystemLock());
  FileSystemState& fs = FsState();
  // The path is compared as given, not made absolute: only an absolute path
  // naming a mounted store is refused, and a relative form of the same
  // archive mounts it again in front. Callers mount in the order they want
  // archives searched, and such a second mount must not be dropped.
  for (const auto& store : fs.mounts) {
    if (V_CompareBoundedCaseless(store->AbsoluteKey(), basePath, 0x7FFFFFFF) == 0) return MountResult::kAlreadyMounted;
  }
  // The archive's place is fixed now: its chunk files are opened at the
  // first read that needs them, perhaps after the game changed its working
  // directory. A relative base path counts from the working directory
  // recorded at start-up (the current one before that).
  std::string absolute(MAX_UNICODE_PATH_IN_UTF8, '\0');
  V_MakeAbsolutePath(&absolute[0], int(absolute.size()), basePath, fs.workingDirLength > 0 ? fs.workingDir : nullptr);
  absolute.resize(strlen(absolute.c_str()));
  if (absolute.empty()) return MountResult::kMissing;
#ifndef _WIN32
  V_SetSlashes(&absolute[0], '/');
#endif
  std::shared_ptr<CPackedStore> store(new CPackedStore());
  store->Open(absolute.c_str());
  if (store->IsEmpty()) return store->DirectoryFileName()[0] ? MountResult::kEmpty : MountResult::kMissing;
  // Everything that can fail comes before the list changes.
  std::vector<std::shared_ptr<CPackedStore>> stores;
  stores.reserve(fs.mounts.size() + 1);
  stores.push_back(store);
  stores.insert(stores.end(), fs.mounts.begin(), fs.mounts.end());
  fs.mounts.reserve(fs.mounts.size() + 1);
  MountSnapshot* snapshot = IdleSnapshot(fs);
  snapshot->stores.swap(stores);
  snapshot->refs.store(1, std::memory_order_release);  // the published reference
  fs.mounts.insert(fs.mounts.begin(), std::move(store));
  // Lookups running now keep the list they started with.
  MountSnapshot* retired = fs.snapshot.exchange(snapshot, std::memory_order_acq_rel);
  ReleaseMounts(retired);
  if (Trace_IsEnabled()) {
    std::string dirName = std::string(basePath) + "_dir.zpk";
    V_LowerAscii(&dirName[0]);
    TraceLine("Mounting %s", dirName.c_str());
  }
  return MountResult::kMounted;
}

void UnmountAll() {
  MountSnapshot* retired = nullptr;
  {
    CAutoLock lock(FileSystemLock());
    FileSystemState& fs = FsState();
    // A read in progress on another thread ends before its record goes, and
    // so before its store goes with the mount list.
    fs.archiveTable.Clear([](ArchiveFile* record) { RetireArchiveRecord(record); });
    fs.mounts.clear();
    retired = fs.snapshot.exchange(nullptr, std::memory_order_acq_rel);
  }
  ReleaseMounts(retired);
}

MountSnapshot* AcquireMounts() {
  const std::atomic<MountSnapshot*>& published = FsState().snapshot;
  for (;;) {
    MountSnapshot* mounts = published.load(std::memory_order_acquire);
    if (!mounts) return nullptr;
    // A count of 0 means this list was replaced and let go meanwhile: the
    // published pointer has moved on.
    int32_t refs = mounts->refs.load(std::memory_order_relaxed);
    while (refs > 0 &&
           !mounts->refs.compare_exchange_weak(refs, refs + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
    }
    if (refs > 0) return mounts;
  }
}

void ReleaseMounts(MountSnapshot* mounts) {
  if (!mounts || mounts->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The last store references may free whole stores; no lock is needed, as
  // nothing else reaches a snapshot whose count is 0.
  mounts->stores.clear();
  mounts->idle.store(true, std::memory_order_release);
}

size_t MountCount() {
  CAutoLock lock(FileSystemLock());
  return FsState().mounts.size();
}

namespace {

// Most paths games pass have no doubled separator and no component that
// starts with a dot: for them normalising only turns "/" into "\\". This
// does that in one pass and gives the length; false (with `work` undefined)
// when the path needs the general steps or would not fit.
bool CopySimplePath(const char* path, char* work, size_t* length) {
  bool componentStart = true;
  size_t n = 0;
  for (; path[n]; ++n) {
    if (n + 1 >= FS_PATH_SIZE) return false;
    const char c = path[n];
    if (V_IsPathSeparator(c)) {
      if (componentStart && n > 0) return false;  // a doubled separator
      work[n] = '\\';
      componentStart = true;
      continue;
    }
    if (c == '.' && componentStart) return false;  // ".", ".." or a name such as ".cfg"
    work[n] = c;
    componentStart = false;
  }
  work[n] = '\0';
  *length = n;
  return true;
}

}  // namespace

void NormalisePath(const char* path, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  if (!path) path = "";
  if (path[0] == '.' && (path[1] == '\\' || path[1] == '/')) path += 2;

  char work[FS_PATH_SIZE];
  const char* result = work;
  size_t length = 0;
  if (!CopySimplePath(path, work, &length)) {
    V_CopyString(work, path, sizeof(work));
    V_CollapseSlashPairs(work);
    const bool callerRooted = V_IsPathSeparator(work[0]);
    V_RemoveDotSlashes(work, '\\');
    // "x\..\a" comes back as "\a": that separator is ours, not the caller's,
    // and would keep the path from matching anything in an archive.
    if (!callerRooted && result[0] == '\\') ++result;
    length = strlen(result);
  }

  // The caller's path is in its own code page: so is the prefix it may carry.
  const FileSystemState& fs = FsState();
  const size_t prefixLen = fs.callerWorkingDir.size();
  if (prefixLen > 0 && length >= prefixLen &&
      V_CompareBoundedCaseless(result, fs.callerWorkingDir.c_str(), static_cast<int>(prefixLen)) == 0) {
    result += prefixLen;
    length -= prefixLen;
  }
  if (length >= outSize) length = outSize - 1;
  memcpy(out, result, length);
  out[length] = '\0';
}

CPackedStore* MountedArchive(size_t index) {
  CAutoLock lock(FileSystemLock());
  const FileSystemState& fs = FsState();
  return index < fs.mounts.size() ? fs.mounts[index].get() : nullptr;
}

int ArchiveFindServing(const char* normalisedPath, PackedFile_t* found) {
  zpk::QueryPath query;  // split once for every store
  if (!zpk::SplitQueryPath(normalisedPath, &query)) return -1;
  CMountsRef mounts;
  for (size_t i = 0; i < mounts.Count(); ++i) {
    PackedFile_t file = mounts[i]->Find(query);
    if (file.IsValid()) {
      if (found) *found = file;
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool ArchiveFindFile(const char* normalisedPath, uint32_t* size) {
  PackedFile_t found;
  if (ArchiveFindServing(normalisedPath, &found) < 0) return false;
  if (size) *size = static_cast<uint32_t>(found.fileSize);
  return true;
}

bool ArchiveIsDirectory(const char* normalisedPath) {
  CMountsRef mounts;
  for (size_t i = 0; i < mounts.Count(); ++i) {
    if (mounts[i]->IsDirectory(normalisedPath)) return true;
  }
  return false;
}

void ArchiveList(const char* normalisedPattern, std::vector<std::string>* subDirs, std::vector<std::string>* files) {
  CMountsRef mounts;
  for (size_t i = 0; i < mounts.Count(); ++i) mounts[i]->List(normalisedPattern, *subDirs, *files, false, false);
}
