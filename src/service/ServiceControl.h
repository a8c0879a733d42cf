// Service-control requests forwarded by the host.
#pragma once

#include "platform/Kernel.h"

namespace zoro {

// Control codes as the service control dispatcher passes them.
constexpr plat::DWORD SERVICE_CONTROL_STOP = 1;
constexpr plat::DWORD SERVICE_CONTROL_PAUSE = 2;
constexpr plat::DWORD SERVICE_CONTROL_CONTINUE = 3;
constexpr plat::DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr plat::DWORD SERVICE_CONTROL_SHUTDOWN = 5;
constexpr plat::DWORD SERVICE_CONTROL_POWEREVENT = 13;
constexpr plat::DWORD SERVICE_CONTROL_SESSIONCHANGE = 14;

// Power event types.
constexpr plat::DWORD PBT_APMSUSPEND = 4;
constexpr plat::DWORD PBT_APMRESUMEAUTOMATIC = 18;

// Session-change reasons.
constexpr plat::DWORD WTS_CONSOLE_CONNECT = 1;
constexpr plat::DWORD WTS_CONSOLE_DISCONNECT = 2;
constexpr plat::DWORD WTS_REMOTE_CONNECT = 3;
constexpr plat::DWORD WTS_REMOTE_DISCONNECT = 4;
constexpr plat::DWORD WTS_SESSION_LOGON = 5;
constexpr plat::DWORD WTS_SESSION_LOGOFF = 6;
constexpr plat::DWORD WTS_SESSION_LOCK = 7;
constexpr plat::DWORD WTS_SESSION_UNLOCK = 8;

void SCMHandler(plat::DWORD control, plat::DWORD eventType);

}  // namespace zoro
