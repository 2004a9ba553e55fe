// The content file system's shared state: the mount list of pack archives,
// the working-directory prefix, the file-system lock, and the disk and
// archive file handle tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platcore/threadtools.h"

class CPackedStore;
struct PackedFile_t;

// File handle encoding. A handle with ZPK_FILE_HANDLE_FLAG names an archive
// file (index = handle & ZPK_HANDLE_INDEX_MASK), otherwise a disk stream
// (index = handle). Handle 0 is never valid.
constexpr uint32_t ZPK_FILE_HANDLE_FLAG = 0x40000000u;
constexpr uint32_t ZPK_TEXT_MODE_FLAG = 0x20000000u;
constexpr uint32_t ZPK_HANDLE_INDEX_MASK = 0x9FFFFFFFu;

constexpr size_t FS_WORKING_DIR_SIZE = 1024;
constexpr size_t FS_PATH_SIZE = 1024;

// The process-wide recursive lock over the mount list, both handle tables and
// the search table.
CThreadFastRecursiveMutex& FileSystemLock();

// ---------------------------------------------------------------------------
// Mount table.

// What the mount start-up needs from the client connection. Null callbacks
// mean no client is bound.
struct MountClientInfo {
  uint32_t appId = 0;
  const char* installDir = "";  // never null
  // Installed depots of an application: fills at most `capacity` ids and
  // returns how many.
  int (*listAppDepots)(void* ctx, uint32_t appId, uint32_t* ids, int capacity) = nullptr;
  void* ctx = nullptr;
};

// Records the current directory as the working-directory prefix (ending in
// "\"), once per process; later calls return true at once. Returns false
// when the directory cannot be read.
bool InitWorkingDirectory();
// The recorded prefix ("" before InitWorkingDirectory).
const char* WorkingDirectoryPrefix();

// What a configuration file says about mounting.
enum class MountConfigStatus {
  kMounts,      // it parsed and has a "mount" key (its entries may be none)
  kNoMountKey,  // it parsed without "mount": depot discovery follows
  kMissing,     // it cannot be loaded: depot discovery follows
  kUnparsable,  // it does not parse: the start-up fails
};
struct MountConfiguration {
  struct Entry {
    std::string name;  // the entry's key name (not examined by the mount)
    std::string base;  // the archive base path as written
  };
  std::vector<Entry> entries;  // the value entries of "mount", in file order
  bool spewFileIo = false;     // "spewfileio" as a boolean; false when absent
};
// Loads and parses the configuration file at `path` (the file-system start
// reads "qorin_zpks.vdf" in the working directory) and fills `out` when it
// parses. The zpk tool reads game folders through the same function.
MountConfigStatus ReadMountConfiguration(const char* path, MountConfiguration* out);

// Mounts the archives named by qorin_zpks.vdf, else the installed depots,
// else the depot archives in the install directory's "zpks" folder. Does
// nothing and returns true when archives are mounted already. Returns false
// only when the configuration file exists and does not parse.
bool MountStartup(const MountClientInfo& client);

// What MountArchive did.
enum class MountResult {
  kMounted,         // opened and put at the front of the mount list
  kAlreadyMounted,  // a mounted archive has this base path as its absolute key
  kMissing,         // no directory file could be opened
  kEmpty,           // the directory file holds no files (or an unknown version)
};
// Opens the archive with this base path and puts it at the front of the
// mount list. Nothing happens when an archive with the same absolute key is
// mounted, or when the archive is missing or empty; callers may ignore the
// result, the mount itself reports nothing.
MountResult MountArchive(const char* basePath);

// Mounts the archive of an installed depot, "<installDir>\zpks\depot_<id>",
// as MountArchive does.
MountResult MountDepotArchive(const char* installDir, uint32_t depotId);

// Frees every archive handle's record and every mounted archive.
void UnmountAll();

// Number of mounted archives.
size_t MountCount();
// The mounted archive at search position `index` (0 is searched first), or
// null past the end. The store lives until UnmountAll.
CPackedStore* MountedArchive(size_t index);

// Turns a caller's path into the relative, "\"-separated form that archive
// lookups take: drops a leading ".\", doubled separators, "." and ".."
// segments and the working-directory prefix. When ".." segments climb back to
// the start of a relative path the separator that would be left in front is
// dropped too, so "x\..\a.dat" becomes "a.dat"; a separator the caller put
// first stays. The output is always terminated when size > 0.
void NormalisePath(const char* path, char* out, size_t outSize);

