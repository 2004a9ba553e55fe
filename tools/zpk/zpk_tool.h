// The zpk commands that look at archives together (diff, patch archives, a
// game folder's mounts and lookups) and the --json output, with the archive
// checks they share.
#pragma once

#include <string>
#include <vector>

#include "zpk_json.h"
#include "zpklib/packedstore.h"
#include "zpkwriter.h"

namespace zpktool {

// Removes every `flag` argument; true when there was one.
bool TakeFlag(int& argc, char** argv, const char* flag);

// Opens the archive and lists its files; false with a message on standard
// error when there is nothing to read (missing directory file, no files).
bool OpenArchive(CPackedStore& store, const std::string& base, std::vector<PackedEntryInfo_t>& files);

// One thing wrong with an archive. `kind` is one of "tree-damaged",
// "chunk-short", "not-found-by-path", "short-read", "crc-mismatch"; `path`
// is empty for faults of the whole archive.
struct Fault {
  std::string kind;
  std::string path;
  std::string message;
};

// The quick check: the tree is intact and, through the store's own reads,
// every chunk file (and the embedded section) holds the last byte that the
// tree places in it. Reads one byte per chunk file.
std::vector<Fault> QuickCheck(CPackedStore& store, const std::vector<PackedEntryInfo_t>& files);
// The full check of `zpk verify`: every file read whole, its CRC-32 compared
// and found again by its own path.
std::vector<Fault> FullCheck(CPackedStore& store, const std::vector<PackedEntryInfo_t>& files);

// Sum of the files' sizes.
long long TotalBytes(const std::vector<PackedEntryInfo_t>& files);
// A chunk index as `list` shows it: "000" ..., "dir" for the directory file.
std::string ChunkName(int chunkIndex);
// A CRC-32 as 8 lower-case hex digits.
std::string Hex32(uint32_t value);
// The member "faults": [{"kind", "path" (null for the whole archive), "message"}].
void WriteFaults(zpkjson::Writer& json, const std::vector<Fault>& faults);

// `zpk list BASE --json` and `zpk verify BASE --json`.
int ListJson(int argc, char** argv);
int VerifyJson(int argc, char** argv);
// `zpk diff A B [--json]`.
int Diff(int argc, char** argv);
// `zpk mounts GAMEDIR [--json]` and `zpk which GAMEDIR PATH... [--json]`.
int Mounts(int argc, char** argv);
int Which(int argc, char** argv);

// `zpk create OUT DIR --changed-from BASE`: keeps in `sources` only the files
// that BASE does not serve with the same size and CRC-32 at the same path.
// Reports on standard error how many files BASE has that DIR lacks (a patch
// archive cannot take them away). False with a message when BASE cannot be
// read or a file cannot be read.
bool KeepChangedFiles(const std::string& base, std::vector<zpkwriter::Source>& sources);

}  // namespace zpktool
