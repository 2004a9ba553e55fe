// Disk access for native builds: the same objects as fileio.cpp over POSIX
// descriptors and directory streams. Paths may use either separator; "\" is
// turned into "/" before the system sees them. Error codes are the Windows
// values the callers compare against (2 file not found, 3 path not found,
// 5 access denied, 87 invalid parameter ...).
#include "utilcore/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platcore/platform.h"
#include "utilcore/fileio_internal.h"
#include "utilcore/strtools.h"
#include "utilcore/utlbuffer.h"

namespace {

// These are the Windows error values, so callers compare the same numbers on either build; each
// failure below returns one of them, never a raw errno.
constexpr uint32_t kErrAccessDenied = 5;
constexpr uint32_t kErrInvalidHandle = 6;
constexpr uint32_t kErrReadFault = 30;
constexpr uint32_t kErrGeneral = 31;
constexpr uint32_t kErrHandleEof = 38;
constexpr uint32_t kErrFileExists = 80;
constexpr uint32_t kErrInvalidParameter = 87;
constexpr uint32_t kErrDiskFull = 112;

// Descriptors are stored as handle values offset by one, so that descriptor
// 0 never reads as the null handle.
FileHandle_t ToHandle(int fd) { return reinterpret_cast<FileHandle_t>(static_cast<intptr_t>(fd) + 1); }
// This undoes ToHandle: descriptor 3 is stored as handle value 4, and ToFd turns 4 back into 3.
int ToFd(FileHandle_t handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1); }
bool IsValid(FileHandle_t handle) { return handle != FIO_INVALID_HANDLE && handle != nullptr; }

// An errno of 0 still maps to a general error (31), so a failure never reads as success. Any errno
// not listed also becomes 31. EISDIR joins access denied to match how OpenFileHandle reports
// folders.
uint32_t MapErrno(int e) {
  switch (e) {
    case 0: return kErrGeneral;
    case ENOENT: return FIO_ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return FIO_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrAccessDenied;
    case EEXIST: return kErrFileExists;
    case EINVAL: return kErrInvalidParameter;
    case EBADF: return kErrInvalidHandle;
    case ENOSPC: return kErrDiskFull;
  }
  return kErrGeneral;
}

