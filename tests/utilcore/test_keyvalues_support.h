// Shared by the KeyValues tests: text buffers and the diagnostics recorder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platcore/platform.h"
#include "qtest/spewrecorder.h"

class CUtlBuffer;

namespace kvtest {

// Makes `buf` a text buffer (when `text` is set) holding `bytes` (embedded
// zeros allowed), read position 0.
void FillBuffer(CUtlBuffer& buf, const std::string& bytes, bool text = true);

using SpewRecorder = qtest::SpewRecorder;

}  // namespace kvtest
