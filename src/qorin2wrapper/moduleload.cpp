// The shared module loader and its list of counted modules.
#include "qorin2wrapper/moduleload.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platcore/platform.h"
#include "platcore/platmodule.h"
#include "utilcore/strtools.h"
#include "utilcore/strtools_unicode.h"

namespace {

// Longest working directory the loader takes, in UTF-16 units.
constexpr DWORD kMaxCwdUnits = 32767;
const char kModuleExtension[] = ".dll";

std::vector<std::pair<HMODULE, int>> g_loadedModules;
SysLoadAttemptObserver g_observer = nullptr;

// One attempt: the UTF-16 form of the path first, then the 8-bit text as is.
HMODULE Attempt(const char* path, SysLoadAttemptKind kind) {
  if (g_observer) g_observer(path, kind);
  switch (kind) {
    case SYS_ATTEMPT_LOOKUP: return Plat_LoadModule(path, PLAT_MODULE_LOOKUP);
    case SYS_ATTEMPT_ALTERED: return Plat_LoadModule(path, PLAT_MODULE_ALTERED);
    case SYS_ATTEMPT_NORMAL: return Plat_LoadModule(path, PLAT_MODULE_NORMAL);
  }
  return nullptr;
}

// The working directory as UTF-8 without one trailing separator; empty when
// it cannot be read.
std::vector<char> WorkingDirectory() {
  std::vector<wchar_t> wide(kMaxCwdUnits + 1);
  DWORD n = GetCurrentDirectoryW(DWORD(wide.size()), wide.data());
  std::vector<char> text(MAX_UNICODE_PATH_IN_UTF8, '\0');
  if (n == 0 || n > kMaxCwdUnits) return text;
  if (wide[n - 1] == L'/' || wide[n - 1] == L'\\') wide[n - 1] = L'\0';
  V_UTF16ToUTF8(wide.data(), text.data(), int(text.size()), 0);
  return text;
}

void Count(HMODULE module) {
  for (auto& entry : g_loadedModules) {
    if (entry.first == module) {
      ++entry.second;
      return;
    }
  }
  g_loadedModules.emplace_back(module, 1);
}

}  // namespace

HMODULE Sys_LoadModule(const char* path, unsigned flags) {
  if (!path) return nullptr;
  const bool lookupOnly = (flags & SYS_LOAD_MODULE_ALREADY_LOADED) != 0;
  const SysLoadAttemptKind kind = lookupOnly ? SYS_ATTEMPT_LOOKUP : SYS_ATTEMPT_ALTERED;
  const bool hasExtension = V_FindCaseless(path, kModuleExtension) != nullptr;

  std::vector<char> work(MAX_UNICODE_PATH_IN_UTF8, '\0');
  if (V_IsRootedPath(path)) {
    V_CopyString(work.data(), path, int(work.size()));
  } else {
    std::vector<char> cwd = WorkingDirectory();
    V_FormatInto(work.data(), int(work.size()), "%s/%s", cwd.data(), path);
  }
  V_SetSlashes(work.data(), '\\');

  HMODULE module = Attempt(work.data(), kind);
  if (!module && !hasExtension) {
    const size_t len = strlen(work.data());
    if (len + strlen(kModuleExtension) < size_t(MAX_UNICODE_PATH_IN_UTF8)) {
      memcpy(work.data() + len, kModuleExtension, sizeof(kModuleExtension));
      module = Attempt(work.data(), kind);
    } else {
      QASSERT_FAILED("Assertion Failed: strlen(pchModuleName) + V_strlen(pModuleExtension) < MAX_UNICODE_PATH_IN_UTF8");
    }
  }
  if (!module) {
    // The bare file name, found through the search order.
    std::vector<char> name(MAX_UNICODE_PATH_IN_UTF8, '\0');
    V_CopyString(name.data(), V_FileNameOf(path), int(name.size()));
    if (!hasExtension) V_AppendString(name.data(), kModuleExtension, int(name.size()));
    SysLoadAttemptKind last = kind;
    if (!lookupOnly) last = (flags & SYS_LOAD_MODULE_ALTERED_LAST) ? SYS_ATTEMPT_ALTERED : SYS_ATTEMPT_NORMAL;
    module = Attempt(name.data(), last);
  }
  if (module && !lookupOnly) Count(module);
  return module;
}

void UnloadModule(HMODULE module) {
  if (!module) return;
  for (size_t i = 0; i < g_loadedModules.size(); ++i) {
    if (g_loadedModules[i].first != module) continue;
    if (--g_loadedModules[i].second <= 0) {
      g_loadedModules.erase(g_loadedModules.begin() + i);
      if (g_loadedModules.empty()) std::vector<std::pair<HMODULE, int>>().swap(g_loadedModules);
    }
    break;
  }
  FreeLibrary(module);
}

int Sys_LoadedModuleCount(HMODULE module) {
  for (const auto& entry : g_loadedModules)
    if (entry.first == module) return entry.second;
  return 0;
}

void Sys_SetLoadAttemptObserver(SysLoadAttemptObserver observer) { g_observer = observer; }
