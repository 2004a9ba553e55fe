// Disk access below the content file system: system file handles opened by
// UTF-8 path, a sequential reader with 64-bit positions, a directory iterator
// yielding UTF-8 names, a whole-file loader into a text buffer and a file
// writer that creates its folders.
//
// Every path is turned into a CPathString: made absolute against the working
// directory, doubled separators collapsed, and handed to the system as UTF-16
// with the "\\?\" or "\\?\UNC\" prefix, so paths are not limited to 260
// characters. Nothing here throws; failures come back as bool or as the
// system's error code. None of the objects may be used by two threads at once.
//
// Windows only (the header itself keeps the Windows headers out).
#pragma once

#include <cstdint>

class CUtlBuffer;

// The system's file handle; FIO_INVALID_HANDLE (all bits set) is the closed
// value every object below starts with.
typedef void* FileHandle_t;
#define FIO_INVALID_HANDLE (reinterpret_cast<FileHandle_t>(static_cast<intptr_t>(-1)))

// The largest single system read or write request, and the largest file
// LoadFileIntoBuffer accepts.
constexpr uint32_t FIO_MAX_IO_BYTES = 0x40000000;

// OpenFileHandle access codes.
enum : uint32_t {
  FIO_ACCESS_READ = 1,
  FIO_ACCESS_WRITE = 2,
  FIO_ACCESS_READ_WRITE = 3,
};
// OpenFileHandle share codes (4, 5 and 6 are not valid).
enum : uint32_t {
  FIO_SHARE_NONE = 0,
  FIO_SHARE_READ = 1,
  FIO_SHARE_WRITE = 2,
  FIO_SHARE_READ_WRITE = 3,
  FIO_SHARE_ALL = 7,  // read, write and delete
};
// OpenFileHandle creation codes.
enum : uint32_t {
  FIO_OPEN_EXISTING = 0,
  FIO_OPEN_ALWAYS = 1,
  FIO_CREATE_NEW = 2,
  FIO_CREATE_ALWAYS = 3,
};
// OpenFileHandle flag bits (other bits are ignored).
enum : uint32_t {
  FIO_FLAG_OVERLAPPED = 0x01,
  FIO_FLAG_NO_BUFFERING = 0x02,
  FIO_FLAG_NO_ACCESS_TIME = 0x04,  // after opening, stop last-access updates
  FIO_FLAG_SEQUENTIAL = 0x08,      // sequential-scan hint
  FIO_FLAG_TEMPORARY = 0x10,       // temporary attribute instead of normal
  FIO_FLAG_DELETE_ON_CLOSE = 0x20,
};
// Seek origins.
enum : uint32_t {
  FIO_SEEK_BEGIN = 0,
  FIO_SEEK_CURRENT = 1,
  FIO_SEEK_END = 2,
};

// ---------------------------------------------------------------------------
// Low-level operations: each returns 0 on success or a system error code.

// Opens `path`. An access, share or creation value outside the codes above
// returns 87 (invalid parameter) without calling the system. *outHandle is
// set to FIO_INVALID_HANDLE first and receives the handle on success; on
// failure the system's last error is returned; a path that is not valid
// UTF-8 returns 123 (invalid name) without calling the system. A null path
// or outHandle returns 87.
uint32_t OpenFileHandle(const char* path, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags,
                        FileHandle_t* outHandle);
// Closes a handle (an invalid one is ignored) and sets it to FIO_INVALID_HANDLE.
void CloseFileHandle(FileHandle_t* handle);

// One system read of `count` bytes. With outRead the count read is stored
// there (0 on failure) and a short read is success; without it a short read
// returns 38 (end of file, also set as the system's last error).
uint32_t ReadHandle(FileHandle_t handle, void* buffer, uint32_t count, uint32_t* outRead);
// Moves the file position by `distance` from `origin` (FIO_SEEK_*; others
// return 87). outNewPos (may be null) receives the new position on success.
uint32_t SeekHandle(FileHandle_t handle, int64_t distance, uint32_t origin, uint64_t* outNewPos);
// Writes all `count` bytes in requests of at most FIO_MAX_IO_BYTES. A request
// that writes nothing ends the loop. outWritten (may be null) receives the
// bytes written, also when an error is returned. A short write returns 0 when
// outWritten is given and 112 (disk full) otherwise.
uint32_t WriteHandle(FileHandle_t handle, const void* buffer, uint32_t count, uint32_t* outWritten);
// The size of an open file; 0 or the system error.
uint32_t GetHandleSize(FileHandle_t handle, uint64_t* outSize);

// True when the system reports attributes for the path (file or directory).
bool PathExists(const char* path);
// True when the path names an existing directory.
bool DirectoryExists(const char* path);
// Creates one directory; true when it was created or a directory of that name
// already exists (an existing file of that name gives false).
bool CreateOneDirectory(const char* path);
// Creates the directory and every missing parent; true when the directory
// exists afterwards. The result is that of the last creation.
bool CreateDirectoryChain(const char* path);

