// Pack archives for the file-system tests, written with the zpk tool's
// archive writer. By default each file keeps its first 4 bytes in the index
// tree, files with at most 16 more bytes go into the directory file, and the
// rest into chunk file 000, so one archive exercises every kind of storage.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zpkwriter.h"

namespace zpkfixture {

class ArchiveBuilder {
 public:
  explicit ArchiveBuilder(uint32_t preloadBytes = 4, uint32_t embedMaxBytes = 16) {
    m_options.preloadBytes = preloadBytes;
    m_options.embedMaxBytes = embedMaxBytes;
  }

  void Add(const std::string& path, const std::string& data) {
    zpkwriter::Source source;
    source.archivePath = path;
    source.bytes = data;
    m_sources.push_back(source);
  }

  // Writes base + "_dir.zpk" and its chunk files.
  bool Write(const std::string& base) const {
    std::string error;
    bool ok = zpkwriter::WriteArchive(base, m_sources, m_options, &error);
    if (!ok) fprintf(stderr, "zpk fixture %s: %s\n", base.c_str(), error.c_str());
    return ok;
  }

  static bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
  }

 private:
  zpkwriter::Options m_options;
  std::vector<zpkwriter::Source> m_sources;
};

}  // namespace zpkfixture
