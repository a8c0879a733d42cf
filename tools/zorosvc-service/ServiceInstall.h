// Installing and removing the service host with the service control manager.
#pragma once

#include <string>

#include <windows.h>

namespace zorosvc {

// Registers this executable as an own-process service started on demand under LocalSystem;
// the command line it is given names the executable by its full, quoted path. Result: a
// Win32 error code (ERROR_SERVICE_EXISTS when the name is taken).
DWORD InstallService(const std::wstring& name);

// Stops the service if it runs (waiting out its stop), then deletes it. Result: a Win32
// error code (ERROR_SERVICE_DOES_NOT_EXIST when there is no such service).
DWORD RemoveService(const std::wstring& name);

}  // namespace zorosvc
