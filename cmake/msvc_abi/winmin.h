// The few Windows declarations that modules built by clang in MSVC mode use
// (cmake/msvc_abi.cmake). Such modules have no C runtime and no SDK headers:
// add a declaration here, and the function with its @N suffix to the
// matching <dll>.def beside this file, when a module needs another call.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Every prototype below must give exactly the argument sizes of the real function. Under this
// stdcall convention the callee pops its own arguments, so a wrong size unbalances the stack.
#define WINAPI __stdcall
typedef int BOOL;
typedef unsigned long DWORD;
typedef unsigned short WORD;
typedef unsigned char BYTE;
typedef long LONG;
typedef void* HANDLE;
// HMODULE points to an incomplete struct, so module and key handles become distinct types that
// cannot be mixed without a cast. HINSTANCE is the same type as HMODULE.
typedef struct HINSTANCE__* HMODULE;
typedef HMODULE HINSTANCE;
typedef struct HKEY__* HKEY;
typedef wchar_t WCHAR;
// FARPROC is the untyped result of GetProcAddress. Callers cast it to the real signature before
// calling it.
typedef int(WINAPI* FARPROC)();

#define TRUE 1
#define FALSE 0
// CreateFileA and CreateFileW return this all-ones value on failure, not a null handle, so test
// against it rather than against 0.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 1u
#define FILE_SHARE_WRITE 2u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_END 2u
#define DLL_PROCESS_ATTACH 1u
#define DLL_PROCESS_DETACH 0u
// Standard handle ids are small negative numbers carried in an unsigned DWORD.
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
// The code page id to pass to WideCharToMultiByte and MultiByteToWideChar for UTF-8 text.
#define CP_UTF8 65001u

extern "C" {
// msvc_rt.cpp
void* __cdecl memset(void* dst, int value, size_t n);
// These are defined with C linkage in msvc_rt.cpp, so the copies and fills the compiler emits link
// without a C runtime.
void* __cdecl memcpy(void* dst, const void* src, size_t n);
void* __cdecl memmove(void* dst, const void* src, size_t n);
int __cdecl memcmp(const void* a, const void* b, size_t n);
// kernel32
__declspec(dllimport) HANDLE WINAPI GetProcessHeap();
// HeapAlloc returns null when it fails. The operator new in msvc_rt.cpp hands that null straight
// back to its caller.
__declspec(dllimport) void* WINAPI HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
__declspec(dllimport) BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, void* block);
__declspec(dllimport) HANDLE WINAPI GetStdHandle(DWORD which);
__declspec(dllimport) HANDLE WINAPI CreateFileA(const char* name, DWORD access, DWORD share, void* security,
                                                DWORD disposition, DWORD flags, HANDLE templ);
__declspec(dllimport) HANDLE WINAPI CreateFileW(const wchar_t* name, DWORD access, DWORD share, void* security,
                                                DWORD disposition, DWORD flags, HANDLE templ);
__declspec(dllimport) BOOL WINAPI ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
__declspec(dllimport) BOOL WINAPI
    WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
// SetFilePointer returns the low 32 bits of the new position. Offsets beyond that range go through
// high.
__declspec(dllimport) DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method);
__declspec(dllimport) DWORD WINAPI GetFileSize(HANDLE file, DWORD* high);
__declspec(dllimport) BOOL WINAPI CloseHandle(HANDLE handle);
__declspec(dllimport) void WINAPI ExitProcess(unsigned code);
__declspec(dllimport) wchar_t* WINAPI GetCommandLineW();
__declspec(dllimport) char* WINAPI GetCommandLineA();
__declspec(dllimport) DWORD WINAPI GetEnvironmentVariableA(const char* name, char* buffer, DWORD size);
__declspec(dllimport) DWORD WINAPI GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
__declspec(dllimport) DWORD WINAPI GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);
__declspec(dllimport) HMODULE WINAPI GetModuleHandleA(const char* name);
__declspec(dllimport) HMODULE WINAPI LoadLibraryA(const char* name);
__declspec(dllimport) BOOL WINAPI FreeLibrary(HMODULE module);
__declspec(dllimport) FARPROC WINAPI GetProcAddress(HMODULE module, const char* name);
__declspec(dllimport) DWORD WINAPI GetCurrentProcessId();
__declspec(dllimport) DWORD WINAPI GetLastError();
__declspec(dllimport) void WINAPI OutputDebugStringA(const char* text);
__declspec(dllimport) int WINAPI lstrlenA(const char* text);
__declspec(dllimport) int WINAPI lstrlenW(const wchar_t* text);
__declspec(dllimport) int WINAPI lstrcmpiA(const char* a, const char* b);
__declspec(dllimport) int WINAPI lstrcmpA(const char* a, const char* b);
// When outLen is 0, WideCharToMultiByte only returns the size it needs, which allows a first
// sizing pass.
__declspec(dllimport) int WINAPI WideCharToMultiByte(unsigned codePage, DWORD flags, const wchar_t* wide, int wideLen,
                                                     char* out, int outLen, const char* defChar, BOOL* usedDef);
__declspec(dllimport) int WINAPI
    MultiByteToWideChar(unsigned codePage, DWORD flags, const char* text, int len, wchar_t* out, int outLen);
__declspec(dllimport) void WINAPI Sleep(DWORD ms);
// user32
__declspec(dllimport) int __cdecl wsprintfA(char* out, const char* format, ...);
// wvsprintfA takes the compiler's own va_list type, since no runtime header here defines one.
// Neither print function takes an output size, so the buffer must already be large enough.
__declspec(dllimport) int WINAPI wvsprintfA(char* out, const char* format, __builtin_va_list args);
}
