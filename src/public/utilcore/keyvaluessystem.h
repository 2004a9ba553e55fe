// The process-wide key-name pool: every KeyValues key name is interned once and
// stands for a 24-bit symbol. Names compare ignoring ASCII case; the first
// spelling interned is the one kept. Symbol 0 is the empty name.
//
// Lookups take no lock: names, hash entries and links are only ever appended,
// each published completely before it becomes reachable. Additions are
// serialised by one write lock; a thread that waits for it sleeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

typedef uint32_t HKeySymbol;  // below 0x1000000

class IKeyValuesSystem {
 public:
  // The symbol of `name`; 0 for a null or empty name, for a name not interned
  // when `create` is false, and for a name the pool refuses (1023 characters or
  // more).
  virtual HKeySymbol SymbolForName(const char* name, bool create) = 0;
  // The interned text; the empty text for 0 and for symbols not handed out.
  virtual const char* NameForSymbol(HKeySymbol symbol) = 0;

 protected:
  ~IKeyValuesSystem() = default;
};

// The pool, created on first use and destroyed at unload.
IKeyValuesSystem* KeyValuesSystem();

class CKeyValuesSystem final : public IKeyValuesSystem {
 public:
  static constexpr int BUCKET_COUNT = 4096;
  static constexpr uint32_t BLOCK_SIZE = 32768;
  static constexpr int MAX_BLOCKS = 512;
  static constexpr uint32_t POOL_LIMIT = BLOCK_SIZE * MAX_BLOCKS;  // 0x1000000
  static constexpr uint32_t MAX_NAME_BYTES = 1024;                 // refused from here, terminator counted

  CKeyValuesSystem();
  ~CKeyValuesSystem();
  CKeyValuesSystem(const CKeyValuesSystem&) = delete;
  CKeyValuesSystem& operator=(const CKeyValuesSystem&) = delete;

  HKeySymbol SymbolForName(const char* name, bool create) override;
  const char* NameForSymbol(HKeySymbol symbol) override;

  // Copies n bytes (the text and its terminator) into the name blocks and
  // returns their symbol; 0 for n of 1024 or more (asserted). A full pool is
  // a fatal assertion. Called with the write lock held.
  HKeySymbol AddStringToPool(const char* text, uint32_t n);

  // The symbol the next name would get.
  uint32_t UsedSize() const { return m_usedSize.load(std::memory_order_acquire); }

 private:
  struct HashEntry {
    std::atomic<uint32_t> hash{0};
    std::atomic<HKeySymbol> symbol{0};  // 0 while the entry is free
    std::atomic<HashEntry*> next{nullptr};
  };
  struct EntryChunk;

  // Scans from `entry` on; returns the match or 0, leaving in *last the last
  // entry examined.
  HKeySymbol ScanFrom(HashEntry* entry, uint32_t hash, const char* name, HashEntry** last);
  HashEntry* NewChainEntry();
  void LockWrite();
  void UnlockWrite();

  HashEntry m_buckets[BUCKET_COUNT];
  std::atomic<char*> m_blocks[MAX_BLOCKS];
  std::atomic<uint32_t> m_usedSize{0};
  std::mutex m_writeLock;
  EntryChunk* m_chunks = nullptr;  // chain entries come 256 at a time
  int m_chunkUsed = 0;
};
