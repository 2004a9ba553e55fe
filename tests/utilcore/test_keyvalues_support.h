// Shared by the KeyValues tests: records what reaches the diagnostic channel.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platcore/platform.h"

class CUtlBuffer;

namespace kvtest {

// Makes `buf` a text buffer (when `text` is set) holding `bytes` (embedded
// zeros allowed), read position 0.
void FillBuffer(CUtlBuffer& buf, const std::string& bytes, bool text = true);

// Installs itself as the spew output function while it lives (one at a time).
class SpewRecorder {
 public:
  SpewRecorder();
  ~SpewRecorder();
  SpewRecorder(const SpewRecorder&) = delete;
  SpewRecorder& operator=(const SpewRecorder&) = delete;

  // Texts of one kind, in order. Assertion texts are cut to the part after
  // "<file> (<line>) : " and lose their line end.
  std::vector<std::string> Texts(SpewType_t kind) const;
  void Clear();

 private:
  SpewOutputFunc_t m_previous;
};

}  // namespace kvtest
