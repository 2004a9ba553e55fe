// A client module without the CreateInterface factory.
#include "winmin.h"

extern "C" int __cdecl NotTheFactory() { return 0; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
