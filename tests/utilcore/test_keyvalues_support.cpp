#include "test_keyvalues_support.h"

#include <mutex>

#include "utilcore/utlbuffer.h"

namespace kvtest {
namespace {

std::mutex g_lock;
std::vector<std::pair<SpewType_t, std::string>> g_texts;

SpewRetval_t Record(SpewType_t kind, const char* text) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_texts.emplace_back(kind, text);
  return SPEW_CONTINUE;
}

}  // namespace

void FillBuffer(CUtlBuffer& buf, const std::string& bytes, bool text) {
  buf.SetTextFlags(text, false);
  buf.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
}

SpewRecorder::SpewRecorder() {
  Clear();
  m_previous = SetSpewOutputFunc(&Record);
}

SpewRecorder::~SpewRecorder() { SetSpewOutputFunc(m_previous); }

std::vector<std::string> SpewRecorder::Texts(SpewType_t kind) const {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<std::string> out;
  for (const auto& entry : g_texts) {
    if (entry.first != kind) continue;
    std::string text = entry.second;
    if (kind == SPEW_ASSERT) {
      size_t at = text.find(") : ");
      if (at != std::string::npos) text = text.substr(at + 4);
      if (!text.empty() && text.back() == '\n') text.pop_back();
    }
    out.push_back(text);
  }
  return out;
}

void SpewRecorder::Clear() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_texts.clear();
}

}  // namespace kvtest