// Only separators change. A relative path stays relative to the working directory.
std::string SystemPath(const char* path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// A null or empty path counts as absent without reaching stat.
bool StatPath(const char* path, struct stat* st) {
  if (!path || !*path) return false;
  return stat(SystemPath(path).c_str(), st) == 0;
}

// With a count pointer, a short transfer is reported as success and the caller compares the count.
// Without one, any shortfall becomes shortError.
uint32_t FinishTransfer(uint32_t done, uint32_t count, uint32_t* outDone, uint32_t shortError) {
  if (outDone) {
    *outDone = done;
    return 0;
  }
  return done < count ? shortError : 0;
}

// The directory iterator's system state: the open directory stream, the
// pattern and the folder (for the type of the current entry).
struct DirSearch {
  DIR* dir = nullptr;
  std::string folder;
  std::string pattern;
  // NextEntry refreshes this from a stat of folder/name for each entry it hands out.
  bool isDirectory = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Low-level operations

uint32_t OpenFileHandle(const char* path, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags,
                        FileHandle_t* outHandle) {
  // Cleared first, so every error return below leaves the invalid handle.
  if (outHandle) *outHandle = FIO_INVALID_HANDLE;
  int mode;
  switch (access) {
    case FIO_ACCESS_READ: mode = O_RDONLY; break;
    case FIO_ACCESS_WRITE: mode = O_WRONLY; break;
    case FIO_ACCESS_READ_WRITE: mode = O_RDWR; break;
    default: return kErrInvalidParameter;
  }
  // POSIX open has no sharing modes. The value is only checked to be one of the five.
  switch (share) {
    case FIO_SHARE_NONE:
    case FIO_SHARE_READ:
    case FIO_SHARE_WRITE:
    case FIO_SHARE_READ_WRITE:
    case FIO_SHARE_ALL: break;
    default: return kErrInvalidParameter;
  }
  // With CREATE_NEW, an existing file fails with EEXIST, which becomes 80. With CREATE_ALWAYS, an
  // existing file is emptied.
  switch (creation) {
    case FIO_OPEN_EXISTING: break;
    case FIO_OPEN_ALWAYS: mode |= O_CREAT; break;
    case FIO_CREATE_NEW: mode |= O_CREAT | O_EXCL; break;
    case FIO_CREATE_ALWAYS: mode |= O_CREAT | O_TRUNC; break;
    default: return kErrInvalidParameter;
  }
  // The mode checks run first, so a bad access or creation value reports 87 even when the path is
  // null.
  if (!path || !outHandle) return kErrInvalidParameter;
  if (!*path) return FIO_ERROR_PATH_NOT_FOUND;
  std::string p = SystemPath(path);
  // O_CLOEXEC keeps the descriptor out of programs started by exec. 0666 applies only to newly
  // created files and is narrowed by the umask.
  int fd = open(p.c_str(), mode | O_CLOEXEC, 0666);
  if (fd < 0) return MapErrno(errno);
  struct stat st;
  // Opening a folder read-only succeeds on POSIX, so the descriptor is closed here and 5 is
  // returned.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // the system refuses folders as files
    close(fd);
    return kErrAccessDenied;
  }
  // Unlinking right after the open removes the name at once. The data lives until the last
  // descriptor closes. Other flags have no effect here.
  if (flags & FIO_FLAG_DELETE_ON_CLOSE) unlink(p.c_str());
  *outHandle = ToHandle(fd);
  return 0;
}

void CloseFileHandle(FileHandle_t* handle) {
  if (!handle) return;
  if (IsValid(*handle)) close(ToFd(*handle));
  *handle = FIO_INVALID_HANDLE;
}

// Reads repeat until count bytes arrive, end of file is reached (read returns 0), or an error
// occurs. EINTR is retried.
uint32_t ReadHandle(FileHandle_t handle, void* buffer, uint32_t count, uint32_t* outRead) {
  if (outRead) *outRead = 0;
  if (!IsValid(handle)) return kErrInvalidHandle;
  if (!buffer && count > 0) return kErrInvalidParameter;
  uint32_t total = 0;
  char* p = static_cast<char*>(buffer);
  while (total < count) {
    ssize_t got = read(ToFd(handle), p + total, count - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      // If bytes arrived before the error, the result is a short transfer. For example, with count
      // 100, 40 bytes and then an error give *outRead 40 and 0, or 38 without a count pointer. An
      // error before any byte gives 30.
      return total ? FinishTransfer(total, count, outRead, kErrHandleEof) : kErrReadFault;
    }
    if (got == 0) break;
    total += static_cast<uint32_t>(got);
  }
  return FinishTransfer(total, count, outRead, kErrHandleEof);
}

uint32_t SeekHandle(FileHandle_t handle, int64_t distance, uint32_t origin, uint64_t* outNewPos) {
  int whence;
  switch (origin) {
    case FIO_SEEK_BEGIN: whence = SEEK_SET; break;
    case FIO_SEEK_CURRENT: whence = SEEK_CUR; break;
    case FIO_SEEK_END: whence = SEEK_END; break;
    default: return kErrInvalidParameter;
  }
  if (!IsValid(handle)) return kErrInvalidHandle;
  off_t now = lseek(ToFd(handle), static_cast<off_t>(distance), whence);
  // Other lseek failures go through MapErrno; EBADF, for example, becomes 6.
  if (now < 0) return errno == EINVAL ? 131 : MapErrno(errno);  // 131: negative seek
  if (outNewPos) *outNewPos = static_cast<uint64_t>(now);
  return 0;
}

// Each write call is capped at FIO_MAX_IO_BYTES, and EINTR is retried.
uint32_t WriteHandle(FileHandle_t handle, const void* buffer, uint32_t count, uint32_t* outWritten) {
  if (outWritten) *outWritten = 0;
  if (!IsValid(handle)) return kErrInvalidHandle;
  if (!buffer && count > 0) return kErrInvalidParameter;
  const char* p = static_cast<const char*>(buffer);
  uint32_t total = 0;
  while (total < count) {
    uint32_t request = count - total;
    if (request > FIO_MAX_IO_BYTES) request = FIO_MAX_IO_BYTES;
    ssize_t put = write(ToFd(handle), p + total, request);
    if (put < 0) {
      if (errno == EINTR) continue;
      // The count covers the bytes written before the failing call.
      if (outWritten) *outWritten = total;
      return MapErrno(errno);
    }
    // A write that moves nothing would be retried forever. Stopping here makes the shortfall come
    // back as 112 when there is no count pointer.
    if (put == 0) break;
    total += static_cast<uint32_t>(put);
  }
  return FinishTransfer(total, count, outWritten, kErrDiskFull);
}

uint32_t GetHandleSize(FileHandle_t handle, uint64_t* outSize) {
  if (outSize) *outSize = 0;
  if (!IsValid(handle)) return kErrInvalidHandle;
  struct stat st;
  if (fstat(ToFd(handle), &st) != 0) return MapErrno(errno);
  if (outSize) *outSize = static_cast<uint64_t>(st.st_size);
  return 0;
}

bool PathExists(const char* path) {
  struct stat st;
  return StatPath(path, &st);
}

bool DirectoryExists(const char* path) {
  struct stat st;
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

// 0777 is narrowed by the umask. An existing name succeeds only if it is a folder, so an existing
// file fails.
bool CreateOneDirectory(const char* path) {
  if (!path || !*path) return false;
  if (mkdir(SystemPath(path).c_str(), 0777) == 0) return true;
  return errno == EEXIST && DirectoryExists(path);
}

// Trailing slashes are stripped, but a lone "/" is kept. Then every prefix that ends before a
// single slash is created, shallowest first. For example, "a\b\c" tries "a", then "a/b", then
// "a/b/c". Intermediate failures are ignored, because the final create reports the result.
bool CreateDirectoryChain(const char* path) {
  if (!path || !*path) return false;
  std::string full = SystemPath(path);
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  if (DirectoryExists(full.c_str())) return true;
  // Starting at 1 skips the empty prefix before a leading "/". The check on the previous character
  // means "a//b" tries "a" only once.
  for (size_t i = 1; i < full.size(); ++i) {
    if (full[i] == '/' && full[i - 1] != '/') CreateOneDirectory(full.substr(0, i).c_str());
  }
  return CreateOneDirectory(full.c_str());
}

// ---------------------------------------------------------------------------
// CDirIterator: the pattern is matched with fnmatch, case-sensitively as the
// native file system names are.

CDirIterator::CDirIterator(const char* directory, const char* pattern) {
  if (!directory) return;
  DirSearch* search = new (std::nothrow) DirSearch();
  if (!search) return;
  m_findData = search;
  // An empty directory means the working directory.
  search->folder = SystemPath(*directory ? directory : ".");
  search->pattern = pattern ? pattern : "*";
  search->dir = opendir(search->folder.c_str());
  if (!search->dir) return;
  m_findHandle = search->dir;
  m_done = false;
  // No entry is fetched in advance, so the first NextEntry reads the first name. The name is empty
  // until then.
  m_firstConsumed = true;
}

// m_findHandle is the same stream as search->dir, so it is closed only once, here.
CDirIterator::~CDirIterator() {
  DirSearch* search = static_cast<DirSearch*>(m_findData);
  if (search && search->dir) closedir(search->dir);
  delete search;
}

// NextEntry copies readdir's names as they are, so there is nothing to convert.
bool CDirIterator::ConvertCurrentName() { return true; }

bool CDirIterator::NextEntry() {
  if (m_done) return false;
  DirSearch* search = static_cast<DirSearch*>(m_findData);
  for (;;) {
    struct dirent* entry = readdir(search->dir);
    if (!entry) {
      m_done = true;
      m_name[0] = '\0';
      return false;
    }
    if (IsDotOrDotDot(entry->d_name)) continue;
    // Flags 0 let "*" match names that begin with a dot.
    if (fnmatch(search->pattern.c_str(), entry->d_name, 0) != 0) continue;
    // A name too long for m_name is cut at a UTF-8 sequence boundary.
    CopyUtf8Prefix(m_name, entry->d_name, sizeof m_name);
    struct stat st;
    std::string full = search->folder + "/" + entry->d_name;
    // stat follows links, so a link to a folder counts as a directory. If stat fails, the entry
    // counts as not a directory.
    search->isDirectory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return true;
  }
}

bool CDirIterator::CurrentIsDirectory() const {
  if (m_done || !m_findData) return false;
  return static_cast<const DirSearch*>(m_findData)->isDirectory;
}

// ---------------------------------------------------------------------------
// CFileWriter

CFileWriter::~CFileWriter() { Close(); }

// The path is not made absolute here; only its separators change.
std::string WriterFullPath(const char* path) { return SystemPath(path); }

void CFileWriter::Flush() {
  if (IsOpen()) fsync(ToFd(m_handle));
}

// Close does not flush: only closes the descriptor.
void CFileWriter::Close() { CloseFileHandle(&m_handle); }
