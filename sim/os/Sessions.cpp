// plat:: sessions, tokens, impersonation, user names and the OS facts, on the world's
// sessions. Every call first asks the world whether a fault is planned for it: a planned
// failure sets that error (GetLastError) and fails the call. Functions without an error
// result (WTSGetActiveConsoleSessionId) return the planned code itself; WTSFreeMemory and
// GetStartupInfoA cannot fail, only be delayed.
#include "platform/Sessions.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/world/Sessions.h"
#include "sim/world/World.h"

namespace plat {

namespace {

// Tokens tie these calls together: WTSQueryUserToken makes a handle to a TokenObject,
// DuplicateTokenEx copies the object under a new handle, and ImpersonateLoggedOnUser records its
// user, SID and session for the calling thread until RevertToSelf. The enumeration calls build one
// block each from the allocator in the world's sessions, and the caller gives it back through
// WTSFreeMemory. The state is kept in the world and reached through S(). Fault checks come before
// argument checks, so a planned failure wins over a bad argument.
sim::Sessions& S() { return sim::W().Sess(); }

// True when a failure is planned for call; the error is then set. A plan may name the
// call's detail: the session of WTSQueryUserToken ("WTSQueryUserToken:1"), the user of a
// token ("ImpersonateLoggedOnUser:alice"), the name format of GetUserNameExA.
bool PlannedFailure(const char* call, const std::string& detail = {}) {
  if (auto error = sim::W().CheckFault(call, detail)) {
    SetLastError(*error);
    return true;
  }
  return false;
}

// Returning FALSE lets a failing path set the error and leave in one statement; the BOOLEAN
// function casts the result.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The dynamic cast gives null when there is no object and also when the object is of another kind,
// so the callers that need a token report ERROR_INVALID_HANDLE for both.
std::shared_ptr<sim::TokenObject> TokenOf(HANDLE handle) {
  return std::dynamic_pointer_cast<sim::TokenObject>(sim::W().ObjectOf(handle));
}

// This runs for the fault detail before the handle has been checked, so a handle without a token
// must give an empty name here; the calling function rejects it afterwards.
std::string UserOf(HANDLE token) {
  auto object = TokenOf(token);
  return object ? object->user : std::string();
}

// The binary form of a SID text "S-1-5-21-...": revision, count, authority, sub-authorities.
std::vector<BYTE> BinarySid(const std::string& text) {
  // The authority is a 48-bit field, so the numbers are kept in a type of at least 64 bits.
  std::vector<unsigned long long> numbers;
  std::size_t at = 2;  // past "S-"
  while (at < text.size()) {
    std::size_t end = text.find('-', at);
    if (end == std::string::npos) end = text.size();
    numbers.push_back(std::strtoull(text.substr(at, end - at).c_str(), nullptr, 10));
    at = end + 1;
  }
  // A revision and an authority are the minimum. "S-1" gives one number and so no bytes; the test
  // also keeps the subtraction of 2 below from wrapping.
  if (numbers.size() < 2) return {};
  // For S-1-5-18 the numbers are 1, 5 and 18. The result is 01 01, then 00 00 00 00 00 05 for the
  // authority, then 12 00 00 00: twelve bytes in all.
  std::vector<BYTE> sid{static_cast<BYTE>(numbers[0]), static_cast<BYTE>(numbers.size() - 2)};
  // The authority is written high byte first, six bytes from bit 40 down to bit 0.
  for (int shift = 40; shift >= 0; shift -= 8) sid.push_back(static_cast<BYTE>(numbers[1] >> shift));
  for (std::size_t i = 2; i < numbers.size(); ++i) {
    // Sub-authorities are written low byte first, unlike the authority. Each adds four bytes to
    // the eight before them, so the length stays a multiple of four; WTSEnumerateProcessesA relies
    // on this to keep packed SIDs aligned.
    for (int shift = 0; shift < 32; shift += 8) sid.push_back(static_cast<BYTE>(numbers[i] >> shift));
  }
  return sid;
}

// The SID of the local system account. WTSEnumerateProcessesA uses it for a process without a user
// and also for a user whose SID is not found.
constexpr const char* kSystemSid = "S-1-5-18";

// A name into a caller's buffer of *size characters, terminator included.
bool CopyOut(const std::string& text, char* buffer, DWORD* size) {
  // size must not be null; the callers check it first. A null buffer works as a size query:
  // "SYSTEM" sets *size to 7 and returns false. On success *size is left alone, because the two
  // callers count the terminator differently.
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    return false;
  }
  std::memcpy(buffer, text.c_str(), needed);
  return true;
}

}  // namespace

