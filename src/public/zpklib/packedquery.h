// A path made ready for lookups in pack archives: split into directory,
// base name and extension, lower-cased, with "/" separators, each part
// hashed for the stores' tables. Made once per lookup and used for every
// mounted store, so that a name missing from the first stores costs no
// second split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zpk {

// Longest directory part and file name a query may have.
constexpr size_t MAX_QUERY_PART = 259;

// One part of a query path, in storage of its own: splitting a path never
// allocates, so a lookup on the file-open path cannot throw.
struct QueryPart {
  // Only the bytes through the closing zero are ever set: a lookup splits
  // its path into three of these, and clearing them whole cost more than
  // the rest of the lookup.
  QueryPart() { text[0] = '\0'; }
  char text[MAX_QUERY_PART + 1];
  size_t length = 0;
  uint32_t hash = 0;  // the stores' table hash of the text
  const char* data() const { return text; }
  size_t size() const { return length; }
  bool operator==(const char* other) const { return strcmp(text, other) == 0; }
};

// A query path split the way lookups need it: lower case, "/" separators.
struct QueryPath {
  QueryPart directory;  // no trailing "/"; " " for the root
  QueryPart baseName;
  QueryPart extension;  // " " when the name has no "."
};

// Splits `path` (either separator, any case). A parent reference ".." drops
// the component before it, so "x/../a.dat" is the root's "a.dat"; a ".." with
// no component before it stays (and is never found); a path beginning with a
// separator keeps its leading "/". False when the directory part or the name is longer than
// MAX_QUERY_PART characters: such a path is never in an archive.
bool SplitQueryPath(const char* path, QueryPath* out);

}  // namespace zpk
