// The library opens the log file named by QORIN_LOG as it loads, and closes
// it as it unloads (see platcore/debuglog.h).
#include "platcore/debuglog.h"

namespace {

struct LogFileOfTheLibrary {
  LogFileOfTheLibrary() { DebugLog_Open(); }
  ~LogFileOfTheLibrary() { DebugLog_Close(); }
};

LogFileOfTheLibrary g_logFile;

}  // namespace