DWORD WTSGetActiveConsoleSessionId() {
  if (auto planned = sim::W().CheckFault("WTSGetActiveConsoleSessionId")) return *planned;
  return S().ConsoleSessionId();
}

BOOL WTSQueryUserToken(ULONG sessionId, HANDLE* token) {
  if (PlannedFailure("WTSQueryUserToken", std::to_string(sessionId))) return FALSE;
  // The out handle is cleared once the pointer is known to be good, so the failures further down
  // leave null there and not an old handle.
  if (!token) return Fail(ERROR_INVALID_PARAMETER);
  *token = nullptr;
  // Only the service's own account may ask; an impersonating thread lacks the privilege.
  if (S().ImpersonationOf(sim::W().CurrentThreadId())) return Fail(ERROR_PRIVILEGE_NOT_HELD);
  auto session = S().Session(sessionId);
  if (!session) return Fail(ERROR_FILE_NOT_FOUND);
  // A session that exists but has nobody logged on gets its own error, so the caller can tell it
  // from an unknown session id.
  if (session->user.empty()) return Fail(ERROR_NO_TOKEN);
  auto object = std::make_shared<sim::TokenObject>();
  object->user = session->user;
  // A user without a known SID still gets a token; its SID is then empty.
  object->sid = S().SidOf(session->user).value_or("");
  object->session = sessionId;
  // CreateProcessAsUserA accepts only primary tokens, so this one can be used there without
  // duplicating it first.
  object->tokenType = TokenPrimary;
  *token = sim::W().NewHandle(object);
  return TRUE;
}

BOOL WTSEnumerateSessionsA(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOA** sessions, DWORD* count) {
  if (PlannedFailure("WTSEnumerateSessionsA")) return FALSE;
  if (server != WTS_CURRENT_SERVER_HANDLE) return Fail(ERROR_INVALID_HANDLE);
  if (reserved != 0 || version != 1 || !sessions || !count) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<sim::SimSession> list = S().SessionList();
  // One block: the array, then the names it points to.
  std::size_t bytes = list.size() * sizeof(WTS_SESSION_INFOA);
  for (const auto& s : list) bytes += s.winStation.size() + 1;
  auto* block = static_cast<BYTE*>(S().AllocateWts(bytes));
  if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  auto* infos = reinterpret_cast<WTS_SESSION_INFOA*>(block);
  char* text = reinterpret_cast<char*>(block + list.size() * sizeof(WTS_SESSION_INFOA));
  for (std::size_t i = 0; i < list.size(); ++i) {
    infos[i].SessionId = list[i].id;
    infos[i].State = list[i].state;
    infos[i].pWinStationName = text;
    std::memcpy(text, list[i].winStation.c_str(), list[i].winStation.size() + 1);
    text += list[i].winStation.size() + 1;
  }
  *sessions = infos;
  *count = static_cast<DWORD>(list.size());
  return TRUE;
}

