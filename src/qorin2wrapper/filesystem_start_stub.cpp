// Placeholder file-system start until the file-system module provides it.
#include "qorin/filesystem_start.h"

bool FileSystemCaptureWorkingDirectory() { return true; }
bool FileSystemMountConfiguration() { return true; }
