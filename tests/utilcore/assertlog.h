// Records the assertion texts raised while an AssertLog lives; the assertions
// then return at once (no debugger break).
#pragma once

#include <string>
#include <vector>

#include "platcore/platform.h"

class AssertLog {
 public:
  AssertLog() {
    s_current = this;
    m_old = SetSpewOutputFunc(&Record);
  }
  ~AssertLog() {
    SetSpewOutputFunc(m_old);
    s_current = nullptr;
  }
  AssertLog(const AssertLog&) = delete;
  AssertLog& operator=(const AssertLog&) = delete;

  // Every text, one per line.
  std::string All() const {
    std::string all;
    for (const std::string& t : m_texts) all += t + (t.empty() || t.back() != '\n' ? "\n" : "");
    return all;
  }
  bool Saw(const std::string& part) const { return All().find(part) != std::string::npos; }
  size_t Count() const { return m_texts.size(); }
  void Clear() { m_texts.clear(); }

 private:
  static SpewRetval_t Record(SpewType_t kind, const char* text) {
    if (s_current && kind == SPEW_ASSERT) s_current->m_texts.push_back(text ? text : "");
    return SPEW_CONTINUE;
  }
  static inline AssertLog* s_current = nullptr;
  SpewOutputFunc_t m_old = nullptr;
  std::vector<std::string> m_texts;
};