BOOL WTSEnumerateProcessesA(HANDLE server, DWORD reserved, DWORD version, WTS_PROCESS_INFOA** processes, DWORD* count) {
  if (PlannedFailure("WTSEnumerateProcessesA")) return FALSE;
  if (server != WTS_CURRENT_SERVER_HANDLE) return Fail(ERROR_INVALID_HANDLE);
  if (reserved != 0 || version != 1 || !processes || !count) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<sim::SimProcess> list = S().Processes();
  std::vector<std::vector<BYTE>> sids;
  // One block: the array, the SIDs (4-byte aligned), then the image names.
  std::size_t bytes = list.size() * sizeof(WTS_PROCESS_INFOA);
  for (const auto& p : list) {
    sids.push_back(BinarySid(p.user.empty() ? kSystemSid : S().SidOf(p.user).value_or(kSystemSid)));
    bytes += sids.back().size() + p.image.size() + 1;
  }
  auto* block = static_cast<BYTE*>(S().AllocateWts(bytes));
  if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  auto* infos = reinterpret_cast<WTS_PROCESS_INFOA*>(block);
  BYTE* sidAt = block + list.size() * sizeof(WTS_PROCESS_INFOA);
  char* text = reinterpret_cast<char*>(sidAt);
  for (const auto& sid : sids) text += sid.size();
  for (std::size_t i = 0; i < list.size(); ++i) {
    infos[i].SessionId = list[i].session;
    infos[i].ProcessId = list[i].pid;
    infos[i].pUserSid = sidAt;
    std::memcpy(sidAt, sids[i].data(), sids[i].size());
    sidAt += sids[i].size();
    infos[i].pProcessName = text;
    std::memcpy(text, list[i].image.c_str(), list[i].image.size() + 1);
    text += list[i].image.size() + 1;
  }
  *processes = infos;
  *count = static_cast<DWORD>(list.size());
  return TRUE;
}

void WTSFreeMemory(void* memory) {
  sim::W().CheckFault("WTSFreeMemory");
  if (memory) S().FreeWts(memory);
}

BOOL ImpersonateLoggedOnUser(HANDLE token) {
  if (PlannedFailure("ImpersonateLoggedOnUser", UserOf(token))) return FALSE;
  auto object = TokenOf(token);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  // The thread gets the token's user, SID and session, not the handle. The token's type is not
  // looked at, so primary and impersonation tokens both work.
  S().SetImpersonation(sim::W().CurrentThreadId(), sim::Impersonation{object->user, object->sid, object->session});
  return TRUE;
}

BOOL RevertToSelf() {
  if (PlannedFailure("RevertToSelf")) return FALSE;
  // Only the calling thread is reverted, and the call reports success even if that thread was not
  // impersonating.
  S().Revert(sim::W().CurrentThreadId());
  return TRUE;
}

