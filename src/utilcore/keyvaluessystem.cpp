// The key-name pool.
#include "utilcore/keyvaluessystem.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platcore/platform.h"
#include "utilcore/strtools.h"

namespace {

// From this size on, every new name block is reported as a warning sign.
constexpr uint32_t POOL_WARN_SIZE = 0x800000;
// Chain entries are allocated 256 at a time and freed only by the destructor.
constexpr int ENTRIES_PER_CHUNK = 256;
constexpr int WHOLE_STRING = 0x7FFFFFFF;

}  // namespace

// Chunks are linked newest first through previous, which is how the destructor reaches them all.
struct CKeyValuesSystem::EntryChunk {
  HashEntry entries[ENTRIES_PER_CHUNK];
  EntryChunk* previous = nullptr;
};

// The function-local static is built on the first call. C++ makes that first construction
// thread-safe.
IKeyValuesSystem* KeyValuesSystem() {
  static CKeyValuesSystem s_system;
  return &s_system;
}

CKeyValuesSystem::CKeyValuesSystem() {
  for (auto& block : m_blocks) block.store(nullptr, std::memory_order_relaxed);
  // The empty name sits at symbol 0, so the first real name gets symbol 1.
  char* first = static_cast<char*>(calloc(BLOCK_SIZE, 1));
  if (!first) {
    AssertFailed("Fatal Assertion Failed: CKeyValuesSystem::AddStringToPool: out of memory", true, __FILE__, __LINE__,
                 false);
    return;
  }
  m_blocks[0].store(first, std::memory_order_release);
  m_usedSize.store(1, std::memory_order_release);
}

CKeyValuesSystem::~CKeyValuesSystem() {
  for (auto& block : m_blocks) free(block.load(std::memory_order_relaxed));
  while (m_chunks) {
    EntryChunk* previous = m_chunks->previous;
    delete m_chunks;
    m_chunks = previous;
  }
}

void CKeyValuesSystem::LockWrite() { m_writeLock.lock(); }

void CKeyValuesSystem::UnlockWrite() { m_writeLock.unlock(); }

// A symbol is the byte offset of its name in the pool: block symbol / BLOCK_SIZE, offset symbol %
// BLOCK_SIZE. For example, BLOCK_SIZE + 5 is byte 5 of block 1. Symbol 0, and symbols at or beyond
// the used size, give "".
const char* CKeyValuesSystem::NameForSymbol(HKeySymbol symbol) {
  if (symbol == 0 || symbol >= m_usedSize.load(std::memory_order_acquire)) return "";
  const char* block = m_blocks[symbol / BLOCK_SIZE].load(std::memory_order_acquire);
  return block ? block + symbol % BLOCK_SIZE : "";
}

// The walk records each visited entry in *last, so the caller can resume there or append after it.
// The name comparison ignores case.
HKeySymbol CKeyValuesSystem::ScanFrom(HashEntry* entry, uint32_t hash, const char* name, HashEntry** last) {
  while (entry) {
    *last = entry;
    // The symbol is published before the hash: an entry whose hash is not yet
    // visible simply does not match, and the locked re-scan sees it.
    HKeySymbol symbol = entry->symbol.load(std::memory_order_acquire);
    // A zero symbol marks an unused bucket head, so the chain ends there.
    if (symbol == 0) return 0;
    if (entry->hash.load(std::memory_order_acquire) == hash &&
        V_CompareBoundedCaseless(NameForSymbol(symbol), name, WHOLE_STRING) == 0)
      return symbol;
    entry = entry->next.load(std::memory_order_acquire);
  }
  return 0;
}

// Callers hold the write lock. The next slot of the newest chunk is handed out, and a new chunk is
// allocated once 256 are used. Returns null if that allocation fails.
CKeyValuesSystem::HashEntry* CKeyValuesSystem::NewChainEntry() {
  if (!m_chunks || m_chunkUsed == ENTRIES_PER_CHUNK) {
    EntryChunk* chunk = new (std::nothrow) EntryChunk;
    if (!chunk) return nullptr;
    chunk->previous = m_chunks;
    m_chunks = chunk;
    m_chunkUsed = 0;
  }
  return &m_chunks->entries[m_chunkUsed++];
}

