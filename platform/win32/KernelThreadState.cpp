// Thread-local storage, COM initialisation of a thread and debug output on Win32.
#include "platform/Kernel.h"

#include "WinApi.h"

namespace plat {

DWORD TlsAlloc() { return ::TlsAlloc(); }
BOOL TlsFree(DWORD index) { return ::TlsFree(index); }
void* TlsGetValue(DWORD index) { return ::TlsGetValue(index); }
BOOL TlsSetValue(DWORD index, void* value) { return ::TlsSetValue(index, value); }

HRESULT CoInitializeEx(void* reserved, DWORD coInit) { return ::CoInitializeEx(reserved, coInit); }
void CoUninitialize() { ::CoUninitialize(); }

void OutputDebugStringA(const char* text) { ::OutputDebugStringA(text); }

}  // namespace plat