// Loads up to `maxBytes` bytes (0xFFFFFFFF: the whole file) starting at
// `startOffset` into `buffer`: sets its text and CR-LF flags to `textMode`,
// makes room for the bytes plus a terminating 0, reads them at its base, sets
// the write position to the count read and stores a 0 byte after them.
// False when the file cannot be opened, more than FIO_MAX_IO_BYTES would be
// read, the buffer cannot grow, the offset cannot be reached or the read
// fails; the buffer's content is then untouched (its flags are already set).
bool LoadFileIntoBuffer(const char* path, uint32_t startOffset, uint32_t maxBytes, CUtlBuffer& buffer, bool textMode);

// ---------------------------------------------------------------------------
// Sequential reader with a 64-bit position. Not copyable.
class CFileReader {
 public:
  CFileReader() = default;
  ~CFileReader();
  CFileReader(const CFileReader&) = delete;
  CFileReader& operator=(const CFileReader&) = delete;

  // Closes any open file, then opens `path` for reading (share read and
  // write, open existing). Only FIO_FLAG_NO_ACCESS_TIME and
  // FIO_FLAG_SEQUENTIAL are accepted; other bits assert "unsupported flags
  // 0x%x passed to CFileReader::BOpenFile" and are dropped. True when open.
  bool BOpenFile(const char* path, uint32_t flags);
  // Reads `count` bytes into dest. With pRead: stores the bytes delivered and
  // returns whether the system read succeeded (a short read is success).
  // Without: true only when all `count` bytes were delivered.
  bool Read(void* dest, uint32_t count, uint32_t* pRead);
  bool Read(void* dest, uint32_t count) { return Read(dest, count, nullptr); }
  // Moves to `offset` from `origin` (FIO_SEEK_*); the position follows the
  // system's new position on success.
  bool Seek(int64_t offset, uint32_t origin);
  // Closes the file and sets the position to 0. Safe when closed.
  void Close();

  bool IsOpen() const { return m_handle != FIO_INVALID_HANDLE; }
  uint64_t Position() const { return m_position; }
  // The open handle (for size queries), or FIO_INVALID_HANDLE.
  FileHandle_t Handle() const { return m_handle; }

 private:
  FileHandle_t m_handle = FIO_INVALID_HANDLE;
  uint64_t m_position = 0;
};

// ---------------------------------------------------------------------------
// Lists the entries of one directory that match a wildcard pattern, as UTF-8
// names without the directory; "." and ".." are skipped.
class CDirIterator {
 public:
  // `directory` is made absolute, a '\\' and `pattern` (null: "*") appended,
  // and the first match is requested. A null directory gives an iterator
  // that is already done.
  CDirIterator(const char* directory, const char* pattern);
  ~CDirIterator();
  CDirIterator(const CDirIterator&) = delete;
  CDirIterator& operator=(const CDirIterator&) = delete;

  // Advances to the next entry; true when one is current. A name that cannot
  // be converted to UTF-8 asserts "V_UTF16ToUTF8 failed on
  // m_pFindData->cFileName in CDirIterator" and ends the iteration.
  bool NextEntry();
  // The current entry's name; meaningful after NextEntry returned true, empty
  // once the iteration has ended.
  const char* CurrentName() const { return m_name; }
  // True when the current entry is a directory.
  bool CurrentIsDirectory() const;

 private:
  bool ConvertCurrentName();

  bool m_done = true;
  bool m_firstConsumed = false;
  void* m_findHandle = FIO_INVALID_HANDLE;  // system search handle
  void* m_findData = nullptr;               // the system's find-data record
  char m_name[1040] = {};                   // 260 UTF-16 units, 4 bytes each at most
};

// ---------------------------------------------------------------------------
// Writes one file, creating its folders. Destruction flushes and closes.
class CFileWriter {
 public:
  CFileWriter() = default;
  virtual ~CFileWriter();
  CFileWriter(const CFileWriter&) = delete;
  CFileWriter& operator=(const CFileWriter&) = delete;

  // Closes any open file, creates the folders of `path`, then opens it:
  // with `append` an existing file is continued at its end (BytesWritten
  // starts at its size); otherwise, or when it does not exist, the file is
  // created empty. True when a file is open.
  bool Open(const char* path, bool append);
  // Writes `count` bytes; 0 bytes succeed at once. Counts of 0x7FFFFFFF or
  // more assert "cubData < INT32_MAX". True when all bytes were written.
  bool Write(const void* data, uint32_t count);
  // Asks the system to write the file's buffers out (when a file is open).
  void Flush();
  // Flushes and closes; safe when closed.
  void Close();

  bool IsOpen() const { return m_handle != FIO_INVALID_HANDLE; }
  uint64_t BytesWritten() const { return m_bytesWritten; }
  // The last component of the opened path (at most 63 bytes), for messages.
  const char* FileName() const { return m_fileName; }

 private:
  FileHandle_t m_handle = FIO_INVALID_HANDLE;
  uint64_t m_bytesWritten = 0;
  char m_fileName[64] = {};
};
