// The file-system start that QorinStartup runs once the client is bound
// (implemented in src/qorin2wrapper/qorin2wrapper_mount.cpp over the file
// system's working-directory capture and mount start-up).
#pragma once

// Records the working directory once. True when done (also when done before).
bool FileSystemCaptureWorkingDirectory();
// Mounts the configured archives, or the depots, or the scanned archives.
// True when done (also when done before).
bool FileSystemMountConfiguration();
