// Placeholder crash-dump release until the crash-dump exports provide it.
#include "qorin/minidump_bind.h"

void MiniDumpCleanup() {}
