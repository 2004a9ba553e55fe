// The mount list, the working-directory prefix and path normalisation.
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
  QTRACE("Current working dir: %s", fs.workingDir);
  // Index 0 of the disk table was reserved when the state was made.
  return true;
}

const char* WorkingDirectoryPrefix() { return FsState().workingDir; }

void MountArchive(const char* basePath) {
  if (!basePath) return;
  CAutoLock lock(FileSystemLock());
  FileSystemState& fs = FsState();
  for (const auto& store : fs.mounts) {
    if (V_CompareBoundedCaseless(store->AbsoluteKey(), basePath, 0x7FFFFFFF) == 0) return;
  }
  std::unique_ptr<CPackedStore> store(new CPackedStore());
  store->Open(basePath);
  if (store->IsEmpty()) return;
  fs.mounts.insert(fs.mounts.begin(), std::move(store));
  if (Trace_IsEnabled()) {
    std::string dirName = std::string(basePath) + "_dir.zpk";
    V_LowerAscii(&dirName[0]);
    TraceLine("Mounting %s", dirName.c_str());
  }
}

void UnmountAll() {
  CAutoLock lock(FileSystemLock());
  FileSystemState& fs = FsState();
  fs.archiveTable.Clear([](ArchiveFile*& record) { Plat_TryDelete(record); });
  fs.mounts.clear();
}

size_t MountCount() {
  CAutoLock lock(FileSystemLock());
  return FsState().mounts.size();
}

void NormalisePath(const char* path, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  if (!path) path = "";
  if (path[0] == '.' && (path[1] == '\\' || path[1] == '/')) path += 2;

  char work[FS_PATH_SIZE];
  V_CopyString(work, path, sizeof(work));
  V_CollapseSlashPairs(work);
  const bool callerRooted = V_IsPathSeparator(work[0]);
  V_RemoveDotSlashes(work, '\\');
  const char* result = work;
  // "x\..\a" comes back as "\a": that separator is ours, not the caller's,
  // and would keep the path from matching anything in an archive.
  if (!callerRooted && result[0] == '\\') ++result;

  const FileSystemState& fs = FsState();
  const size_t prefixLen = fs.workingDirLength;
  if (prefixLen > 0 && strlen(result) >= prefixLen &&
      V_CompareBoundedCaseless(result, fs.workingDir, static_cast<int>(prefixLen)) == 0) {
    result += prefixLen;
  }
  V_CopyString(out, result, static_cast<int>(outSize > 0x7FFFFFFF ? 0x7FFFFFFF : outSize));
}

bool ArchiveFindFile(const char* normalisedPath, uint32_t* size) {
  CAutoLock lock(FileSystemLock());
  for (const auto& store : FsState().mounts) {
    PackedFile_t found = store->Find(normalisedPath);
    if (found.IsValid()) {
      if (size) *size = static_cast<uint32_t>(found.fileSize);
      return true;
    }
  }
  return false;
}

bool ArchiveIsDirectory(const char* normalisedPath) {
  CAutoLock lock(FileSystemLock());
  for (const auto& store : FsState().mounts) {
    if (store->IsDirectory(normalisedPath)) return true;
  }
  return false;
}

void ArchiveList(const char* normalisedPattern, std::vector<std::string>* subDirs,
                 std::vector<std::string>* files) {
  CAutoLock lock(FileSystemLock());
  for (const auto& store : FsState().mounts) {
    store->List(normalisedPattern, *subDirs, *files, false, false);
  }
}
