// Loading a module by a UTF-8 path (Windows only): the one way the library
// does it, for the module loader, the client bridge and the crash handler.
#pragma once

#include <windows.h>

// How the system is asked: only look up a module already in the process, load
// with the altered search order (the module's own folder for its imports), or
// load with the normal search order.
enum PlatModuleLoad { PLAT_MODULE_LOOKUP, PLAT_MODULE_ALTERED, PLAT_MODULE_NORMAL };

// Tries the UTF-16 form of `path` first, then the 8-bit text as given: a path
// that is not valid UTF-8 (a caller's ANSI code page text) still reaches its
// file. Null when neither names a module, or for a null path.
HMODULE Plat_LoadModule(const char* path, PlatModuleLoad how);
