// The file-system start that QorinStartup runs once the client is bound.
// The file-system module owns the real implementation; the library carries a
// placeholder (src/qorin2wrapper/filesystem_start_stub.cpp) that reports
// success until that module replaces it: delete the stub file and its line in
// src/qorin2wrapper/CMakeLists.txt when you add the real one.
#pragma once

// Records the working directory once. True when done (also when done before).
bool FileSystemCaptureWorkingDirectory();
// Mounts the configured archives, or the depots, or the scanned archives.
// True when done (also when done before).
bool FileSystemMountConfiguration();
