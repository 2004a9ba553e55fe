// Stand-in for the client program qorin.exe: records how it was started, or,
// with "-drive-launch", calls QorinLaunchApp from its own folder so that the
// running program is the client program (see standin_client.h).
#include "winmin.h"

#include "standin_client.h"

namespace {

// Tries a match starting at each position, so the word is found anywhere in the text; an empty
// word matches at once.
bool Contains(const wchar_t* text, const wchar_t* word) {
  for (; *text; ++text) {
    int i = 0;
    while (word[i] && text[i] == word[i]) ++i;
    if (!word[i]) return true;
  }
  return false;
}

// Static buffers: the module has no stack probes, so frames stay small.
char g_line[8192];
wchar_t g_self[1024];

// With a length of -1 the converted count includes the terminator, and that byte becomes the
// newline. If the conversion fails, n is forced to 1 and only a newline is written.
void AppendUtf8Line(HANDLE file, const wchar_t* text) {
  char* line = g_line;
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, line, sizeof(g_line) - 1, nullptr, nullptr);
  if (n <= 0) n = 1;
  line[n - 1] = '\n';
  DWORD written = 0;
  WriteFile(file, line, DWORD(n), &written, nullptr);
}

// Does nothing if the variable is unset or longer than the buffer. OPEN_ALWAYS creates the file,
// and the seek to its end makes each start append two lines.
void RecordStart() {
  char logPath[1024];
  DWORD n = GetEnvironmentVariableA(STANDIN_LAUNCH_LOG_VAR, logPath, sizeof(logPath));
  if (n == 0 || n >= sizeof(logPath)) return;
  HANDLE file = CreateFileA(logPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD len = GetModuleFileNameW(nullptr, g_self, 1024);
  // GetModuleFileNameW may fill the buffer without a terminator, so one is written explicitly.
  g_self[len < 1024 ? len : 1023] = L'\0';
  AppendUtf8Line(file, g_self);
  AppendUtf8Line(file, GetCommandLineW());
  CloseHandle(file);
}

typedef int(__cdecl* QorinLaunchAppFn)(uint32_t appId, uint32_t unused, const char* args, void* err);

// Returns 2 for a path problem, 3 if the library fails to load and 4 if the export is missing;
// otherwise 10 plus the launch result. The loop keeps the folder and its trailing separator, so
// "C:\t\qorin.exe" becomes "C:\t\qorin.dll".
unsigned DriveLaunch() {
  char path[1024];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  if (n == 0 || n >= sizeof(path)) return 2;
  while (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/') --n;
  const char dll[] = "qorin.dll";
  if (n + sizeof(dll) > sizeof(path)) return 2;
  memcpy(path + n, dll, sizeof(dll));
  HMODULE qorin = LoadLibraryA(path);
  if (!qorin) return 3;
  auto launch = reinterpret_cast<QorinLaunchAppFn>(reinterpret_cast<void*>(GetProcAddress(qorin, "QorinLaunchApp")));
  if (!launch) return 4;
  char args[512];
  DWORD got = GetEnvironmentVariableA(STANDIN_DRIVE_ARGS_VAR, args, sizeof(args));
  const char* text = (got > 0 && got < sizeof(args)) ? args : nullptr;
  // 268 bytes holds three ints and a 255-byte text padded to a multiple of four, the size of the
  // error record the legacy caller declares.
  unsigned char record[268];
  return 10u + unsigned(launch(STANDIN_DRIVE_APP_ID, 0, text, record));
}

}  // namespace

extern "C" void __cdecl ProgramMain() {
  // The flag can appear anywhere on the command line.
  if (Contains(GetCommandLineW(), L"-drive-launch")) ExitProcess(DriveLaunch());
  RecordStart();
  ExitProcess(0);
}
