# The Win32 libraries of the Windows build, in one place: what the platform layer links, and
# from that what a Windows image of ours may import. A new platform header that needs another
# system DLL adds it here, and the image checks (tests/win32/CheckImage.cmake) follow.
# Included by cmake/Windows.cmake and, in script mode, by CheckImage.cmake.

# Linked by the platform layer (import libraries of the system DLLs of the same names).
set(SV7_WIN32_SYSTEM_LIBS kernel32 user32 advapi32 ole32 oleaut32 wtsapi32 secur32 crypt32 userenv)

# Imported besides them by what the toolchain links in: the C runtime and ntdll.
set(SV7_WIN32_RUNTIME_DLLS msvcrt ntdll)

# Loaded at run time by full path from the system directory, never imported, so that a
# machine without the service behind it still loads the module.
set(SV7_WIN32_LOADED_DLLS wlanapi)

# Every DLL a Windows image of ours may import, as objdump names them (lower case).
set(SV7_WIN32_IMPORTABLE_DLLS)
foreach(lib IN LISTS SV7_WIN32_SYSTEM_LIBS SV7_WIN32_RUNTIME_DLLS)
  list(APPEND SV7_WIN32_IMPORTABLE_DLLS ${lib}.dll)
endforeach()