HKeySymbol CKeyValuesSystem::SymbolForName(const char* name, bool create) {
  if (!name || !*name) return 0;
  size_t length = strlen(name);
  if (length >= MAX_NAME_BYTES) {
    // Too long to have been interned; only an addition reports it.
    if (!create) return 0;
    // AddStringToPool rejects this size with an assertion and returns 0. The clamp keeps the count
    // from wrapping to a small number.
    return AddStringToPool(name, length >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length + 1));
  }
  uint32_t hash = V_HashBytes32(name, static_cast<int>(length), HASH_BYTES_SEED, true);
  // Masking picks the bucket from the low hash bits, which assumes BUCKET_COUNT is a power of two.
  HashEntry* bucket = &m_buckets[hash & (BUCKET_COUNT - 1)];

  HashEntry* last = bucket;
  if (HKeySymbol found = ScanFrom(bucket, hash, name, &last)) return found;
  if (!create) return 0;

  LockWrite();
  // Another thread may have appended since the unlocked scan. Resuming from the last entry seen
  // checks only what could be new.
  HKeySymbol symbol = ScanFrom(last, hash, name, &last);
  if (symbol == 0) {
    symbol = AddStringToPool(name, static_cast<uint32_t>(length + 1));
    if (symbol != 0) {
      HashEntry* entry = last;
      if (entry->symbol.load(std::memory_order_relaxed) != 0) {
        entry = NewChainEntry();
        if (entry) {
          // Complete before it is linked.
          entry->hash.store(hash, std::memory_order_relaxed);
          entry->symbol.store(symbol, std::memory_order_relaxed);
          last->next.store(entry, std::memory_order_release);
        }
      } else {
        // Symbol comes before hash, in the order that ScanFrom reads them.
        entry->symbol.store(symbol, std::memory_order_release);
        entry->hash.store(hash, std::memory_order_release);
      }
      // Without a chain entry the name stays in the pool but unreachable:
      // the symbol is still valid for this caller.
    }
  }
  UnlockWrite();
  return symbol;
}

// n counts the terminating zero. A name never spans two blocks, so NameForSymbol can return a
// plain pointer into one block.
HKeySymbol CKeyValuesSystem::AddStringToPool(const char* text, uint32_t n) {
  if (n >= MAX_NAME_BYTES) {
    char message[256];
    V_FormatInto(message, sizeof message,
                 "Assertion Failed: CKeyValuesSystem::AddStringToPool: key name too long (%u chars)", n);
    QASSERT_FAILED(message);
    return 0;
  }
  uint32_t used = m_usedSize.load(std::memory_order_relaxed);
  if (used >= POOL_LIMIT) {
    AssertFailed("Fatal Assertion Failed: CKeyValuesSystem::AddStringToPool: out of memory", true, __FILE__, __LINE__,
                 false);
    return 0;
  }
  uint32_t block = used / BLOCK_SIZE;
  uint32_t offset = used % BLOCK_SIZE;
  // A name that would reach the block's last byte also moves to the start of the next block. The
  // rest of the old block stays unused.
  if (offset + n >= BLOCK_SIZE) {
    ++block;
    offset = 0;
    if (block >= MAX_BLOCKS) {
      AssertFailed("Fatal Assertion Failed: CKeyValuesSystem::AddStringToPool: out of memory", true, __FILE__, __LINE__,
                   false);
      return 0;
    }
  }
  char* storage = m_blocks[block].load(std::memory_order_relaxed);
  if (!storage) {
    storage = static_cast<char*>(malloc(BLOCK_SIZE));
    if (!storage) {
      AssertFailed("Fatal Assertion Failed: CKeyValuesSystem::AddStringToPool: out of memory", true, __FILE__, __LINE__,
                   false);
      return 0;
    }
    if (used >= POOL_WARN_SIZE) {
      char message[256];
      V_FormatInto(message, sizeof message,
                   "Assertion Failed: CKeyValuesSystem::AddStringToPool: running out of memory (%u "
                   "bytes left)",
                   POOL_LIMIT - used);
      QASSERT_FAILED(message);
    }
    m_blocks[block].store(storage, std::memory_order_release);
  }
  memcpy(storage + offset, text, n - 1);
  storage[offset + n - 1] = 0;
  // The size is published after the bytes are written. A reader that sees the new size therefore
  // sees the whole name.
  m_usedSize.store(block * BLOCK_SIZE + offset + n, std::memory_order_release);
  return block * BLOCK_SIZE + offset;
}
