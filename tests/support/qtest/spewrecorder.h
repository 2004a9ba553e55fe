// Records the diagnostics (messages, warnings, assertion texts, errors) that
// the code under test emits while a SpewRecorder lives, instead of printing
// them; nothing breaks into a debugger and an error report does not end the
// process. One recorder at a time.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platcore/platform.h"

namespace qtest {

class SpewRecorder {
 public:
  SpewRecorder();
  ~SpewRecorder();
  SpewRecorder(const SpewRecorder&) = delete;
  SpewRecorder& operator=(const SpewRecorder&) = delete;

  // Every text as emitted, in order.
  std::vector<std::pair<SpewType_t, std::string>> Entries() const;
  // Texts of one kind, in order. Assertion texts are cut to the part after
  // "<file> (<line>) : " and lose their line end.
  std::vector<std::string> Texts(SpewType_t kind) const;
  // Texts of one kind as emitted, joined.
  std::string Text(SpewType_t kind) const;
  void Clear();

 private:
  SpewOutputFunc_t m_previous;
};

}  // namespace qtest
