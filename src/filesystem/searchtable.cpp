/*
 * Maps search handles to SearchObject pointers in an ordered map inside a singleton that is never
 * freed. Insert hands out counting handles starting at 1 and skipping 0 when the counter wraps.
 * Find and Remove look the handle up. Nothing here locks.
 */
#include "filesystem/searchtable.h"

#include <map>

namespace {

struct SearchTable {
  uint32_t nextHandle = 1;
  std::map<uint32_t, SearchObject*> open;
};

SearchTable& Table() {
  // Allocated once and never deleted, so the table stays usable even while static objects are
  // being destroyed.
  static SearchTable* table = new SearchTable();
  return *table;
}

}  // namespace

uint32_t SearchTableInsert(SearchObject* search) {
  SearchTable& t = Table();
  uint32_t handle = t.nextHandle++;
  if (t.nextHandle == 0) t.nextHandle = 1;  // after 2^32 searches; 0 stays invalid
  t.open[handle] = search;
  return handle;
}

SearchObject* SearchTableFind(uint32_t handle) {
  auto it = Table().open.find(handle);
  return it == Table().open.end() ? nullptr : it->second;
}

SearchObject* SearchTableRemove(uint32_t handle) {
  auto it = Table().open.find(handle);
  if (it == Table().open.end()) return nullptr;
  SearchObject* search = it->second;
  Table().open.erase(it);
  return search;
}