// ---------------------------------------------------------------------------
// Handle tables.

// Registers a disk stream and returns its handle; 0 when the table is full
// or cannot grow (the caller still owns the stream then). Never throws.
uint32_t InsertDiskStream(FILE* stream);
// The stream behind a disk handle; null for 0, archive handles, free and
// never-used indices.
FILE* FindDiskStream(uint32_t handle);
// Takes a disk stream out of the table (null when the handle names none).
FILE* RemoveDiskStream(uint32_t handle);

// Opens `path` in the mounted archives (the last mounted first). Returns the
// archive handle (with ZPK_TEXT_MODE_FLAG for the modes "r" and "rt", any
// case) and stores the file size through `size` when given; 0 when no
// archive has the file, or when memory for the handle runs out. Never
// throws: the lookup allocates nothing, the record and the table slot come
// from Plat_TryAlloc.
uint32_t OpenInArchives(const char* path, const char* mode, uint32_t* size);
// Opens a file for the stdio-like exports: a read mode looks in the mounted
// archives first, then on disk; a write or append mode ("w", "a", any case)
// goes to the disk only. Returns the handle (0 when neither has the file or
// the disk table is full) and stores the file size through `size` when given.
uint32_t OpenFileHandle(const char* path, const char* mode, uint32_t* size);
// Registers a new temporary disk stream; 0 when it cannot be made.
uint32_t OpenTmpFileHandle();
// Closes an archive handle (a read in progress on it ends first); false when
// the handle names none.
bool ReleaseArchiveHandle(uint32_t handle);

// The open archive file behind a handle, held (with its archive) until
// ReleaseArchiveFile, also when another thread closes the handle or
// unmounts meanwhile: such a read still returns the file's bytes, the close
// waits for it, and later calls on the handle find nothing. Null when the
// handle names no open archive file. Calls holding the same file take turns
// (they share its position); a caller holds one file at a time and takes
// no other file-system lock while holding it.
struct ArchiveFile;
ArchiveFile* AcquireArchiveFile(uint32_t handle);
// Lets go of a file from AcquireArchiveFile; null is allowed.
void ReleaseArchiveFile(ArchiveFile* file);
// AcquireArchiveFile for the length of a scope.
class CArchiveFileRef {
 public:
  explicit CArchiveFileRef(uint32_t handle) : m_file(AcquireArchiveFile(handle)) {}
  ~CArchiveFileRef() { ReleaseArchiveFile(m_file); }
  CArchiveFileRef(const CArchiveFileRef&) = delete;
  CArchiveFileRef& operator=(const CArchiveFileRef&) = delete;
  ArchiveFile* get() const { return m_file; }

 private:
  ArchiveFile* m_file;
};
// Reads up to `bytes` bytes at the file's position; returns the count.
uint32_t ArchiveFileRead(ArchiveFile* file, void* dest, uint32_t bytes);
int32_t ArchiveFileSize(const ArchiveFile* file);
int32_t ArchiveFilePosition(const ArchiveFile* file);
// Moves the position to `position`, clamped to 0 .. size.
void ArchiveFileSetPosition(ArchiveFile* file, int64_t position);

// Reads through an archive handle the way QorinReadFile does: `count`
// elements of `size` bytes (at most 2^31 - 1 bytes in all), and in text mode
// every CR LF pair becomes one LF, also when the pair is split across reads.
// One call does the whole of it: this is the path of every small read.
struct ArchiveReadResult {
  bool open = false;          // false: the handle names no open archive file
  uint32_t elements = 0;      // whole elements read
  bool stoppedAtEnd = false;  // fewer than `count` came because the file ended
};
ArchiveReadResult ReadArchiveHandle(uint32_t handle, void* dest, uint32_t size, uint32_t count);

// ---------------------------------------------------------------------------
// Archive lookups used by stat and search.

// Finds a file in the mounted archives: true and its size on a hit.
bool ArchiveFindFile(const char* normalisedPath, uint32_t* size);
// The same lookup, telling which archive serves the file: its search
// position, with its cursor stored through `found` (when given); -1 when no
// mounted archive has the file.
int ArchiveFindServing(const char* normalisedPath, PackedFile_t* found);
// True when some mounted archive has a directory that begins with the path.
bool ArchiveIsDirectory(const char* normalisedPath);
// Lists `normalisedPattern` in every mounted archive in mount order into the
// two lists (names without directory, unsorted).
void ArchiveList(const char* normalisedPattern, std::vector<std::string>* subDirs, std::vector<std::string>* files);
