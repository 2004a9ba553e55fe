// The crash-dump binding that QorinCleanup releases (defined beside the
// crash-dump exports, src/qorin2wrapper/qorin2wrapper_minidump.cpp).
#pragma once

// When the crash-dump module is loaded: releases it and forgets it and its
// entry points. Otherwise nothing.
void MiniDumpCleanup();
