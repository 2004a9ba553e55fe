// The pack-archive format, as the reader (zpklib) and the zpk tool's writer
// both follow it. A directory file "<base>_dir.zpk" starts with a header:
//   u32 signature, u32 version, u32 tree size (both versions), then in
//   version 2: u32 embedded data size and three u32 fields written as 0;
// then the tree, then (version 2) the embedded data section. The tree holds
// per file: u32 CRC-32, u16 preload size, fragments of ZPK_FRAGMENT_SIZE
// bytes (u16 chunk index, u32 offset, u32 length) ended by a u16
// ZPK_FRAGMENT_END, then the preload bytes. All numbers are little-endian.
#pragma once

#include <cstdint>

// Directory file signature, the versions and their header sizes.
constexpr uint32_t ZPK_SIGNATURE = 0x55AA1234;
constexpr int ZPK_VERSION_1 = 1;
constexpr int ZPK_VERSION_2 = 2;
constexpr int ZPK_HEADER_SIZE_V1 = 12;
constexpr int ZPK_HEADER_SIZE_V2 = 28;
// Chunk index that names the data section embedded in the directory file.
constexpr int ZPK_EMBEDDED_CHUNK = 0x7FFF;
// Chunk index that ends an entry's fragment list.
constexpr int ZPK_FRAGMENT_END = 0xFFFF;
// Bytes of one fragment record.
constexpr int ZPK_FRAGMENT_SIZE = 10;
// Number of chunk-file slots per store (chunk index k uses slot k & 511).
constexpr int ZPK_MAX_CHUNK_FILES = 512;
// Largest file, and largest offset into the embedded data section: sizes and
// offsets are read as signed 32-bit values.
constexpr uint32_t ZPK_MAX_FILE_SIZE = 0x7FFFFFFF;