BOOL SetThreadToken(HANDLE* thread, HANDLE token) {
  if (PlannedFailure("SetThreadToken")) return FALSE;
  if (thread != nullptr || token != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  S().Revert(sim::W().CurrentThreadId());
  return TRUE;
}

BOOL DuplicateTokenEx(HANDLE existingToken, DWORD desiredAccess, void* tokenAttributes,
                      SECURITY_IMPERSONATION_LEVEL impersonationLevel, TOKEN_TYPE tokenType, HANDLE* newToken) {
  if (PlannedFailure("DuplicateTokenEx", UserOf(existingToken))) return FALSE;
  if (!newToken) return Fail(ERROR_INVALID_PARAMETER);
  *newToken = nullptr;
  auto object = TokenOf(existingToken);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (tokenType != TokenPrimary && tokenType != TokenImpersonation) return Fail(ERROR_INVALID_PARAMETER);
  // A separate object is needed because the type is changed next; on a shared object that would
  // change the token behind the existing handle too. User, SID and session carry over, while the
  // access mask, attributes and impersonation level have no effect here.
  auto copy = std::make_shared<sim::TokenObject>(*object);
  copy->tokenType = tokenType;
  *newToken = sim::W().NewHandle(copy);
  return TRUE;
}

BOOL GetUserNameA(char* buffer, DWORD* size) {
  if (PlannedFailure("GetUserNameA")) return FALSE;
  if (!size) return Fail(ERROR_INVALID_PARAMETER);
  std::string user = S().CurrentUser();
  // An empty current user stands for the service's own account.
  std::string name = user.empty() ? "SYSTEM" : user;
  if (!CopyOut(name, buffer, size)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  *size = static_cast<DWORD>(name.size() + 1);  // this one counts the terminator
  return TRUE;
}

BOOLEAN GetUserNameExA(EXTENDED_NAME_FORMAT format, char* buffer, ULONG* size) {
  if (PlannedFailure("GetUserNameExA", std::to_string(static_cast<int>(format)))) return FALSE;
  if (!size) return static_cast<BOOLEAN>(Fail(ERROR_INVALID_PARAMETER));
  std::string user = S().CurrentUser();
  std::string name;
  if (format == NameSamCompatible) {
    // The service's account is the machine's account in its workgroup; a user is named by
    // the domain of the account (the machine for a local one).
    name = user.empty() ? "WORKGROUP\\" + S().MachineName() + "$" : S().DomainOf(user) + "\\" + user;
  } else if (format == NameDisplay) {
    name = user.empty() ? "SYSTEM" : user;
  } else {
    return static_cast<BOOLEAN>(Fail(ERROR_NONE_MAPPED));
  }
  if (!CopyOut(name, buffer, size)) return static_cast<BOOLEAN>(Fail(ERROR_MORE_DATA));
  *size = static_cast<ULONG>(name.size());
  return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (PlannedFailure("GetVersionExA")) return FALSE;
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  // The caller must set the size field before the call, and only this exact size is accepted, so
  // the larger extended structure is refused.
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  sim::OsVersion v = S().Version();
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = v.platformId;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  // strncpy adds no terminator when the text fills the count. Copying one byte less than the array
  // holds, after zeroing it all, keeps the last byte zero; a longer service pack text is cut.
  std::strncpy(info->szCSDVersion, v.servicePack.c_str(), sizeof info->szCSDVersion - 1);
  return TRUE;
}

UINT GetSystemDirectoryA(char* buffer, UINT size) {
  if (PlannedFailure("GetSystemDirectoryA")) return 0;
  std::string directory = S().SystemDirectory();
  // Too small a buffer: the size needed, terminator included, and nothing written.
  if (!buffer || size <= directory.size()) return static_cast<UINT>(directory.size() + 1);
  // size is now greater than the length, so the terminator fits. For C:\WINDOWS\system32, 19
  // characters long, success returns 19 and a short buffer returns 20, so a caller can detect
  // failure by a result that is not below size.
  std::memcpy(buffer, directory.c_str(), directory.size() + 1);
  return static_cast<UINT>(directory.size());
}

namespace {

// LoadLibraryA("wtsapi32.dll") / GetProcAddress finds these; WTSGetActiveConsoleSessionId
// lives in "kernel32.dll".
struct SessionLibraries {
  // The work is done by the constructor of a namespace-scope object, so registration happens
  // during static initialization and needs no explicit call.
  SessionLibraries() {
    // The inner static_cast makes the compiler check each function against the PFN type that
    // callers cast back to. reinterpret_cast alone would accept a changed signature silently.
    sim::RegisterSystemLibrary(sim::SystemLibrary{
        "wtsapi32.dll",
        {{"WTSQueryUserToken", reinterpret_cast<FARPROC>(static_cast<PFN_WTSQueryUserToken>(&WTSQueryUserToken))},
         {"WTSEnumerateProcessesA",
          reinterpret_cast<FARPROC>(static_cast<PFN_WTSEnumerateProcessesA>(&WTSEnumerateProcessesA))},
         {"WTSEnumerateSessionsA",
          reinterpret_cast<FARPROC>(static_cast<PFN_WTSEnumerateSessionsA>(&WTSEnumerateSessionsA))},
         {"WTSFreeMemory", reinterpret_cast<FARPROC>(static_cast<PFN_WTSFreeMemory>(&WTSFreeMemory))}}});
    sim::RegisterSystemLibrary(sim::SystemLibrary{
        "kernel32.dll",
        {{"WTSGetActiveConsoleSessionId",
          reinterpret_cast<FARPROC>(static_cast<PFN_WTSGetActiveConsoleSessionId>(&WTSGetActiveConsoleSessionId))}}});
  }
} const s_sessionLibraries;

}  // namespace

}  // namespace plat
