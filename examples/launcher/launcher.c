/*
 * Stands in for the running platform client in the demo: it registers itself
 * the way the client does (HKCU Software\Tamsk\Qorin\ActiveProcess, values
 * "QorinClientDll" = the client module's path and "pid" = its own process id),
 * starts the game in the game's folder, waits for it and passes its exit code
 * on.
 *
 *   demo_launcher.exe CLIENT_DLL GAME_EXE [game arguments...]
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static int Register(const char* clientDll) {
  HKEY key;
  DWORD pid = GetCurrentProcessId();
  LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tamsk\\Qorin\\ActiveProcess", 0, NULL, 0,
                            KEY_WRITE | KEY_WOW64_32KEY, NULL, &key, NULL);
  if (rc != ERROR_SUCCESS) return 0;
  rc = RegSetValueExA(key, "QorinClientDll", 0, REG_SZ, (const BYTE*)clientDll, (DWORD)strlen(clientDll) + 1);
  if (rc == ERROR_SUCCESS) rc = RegSetValueExA(key, "pid", 0, REG_DWORD, (const BYTE*)&pid, sizeof(pid));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

int main(int argc, char** argv) {
  char clientDll[MAX_PATH], gameDir[MAX_PATH], cmd[8192], *cut;
  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  DWORD code = 1;
  int i;
  if (argc < 3) {
    printf("usage: demo_launcher CLIENT_DLL GAME_EXE [arguments...]\n");
    return 2;
  }
  if (!GetFullPathNameA(argv[1], MAX_PATH, clientDll, NULL) || !Register(clientDll)) {
    printf("demo_launcher: cannot register the client\n");
    return 1;
  }
  GetFullPathNameA(argv[2], MAX_PATH, gameDir, NULL);
  cut = strrchr(gameDir, '\\');
  if (cut) *cut = '\0';
  snprintf(cmd, sizeof(cmd), "\"%s\"", argv[2]);
  for (i = 3; i < argc; ++i) {
    strncat(cmd, " \"", sizeof(cmd) - strlen(cmd) - 1);
    strncat(cmd, argv[i], sizeof(cmd) - strlen(cmd) - 1);
    strncat(cmd, "\"", sizeof(cmd) - strlen(cmd) - 1);
  }
  memset(&si, 0, sizeof(si));
  si.cb = sizeof(si);
  if (!CreateProcessA(NULL, cmd, NULL, NULL, TRUE, 0, NULL, gameDir, &si, &pi)) {
    printf("demo_launcher: cannot start %s (error %lu)\n", argv[2], GetLastError());
    return 1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return (int)code;
}
