// Writes small version-2 pack archives for the file-system tests: a directory
// file "<base>_dir.zpk" and, when asked, chunk file "<base>_000.zpk".
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zpkfixture {

enum Where { kEmbedded, kChunkFile, kAllPreload };

struct Entry {
  std::string data;
  Where where;
  uint16_t preload;
};

class ArchiveBuilder {
 public:
  // `path` is "dir/name.ext" in lower case.
  void Add(const std::string& path, const std::string& data, Where where = kEmbedded,
           uint16_t preload = 0) {
    m_entries[path] = Entry{data, where, preload};
  }

  // Writes base + "_dir.zpk" (and base + "_000.zpk" for chunk-file entries).
  bool Write(const std::string& base) const {
    // extension -> directory -> base name -> entry
    std::map<std::string, std::map<std::string, std::map<std::string, const Entry*>>> tree;
    for (const auto& kv : m_entries) {
      std::string path = kv.first;
      size_t slash = path.rfind('/');
      std::string dir = slash == std::string::npos ? " " : path.substr(0, slash);
      std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      size_t dot = name.rfind('.');
      std::string ext = dot == std::string::npos ? " " : name.substr(dot + 1);
      if (dot != std::string::npos) name = name.substr(0, dot);
      tree[ext][dir][name] = &kv.second;
    }
    std::string treeBytes, embedded, chunk;
    for (const auto& e : tree) {
      Str(treeBytes, e.first);
      for (const auto& d : e.second) {
        Str(treeBytes, d.first);
        for (const auto& f : d.second) {
          const Entry& en = *f.second;
          uint16_t preload = en.where == kAllPreload ? uint16_t(en.data.size()) : en.preload;
          std::string rest = en.data.substr(preload);
          Str(treeBytes, f.first);
          U32(treeBytes, 0);  // CRC, not checked by the reader
          U16(treeBytes, preload);
          std::string& target = en.where == kChunkFile ? chunk : embedded;
          U16(treeBytes, en.where == kChunkFile ? 0 : 0x7FFF);
          U32(treeBytes, uint32_t(target.size()));
          U32(treeBytes, uint32_t(rest.size()));
          target += rest;
          U16(treeBytes, 0xFFFF);
          treeBytes += en.data.substr(0, preload);
        }
        treeBytes += '\0';
      }
      treeBytes += '\0';
    }
    treeBytes += '\0';
    std::string file;
    U32(file, 0x55AA1234);
    U32(file, 2);
    U32(file, uint32_t(treeBytes.size()));
    U32(file, uint32_t(embedded.size()));
    U32(file, 0);
    U32(file, 0);
    U32(file, 0);
    file += treeBytes;
    file += embedded;
    if (!WriteFile(base + "_dir.zpk", file)) return false;
    return chunk.empty() || WriteFile(base + "_000.zpk", chunk);
  }

  static bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
  }

 private:
  static void Str(std::string& out, const std::string& s) { out += s, out += '\0'; }
  static void U16(std::string& out, uint32_t v) {
    out += char(v & 0xFF), out += char((v >> 8) & 0xFF);
  }
  static void U32(std::string& out, uint32_t v) {
    U16(out, v & 0xFFFF), U16(out, v >> 16);
  }

  std::map<std::string, Entry> m_entries;
};

}  // namespace zpkfixture
