// Records the assertion texts raised while an AssertLog lives; the assertions
// then return at once (no debugger break).
#pragma once

#include <string>

#include "qtest/spewrecorder.h"

class AssertLog {
 public:
  // Every assertion text, one per line.
  std::string All() const {
    std::string all;
    for (const auto& entry : m_spew.Entries()) {
      if (entry.first != SPEW_ASSERT) continue;
      const std::string& t = entry.second;
      all += t + (t.empty() || t.back() != '\n' ? "\n" : "");
    }
    return all;
  }
  bool Saw(const std::string& part) const { return All().find(part) != std::string::npos; }
  size_t Count() const {
    size_t n = 0;
    for (const auto& entry : m_spew.Entries()) n += entry.first == SPEW_ASSERT;
    return n;
  }
  void Clear() { m_spew.Clear(); }

 private:
  qtest::SpewRecorder m_spew;
};
