// Terminal Services sessions and the console, user tokens and per-thread impersonation,
// processes (enumeration and start), user names, the OS version and the system directory,
// in the vocabulary of Win32.
//
// The WTS entry points are also reachable as "wtsapi32.dll" / "kernel32.dll" exports through
// LoadLibraryA / GetProcAddress, with the PFN_ types below.
#pragma once

#include "platform/Kernel.h"

namespace plat {

enum WTS_CONNECTSTATE_CLASS : int {
  WTSActive = 0,
  WTSConnected = 1,
  WTSConnectQuery = 2,
  WTSShadow = 3,
  WTSDisconnected = 4,
  WTSIdle = 5,
  WTSListen = 6,
  WTSReset = 7,
  WTSDown = 8,
  WTSInit = 9,
};

struct WTS_SESSION_INFOA {
  DWORD SessionId;
  char* pWinStationName;
  WTS_CONNECTSTATE_CLASS State;
};

struct WTS_PROCESS_INFOA {
  DWORD SessionId;
  DWORD ProcessId;
  char* pProcessName;
  void* pUserSid;
};

inline HANDLE const WTS_CURRENT_SERVER_HANDLE = nullptr;

DWORD WTSGetActiveConsoleSessionId();
BOOL WTSQueryUserToken(ULONG sessionId, HANDLE* token);
BOOL WTSEnumerateSessionsA(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOA** sessions, DWORD* count);
BOOL WTSEnumerateProcessesA(HANDLE server, DWORD reserved, DWORD version, WTS_PROCESS_INFOA** processes, DWORD* count);
void WTSFreeMemory(void* memory);

using PFN_WTSGetActiveConsoleSessionId = DWORD (*)();
using PFN_WTSQueryUserToken = BOOL (*)(ULONG sessionId, HANDLE* token);
using PFN_WTSEnumerateSessionsA = BOOL (*)(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOA** sessions,
                                           DWORD* count);
using PFN_WTSEnumerateProcessesA = BOOL (*)(HANDLE server, DWORD reserved, DWORD version, WTS_PROCESS_INFOA** processes,
                                            DWORD* count);
using PFN_WTSFreeMemory = void (*)(void* memory);

// Tokens and impersonation
constexpr DWORD TOKEN_ALL_ACCESS = 0x000F01FFu;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000u;
enum SECURITY_IMPERSONATION_LEVEL : int {
  SecurityAnonymous = 0,
  SecurityIdentification = 1,
  SecurityImpersonation = 2,
  SecurityDelegation = 3
};
enum TOKEN_TYPE : int { TokenPrimary = 1, TokenImpersonation = 2 };
// WTSQueryUserToken from a thread that impersonates (it lacks the service's privilege).
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
// CreateProcessAsUserA with an impersonation token (it needs a primary one).
constexpr DWORD ERROR_BAD_TOKEN_TYPE = 1349;

BOOL ImpersonateLoggedOnUser(HANDLE token);
BOOL RevertToSelf();
// The calling thread stops impersonating (thread and token null), a second way to what
// RevertToSelf does. Only that form is used: the simulated platform refuses the others
// with ERROR_INVALID_PARAMETER.
BOOL SetThreadToken(HANDLE* thread, HANDLE token);
BOOL DuplicateTokenEx(HANDLE existingToken, DWORD desiredAccess, void* tokenAttributes,
                      SECURITY_IMPERSONATION_LEVEL impersonationLevel, TOKEN_TYPE tokenType, HANDLE* newToken);
// Name of the user the calling thread runs as (the impersonated user, or the service's account).
BOOL GetUserNameA(char* buffer, DWORD* size);
// The same in another form; NameSamCompatible is "DOMAIN\user". A buffer too small (or none)
// gives FALSE, ERROR_MORE_DATA and the size needed, terminator included.
enum EXTENDED_NAME_FORMAT : int { NameUnknown = 0, NameFullyQualifiedDN = 1, NameSamCompatible = 2, NameDisplay = 3 };
constexpr DWORD ERROR_NONE_MAPPED = 1332;
BOOLEAN GetUserNameExA(EXTENDED_NAME_FORMAT format, char* buffer, ULONG* size);

// Processes. Handles of the service are never inherited by the processes it starts.
struct STARTUPINFOA {
  DWORD cb;
  char* lpReserved;
  char* lpDesktop;
  char* lpTitle;
  DWORD dwFlags;
  WORD wShowWindow;
};
struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020u;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000u;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400u;
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001u;
constexpr WORD SW_HIDE = 0;
constexpr WORD SW_SHOW = 5;

// The start-up information this process was started with.
void GetStartupInfoA(STARTUPINFOA* startupInfo);
BOOL CreateProcessA(const char* applicationName, char* commandLine, void* processAttributes, void* threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, void* environment, const char* currentDirectory,
                    STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInfo);
BOOL CreateProcessAsUserA(HANDLE token, const char* applicationName, char* commandLine, void* processAttributes,
                          void* threadAttributes, BOOL inheritHandles, DWORD creationFlags, void* environment,
                          const char* currentDirectory, STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInfo);

// The environment a user's own processes start with (UTF-16; pass CREATE_UNICODE_ENVIRONMENT),
// built from the user's token; released with DestroyEnvironmentBlock.
BOOL CreateEnvironmentBlock(void** environment, HANDLE token, BOOL inherit);
BOOL DestroyEnvironmentBlock(void* environment);

// OS version (148-byte structure, as GetVersionExA fills it)
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);
BOOL GetVersionExA(OSVERSIONINFOA* info);

UINT GetSystemDirectoryA(char* buffer, UINT size);

}  // namespace plat
