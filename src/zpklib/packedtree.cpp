// Bounded parsing of the index tree and query path splitting.
#include "zpklib/packedtree.h"

#include <cstring>

#include "utilcore/strtools.h"
#include "zpklib/zpkformat.h"

namespace zpk {

namespace {

// Sets `part` to `length` bytes of `text`, lower-cased (length is at most
// MAX_QUERY_PART).
void SetLower(QueryPart* part, const char* text, size_t length) {
  uint32_t h = TREE_HASH_START;
  for (size_t i = 0; i < length; ++i) {
    const char c = V_LowerAsciiChar(text[i]);
    part->text[i] = c;
    h = TreeHashStep(h, c);
  }
  part->text[length] = '\0';
  part->length = length;
  part->hash = TreeHashFinish(h);
}

// Resolves ".." components of a "/"-separated directory part that has no
// trailing separator, in place. Empty components (from doubled separators)
// are kept. No allocation: the components are tracked in fixed storage, and
// the result is never longer than the input.
void CollapseParents(QueryPart* dir) {
  const char* in = dir->text;
  const size_t size = dir->length;
  const bool rooted = size > 0 && in[0] == '/';
  struct Span {
    size_t start, length;
  };
  Span parts[MAX_QUERY_PART + 2];
  size_t count = 0;
  size_t start = rooted ? 1 : 0;
  while (start <= size) {
    const char* slash = static_cast<const char*>(memchr(in + start, '/', size - start));
    size_t end = slash ? size_t(slash - in) : size;
    Span part{start, end - start};
    bool parent = part.length == 2 && in[start] == '.' && in[start + 1] == '.';
    bool lastIsParent = count > 0 && parts[count - 1].length == 2 && in[parts[count - 1].start] == '.' &&
                        in[parts[count - 1].start + 1] == '.';
    if (parent && count > 0 && !lastIsParent)
      --count;
    else
      parts[count++] = part;
    start = end + 1;
  }
  char out[MAX_QUERY_PART + 1];
  size_t length = 0;
  if (rooted) out[length++] = '/';
  for (size_t i = 0; i < count; ++i) {
    if (i) out[length++] = '/';
    memcpy(out + length, in + parts[i].start, parts[i].length);
    length += parts[i].length;
  }
  memcpy(dir->text, out, length);
  dir->text[length] = '\0';
  dir->length = length;
}

}  // namespace

size_t ZeroByteAt(const uint8_t* p, size_t n) {
  // Word at a time: the C runtime's memchr is a call into another module
  // per string (and a byte loop under Wine), and trees hold millions of
  // short strings.
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t v;
    memcpy(&v, p + i, 4);
    if (HasZeroByte(v)) break;
  }
  for (; i < n; ++i)
    if (p[i] == 0) return i;
  return n;
}

bool ReadTreeString(const uint8_t* tree, size_t end, size_t pos, size_t* length) {
  if (pos >= end) return false;
  size_t n = ZeroByteAt(tree + pos, end - pos);
  if (n == end - pos) return false;
  *length = n;
  return true;
}

bool SplitQueryPath(const char* path, QueryPath* out) {
  if (!path) path = "";
  // One pass finds the name (after the last separator) and its last dot.
  const char* name = path;
  const char* dot = nullptr;
  const char* end = path;
  for (; *end; ++end) {
    if (V_IsPathSeparator(*end)) {
      name = end + 1;
      dot = nullptr;
    } else if (*end == '.') {
      dot = end;
    }
  }
  if (size_t(end - name) > MAX_QUERY_PART) return false;
  // The directory part is everything up to and including the last separator;
  // a separator at the very end belongs to it as well.
  size_t dirLength = name - path;
  if (dirLength > MAX_QUERY_PART) return false;
  QueryPart& dir = out->directory;
  // The part ends in the separator before the name; that separator is not
  // kept, unless it is the whole part. The kept bytes are hashed as they go.
  const size_t kept = dirLength > 1 ? dirLength - 1 : dirLength;
  bool parent = false;  // a ".." somewhere in the directory part
  uint32_t hash = TREE_HASH_START;
  for (size_t i = 0; i < kept; ++i) {
    char c = path[i];
    if (c == '\\') c = '/';
    parent = parent || (c == '.' && i > 0 && path[i - 1] == '.');
    c = V_LowerAsciiChar(c);
    dir.text[i] = c;
    hash = TreeHashStep(hash, c);
  }
  dir.text[kept] = '\0';
  dir.length = kept;
  dir.hash = TreeHashFinish(hash);
  // Only a path with a parent reference changes (most have none).
  if (parent) {
    CollapseParents(&dir);
    dir.hash = HashTreeString(dir.text, dir.length);
  }
  if (dir.length == 0) SetLower(&dir, " ", 1);

  if (dot) {
    SetLower(&out->baseName, name, size_t(dot - name));
    SetLower(&out->extension, dot + 1, size_t(end - dot - 1));
  } else {
    SetLower(&out->baseName, name, size_t(end - name));
    SetLower(&out->extension, " ", 1);
  }
  return true;
}

}  // namespace zpk
