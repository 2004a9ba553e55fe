/*
 * Collects spew output in a process-wide list guarded by one mutex. The constructor empties the
 * list and installs Record as the spew output function, keeping the previous function for the
 * destructor to restore. The readers copy the list under the lock and filter the copy afterwards.
 */
#include "qtest/spewrecorder.h"

#include <mutex>

namespace qtest {

namespace {

std::mutex g_lock;
std::vector<std::pair<SpewType_t, std::string>> g_entries;

SpewRetval_t Record(SpewType_t kind, const char* text) {
  std::lock_guard<std::mutex> guard(g_lock);
  // A null text is stored as an empty string.
  g_entries.emplace_back(kind, text ? text : "");
  return SPEW_CONTINUE;
}

}  // namespace

SpewRecorder::SpewRecorder() {
  Clear();
  m_previous = SetSpewOutputFunc(&Record);
}

SpewRecorder::~SpewRecorder() { SetSpewOutputFunc(m_previous); }

std::vector<std::pair<SpewType_t, std::string>> SpewRecorder::Entries() const {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_entries;
}

std::vector<std::string> SpewRecorder::Texts(SpewType_t kind) const {
  std::vector<std::string> out;
  for (const auto& entry : Entries()) {
    if (entry.first != kind) continue;
    std::string text = entry.second;
    if (kind == SPEW_ASSERT) {
      // Only the first ") : " counts: "a.cpp (12) : x > 0\n" becomes "x > 0".
      size_t at = text.find(") : ");
      if (at != std::string::npos) text = text.substr(at + 4);
      if (!text.empty() && text.back() == '\n') text.pop_back();
    }
    out.push_back(text);
  }
  return out;
}

std::string SpewRecorder::Text(SpewType_t kind) const {
  std::string all;
  for (const auto& entry : Entries())
    if (entry.first == kind) all += entry.second;
  return all;
}

void SpewRecorder::Clear() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_entries.clear();
}

}  // namespace qtest
