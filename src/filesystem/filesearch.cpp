// Stat, directory search, availability and local copies: the disk first or
// the archives first, as each export's order requires.
#include "filesystem/filesearch.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "filesystem/diskfiles.h"
#include "filesystem/filesystem.h"
#include "filesystem/searchtable.h"
#include "utilcore/fileio.h"
#include "utilcore/strtools.h"

namespace {

void FillFromDisk(FoundEntry* info, const DiskEntryInfo& entry) {
  info->isDirectory = entry.isDirectory;
  info->size = static_cast<uint32_t>(entry.size);
  info->fromDisk = true;
  info->name = entry.name;
  info->lastAccessTime = entry.lastAccessTime;
  info->lastModificationTime = entry.lastModificationTime;
  info->creationTime = entry.creationTime;
}

// Archive search results: a directory reads size 0, a file size 1.
void FillFromArchive(FoundEntry* info, const std::string& entry, bool isDirectory) {
  info->isDirectory = isDirectory;
  info->size = isDirectory ? 0 : 1;
  info->fromDisk = false;
  size_t slash = entry.rfind('/');
  info->name = slash == std::string::npos ? entry : entry.substr(slash + 1);
}

bool ArchiveStat(const char* path, FoundEntry* info) {
  char normalised[FS_PATH_SIZE];
  NormalisePath(path, normalised, sizeof(normalised));
  uint32_t size = 0;
  if (ArchiveFindFile(normalised, &size)) {
    info->isDirectory = false;
    info->size = size;
  } else if (V_ExtensionOf(normalised) == nullptr && ArchiveIsDirectory(normalised)) {
    // A name with an extension ("sound.d") is never an archive directory:
    // games stat such names as files, so a miss goes on to the disk without
    // a walk of the archives' directory lists.
    info->isDirectory = true;
    info->size = 0;
  } else {
    return false;
  }
  info->fromDisk = false;
  info->name = V_FileNameOf(normalised);
  return true;
}

// Copies an archive file out to disk; true when the whole file was written.
bool CopyOutOfArchives(const char* path) {
  uint32_t size = 0;
  uint32_t handle = OpenInArchives(path, "rb", &size);
  if (handle == 0) return false;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size ? size : 1]);
  bool read = false;
  if (buffer) {
    // The file is held for the read only: the disk writes come after.
    CArchiveFileRef ref(handle);
    ArchiveFile* file = ref.get();
    read = file && ArchiveFileRead(file, buffer.get(), size) == size;
  }
  ReleaseArchiveHandle(handle);
  if (!read) return false;
  CFileWriter writer;
  std::string target = DiskPathToUtf8(path);
  if (target.empty() || !writer.Open(target.c_str(), false)) return false;
  bool ok = writer.Write(buffer.get(), size);
  writer.Close();
  return ok;
}

}  // namespace

StatResult StatPath(const char* path, FoundEntry* info) {
  *info = FoundEntry();
  if (!path) return StatResult::kNotFound;
  if (ArchiveStat(path, info)) return StatResult::kFound;
  DiskEntryInfo st;
  if (!DiskStatPath(path, &st)) return StatResult::kNotFound;
  // A device or other special file ("nul", a pipe) exists but has no file to
  // read; the stat export answers it apart.
  if (!st.isDirectory && !st.isFile) return StatResult::kSpecialFile;
  info->fromDisk = true;
  info->isDirectory = st.isDirectory;
  info->size = static_cast<uint32_t>(st.size);
  info->lastAccessTime = st.lastAccessTime;
  info->lastModificationTime = st.lastModificationTime;
  info->creationTime = st.creationTime;
  info->name = V_FileNameOf(path);
  return StatResult::kFound;
}

uint32_t SearchFirst(const char* pattern, bool withArchives, FoundEntry* info) {
  uint32_t handle = 0;
  CAutoLock lock(FileSystemLock());
  std::unique_ptr<SearchObject> search(new SearchObject());
  DiskEntryInfo entry;
  if (pattern) search->diskSearch = DiskSearchFirst(pattern, &entry);
  if (search->diskSearch) FillFromDisk(info, entry);
  if (withArchives && pattern) {
    char normalised[FS_PATH_SIZE];
    NormalisePath(pattern, normalised, sizeof(normalised));
    ArchiveList(normalised, &search->subDirs, &search->files);
    if (!search->diskSearch) {
      if (!search->subDirs.empty()) {
        FillFromArchive(info, search->subDirs[0], true);
        search->subDirIndex = 1;
      } else if (!search->files.empty()) {
        FillFromArchive(info, search->files[0], false);
        search->fileIndex = 1;
      }
    }
  }
  if (search->diskSearch || !search->subDirs.empty() || !search->files.empty()) {
    handle = SearchTableInsert(search.get());
    search.release();
  }
  return handle;
}

bool SearchNext(uint32_t handle, FoundEntry* info) {
  bool found = false;
  CAutoLock lock(FileSystemLock());
  if (SearchObject* search = SearchTableFind(handle)) {
    if (search->diskSearch) {
      DiskEntryInfo entry;
      if (DiskSearchNext(search->diskSearch, &entry)) {
        FillFromDisk(info, entry);
        found = true;
      } else {
        DiskSearchClose(search->diskSearch);
        search->diskSearch = nullptr;
      }
    }
    if (!found) {
      if (search->subDirIndex < search->subDirs.size()) {
        FillFromArchive(info, search->subDirs[search->subDirIndex++], true);
        found = true;
      } else if (search->fileIndex < search->files.size()) {
        FillFromArchive(info, search->files[search->fileIndex++], false);
        found = true;
      }
    }
  }
  return found;
}

bool SearchClose(uint32_t handle) {
  CAutoLock lock(FileSystemLock());
  SearchObject* search = SearchTableRemove(handle);
  if (!search) return false;
  delete search;  // closes its disk search
  return true;
}

bool MakeLocalCopy(const char* path) {
  DiskEntryInfo st;
  if (DiskStatPath(path, &st) && st.isFile) return true;
  return CopyOutOfArchives(path);
}
