// The legacy stdio-like file exports. A handle names either a file in a
// mounted pack archive (read-only) or a disk stream.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filesystem/diskfiles.h"
#include "filesystem/filesystem.h"
#include "platcore/platform.h"
#include "qorin/qorinerror.h"
#include "qorin/qorinfiles.h"
#include "exportbarrier.h"

extern "C" {

// Both out-values are reset before any work. A caller that passes a null path or mode gets handle
// 0, size 0 and the NOT_FOUND error class, exactly as if the open had failed.
uint32_t __cdecl QorinOpenFileEx(const char* path, const char* mode, uint32_t* size, TQorinError* err) {
  return QorinBarrier<uint32_t>("QorinOpenFileEx", 0, err, QORIN_ERROR_NOT_FOUND, [&]() -> uint32_t {
    ClearErrorRecord(err);
    {
      if (size) *size = 0;
      uint32_t handle = 0;
      // OpenFileHandle is called only when both strings are present, so a null path or mode never
      // reaches it.
      if (path && mode) handle = OpenFileHandle(path, mode, size);
      QTRACE("open file %s, mode %s, size %u, handle %u", path, mode, size ? *size : 0u, handle);
      // A zero handle is the only failure signal from OpenFileHandle. The error class is set after
      // ClearErrorRecord, so a successful open leaves the record clear.
      if (handle == 0 && err) err->errorClass = QORIN_ERROR_NOT_FOUND;
      return handle;
    }
  });
}

// Routes through QorinOpenFileEx with a local size that is then discarded, so both exports share
// one open path and one error rule.
uint32_t __cdecl QorinOpenFile(const char* path, const char* mode, TQorinError* err) {
  return QorinBarrier<uint32_t>("QorinOpenFile", 0, err, QORIN_ERROR_NOT_FOUND, [&]() -> uint32_t {
    uint32_t size = 0;
    return QorinOpenFileEx(path, mode, &size, err);
  });
}

uint32_t __cdecl QorinOpenTmpFile(TQorinError* err) {
  return QorinBarrier<uint32_t>("QorinOpenTmpFile", 0, err, QORIN_ERROR_NOT_FOUND, [&]() -> uint32_t {
    ClearErrorRecord(err);
    // No error class is set here, even when the returned handle is 0; callers must test the handle
    // itself.
    return OpenTmpFileHandle();
  });
}

int32_t __cdecl QorinCloseFile(uint32_t hFile, TQorinError* err) {
  return QorinBarrier<int32_t>("QorinCloseFile", -1, err, QORIN_ERROR_FAILURE, [&]() -> int32_t {
    ClearErrorRecord(err);
    QTRACE("close file handle %u", hFile);
    // The ZPK_FILE_HANDLE_FLAG bit decides whether a handle goes to the archive routines or to the
    // disk stream lookup. The same test splits every export below.
    if (hFile & ZPK_FILE_HANDLE_FLAG) {
      // Legacy callers close archive handles twice; that is not an error.
      ReleaseArchiveHandle(hFile);
      return 0;
    }
    // A handle for which RemoveDiskStream yields no stream closes nothing and returns EOF.
    // fclose's own failure is also reported as EOF.
    FILE* stream = RemoveDiskStream(hFile);
    if (!stream) return EOF;
    return fclose(stream) == 0 ? 0 : EOF;
  });
}

uint32_t __cdecl QorinReadFile(void* buffer, uint32_t size, uint32_t count, uint32_t hFile, TQorinError* err) {
  return QorinBarrier<uint32_t>("QorinReadFile", 0, err, QORIN_ERROR_FAILURE, [&]() -> uint32_t {
    ClearErrorRecord(err);
    if (!buffer) return 0;
    // For archive handles the element count comes from ReadArchiveHandle. END_OF_FILE is flagged
    // whenever it reports stopping at the end, even if some elements were read.
    if (hFile & ZPK_FILE_HANDLE_FLAG) {
      ArchiveReadResult read = ReadArchiveHandle(hFile, buffer, size, count);
      if (read.stoppedAtEnd && err) err->errorClass = QORIN_ERROR_END_OF_FILE;
      return read.elements;
    }
    FILE* stream = FindDiskStream(hFile);
    // A disk read of nothing asks the stream nothing (an end-of-file flag left
    // by an earlier read does not make it a failed read).
    if (!stream || size == 0 || count == 0) return 0;
    size_t elements = fread(buffer, size, count, stream);
    // END_OF_FILE is set only for a short count caused by end of file. For example, size 4 and
    // count 10 with 24 bytes left returns 6 and sets END_OF_FILE. A short count from a stream
    // error leaves the class clear.
    if (elements != count && feof(stream) && err) err->errorClass = QORIN_ERROR_END_OF_FILE;
    return static_cast<uint32_t>(elements);
  });
}

uint32_t __cdecl QorinWriteFile(const void* data, uint32_t size, uint32_t count, uint32_t hFile, TQorinError* err) {
  return QorinBarrier<uint32_t>("QorinWriteFile", 0, err, QORIN_ERROR_FAILURE, [&]() -> uint32_t {
    ClearErrorRecord(err);
    QASSERT(!(hFile & ZPK_FILE_HANDLE_FLAG));  // disk only
    FILE* stream = FindDiskStream(hFile);
    if (!stream || !data) return 0;
    return static_cast<uint32_t>(fwrite(data, size, count, stream));
  });
}

int32_t __cdecl QorinSeekFile(uint32_t hFile, int32_t offset, int32_t origin, TQorinError* err) {
  return QorinBarrier<int32_t>("QorinSeekFile", -1, err, QORIN_ERROR_FAILURE, [&]() -> int32_t {
    ClearErrorRecord(err);
    if (hFile & ZPK_FILE_HANDLE_FLAG) {
      CArchiveFileRef ref(hFile);
      ArchiveFile* file = ref.get();
      if (!file) return -1;
      // Origin 0 is measured from the start and 1 from the current position; any other value is
      // measured from the end. For example, origin 2 with offset -4 on a 100-byte file sets
      // position 96.
      int64_t base = origin == 0 ? 0 : origin == 1 ? ArchiveFilePosition(file) : ArchiveFileSize(file);
      ArchiveFileSetPosition(file, base + offset);
      return 0;
    }
    FILE* stream = FindDiskStream(hFile);
    if (!stream) return -1;
    // The disk path uses the same mapping, so an unrecognised origin still seeks relative to the
    // end.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    return fseek(stream, offset, whence) == 0 ? 0 : -1;
  });
}

int32_t __cdecl QorinTellFile(uint32_t hFile, TQorinError* err) {
  return QorinBarrier<int32_t>("QorinTellFile", -1, err, QORIN_ERROR_FAILURE, [&]() -> int32_t {
    ClearErrorRecord(err);
    if (hFile & ZPK_FILE_HANDLE_FLAG) {
      CArchiveFileRef ref(hFile);
      ArchiveFile* file = ref.get();
      return file ? ArchiveFilePosition(file) : -1;
    }
    FILE* stream = FindDiskStream(hFile);
    if (!stream) return -1;
    // ftell's long result is narrowed to 32 bits, matching the export's int32 return.
    return static_cast<int32_t>(ftell(stream));
  });
}

int32_t __cdecl QorinSizeFile(uint32_t hFile, TQorinError* err) {
  return QorinBarrier<int32_t>("QorinSizeFile", -1, err, QORIN_ERROR_FAILURE, [&]() -> int32_t {
    ClearErrorRecord(err);
    int32_t size = -1;
    if (hFile & ZPK_FILE_HANDLE_FLAG) {
      CArchiveFileRef ref(hFile);
      if (ArchiveFile* file = ref.get()) size = ArchiveFileSize(file);
    } else if (FILE* stream = FindDiskStream(hFile)) {
      // The disk size is found by seeking to the end, reading the position there, and seeking back
      // to the saved position. If the first ftell or the fseek fails, size stays -1 and no restore
      // is attempted.
      long saved = ftell(stream);
      if (saved >= 0 && fseek(stream, 0, SEEK_END) == 0) {
        size = static_cast<int32_t>(ftell(stream));
        fseek(stream, saved, SEEK_SET);
      }
    }
    // Because of the unsigned cast, a failed lookup of -1 traces as 4294967295.
    QTRACE("size handle %u, size %u", hFile, static_cast<uint32_t>(size));
    return size;
  });
}

int32_t __cdecl QorinGetc(uint32_t hFile, TQorinError* err) {
  return QorinBarrier<int32_t>("QorinGetc", -1, err, QORIN_ERROR_FAILURE, [&]() -> int32_t {
    ClearErrorRecord(err);
    if (hFile & ZPK_FILE_HANDLE_FLAG) {
      // Bytes above 127 come back negative and the end of the file reads as 0,
      // as legacy callers expect; their loops stop on 0.
      unsigned char byte = 0;
      if (!ReadArchiveHandle(hFile, &byte, 1, 1).open) return -1;
      return static_cast<signed char>(byte);
    }
    FILE* stream = FindDiskStream(hFile);
    // Unlike the archive path, disk reads return getc's value unchanged: 0 to 255 for a byte, EOF
    // at the end.
    return stream ? getc(stream) : EOF;
  });
}

int32_t __cdecl QorinPutc(int32_t c, uint32_t hFile, TQorinError* err) {
  return QorinBarrier<int32_t>("QorinPutc", -1, err, QORIN_ERROR_FAILURE, [&]() -> int32_t {
    ClearErrorRecord(err);
    QASSERT(!(hFile & ZPK_FILE_HANDLE_FLAG));  // disk only
    FILE* stream = FindDiskStream(hFile);
    return stream ? putc(c, stream) : EOF;
  });
}

int32_t __cdecl QorinPrintFile(uint32_t hFile, TQorinError* err, const char* format, ...) {
  // The argument list is started out here: the barrier's body cannot.
  va_list args;
  va_start(args, format);
  int32_t result = QorinBarrier<int32_t>("QorinPrintFile", 0, err, QORIN_ERROR_FAILURE, [&]() -> int32_t {
    ClearErrorRecord(err);
    QASSERT(!(hFile & ZPK_FILE_HANDLE_FLAG));  // disk only
    FILE* stream = FindDiskStream(hFile);
    if (!stream || !format) return 0;
    va_list measure;
    // The copy is consumed by the length pass. That leaves args unread for DiskFormat, since a
    // va_list cannot be walked twice.
    va_copy(measure, args);
    int length = DiskFormatLength(format, measure);
    va_end(measure);
    int written = 0;
    // The buffer holds length plus one byte for the terminator, but only length bytes are written.
    // For example, "%d" with 42 gives a length of 2, allocates 3 and writes 2. A length of zero or
    // less, or a failed malloc, writes nothing and returns 0.
    if (length > 0) {
      char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
      if (text) {
        DiskFormat(text, static_cast<size_t>(length) + 1, format, args);
        written = static_cast<int>(fwrite(text, 1, static_cast<size_t>(length), stream));
        free(text);
      }
    }
    return written;
  });
  va_end(args);
  return result;
}

int32_t __cdecl QorinSetvBuf(uint32_t hFile, char* buffer, int32_t mode, uint32_t size, TQorinError* err) {
  return QorinBarrier<int32_t>("QorinSetvBuf", -1, err, QORIN_ERROR_FAILURE, [&]() -> int32_t {
    ClearErrorRecord(err);
    QASSERT(!(hFile & ZPK_FILE_HANDLE_FLAG));  // disk only
    FILE* stream = FindDiskStream(hFile);
    if (!stream) return -1;
    // Mode 0 gives full buffering with the caller's buffer and size, and mode 1 makes the stream
    // unbuffered. Any other mode returns -1 without touching the stream.
    if (mode == 0) return setvbuf(stream, buffer, _IOFBF, size) == 0 ? 0 : -1;
    if (mode == 1) return setvbuf(stream, nullptr, _IONBF, 0) == 0 ? 0 : -1;
    return -1;
  });
}

int32_t __cdecl QorinFlushFile(uint32_t hFile, TQorinError* err) {
  return QorinBarrier<int32_t>("QorinFlushFile", -1, err, QORIN_ERROR_FAILURE, [&]() -> int32_t {
    ClearErrorRecord(err);
    QASSERT(!(hFile & ZPK_FILE_HANDLE_FLAG));  // disk only
    // A handle that names no stream flushes every output stream, as fflush(NULL).
    return fflush(FindDiskStream(hFile)) == 0 ? 0 : EOF;
  });
}

}  // extern "C"
