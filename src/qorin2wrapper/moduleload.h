// The shared module loader: loads a module by path with a fixed sequence of
// attempts and counts the modules it loaded, so that each load is released
// by one UnloadModule.
//
// The loaded-module list is unsynchronised: callers must not load or unload
// through here from several threads at once.
#pragma once

#include <windows.h>

enum : unsigned {
  // Only look up a module that is already loaded: nothing is loaded and
  // nothing counted.
  SYS_LOAD_MODULE_ALREADY_LOADED = 0x1,
  // Use the altered search order for the last attempt (the bare file name)
  // too; otherwise that attempt uses the normal search order.
  SYS_LOAD_MODULE_ALTERED_LAST = 0x2,
};

// Loads `path` (UTF-8; relative paths are taken from the working directory;
// both separators accepted). Attempts, stopping at the first that yields a
// module: the path itself; the path with ".dll" appended when the given path
// does not contain ".dll" (any case); the path's file name (with ".dll" added
// the same way). Returns the module handle or null; a null path gives null.
// A module obtained without SYS_LOAD_MODULE_ALREADY_LOADED is counted.
HMODULE Sys_LoadModule(const char* path, unsigned flags);

// Releases one reference: a null handle is ignored; a listed handle's count
// drops (the entry goes at 0); FreeLibrary is called once in every case.
void UnloadModule(HMODULE module);

// How many counted loads of `module` are outstanding (0 when not listed).
int Sys_LoadedModuleCount(HMODULE module);

// Tests watch the attempts: each one is reported with its path and how it is
// made, before it is made. Null stops the reports.
enum SysLoadAttemptKind { SYS_ATTEMPT_LOOKUP, SYS_ATTEMPT_ALTERED, SYS_ATTEMPT_NORMAL };
typedef void (*SysLoadAttemptObserver)(const char* path, SysLoadAttemptKind kind);
void Sys_SetLoadAttemptObserver(SysLoadAttemptObserver observer);
