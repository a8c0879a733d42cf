#include "assettracking/UserSessionLauncher.h"

#include <cctype>
#include <cstring>

#include "platform/Registry.h"
#include "platform/Sessions.h"
#include "runtime/Owners.h"
#include "runtime/RegApi.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"

namespace zoro {

namespace {

constexpr plat::DWORD kGenericAll = 0x10000000u;
constexpr const char* kUserDesktop = "winsta0\\default";

}  // namespace

bool HoldsQuoteOrControl(const std::string& text) {
  for (char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

bool IsUsableHelperDirectory(const std::string& directory) {
  if (directory.size() < 3) return false;
  const auto drive = static_cast<unsigned char>(directory[0]);
  // The size test above makes these three reads valid. A network path such as "\\host\share" fails
  // here because its first character is no letter.
  if (!std::isalpha(drive) || directory[1] != ':' || directory[2] != '\\') return false;
  if (HoldsQuoteOrControl(directory)) return false;
  // The file name with its backslash takes 11 bytes and the terminator 1, so a directory of 248
  // characters is the longest accepted.
  return directory.size() + std::strlen(kPromptHelperFile) + 1 <= kHelperPathSize;
}

void LaunchAssetTrackingPrompt(const char* commandLine) {
  std::string directory;
  bool read = false;
  {
    CRegApi key;
    if (key.OpenKey(plat::HKEY_LOCAL_MACHINE, "Software\\Varnel\\Wireless", plat::KEY_READ) == plat::ERROR_SUCCESS)
      read = key.QueryValue("SolvaneBinDir", directory) == plat::ERROR_SUCCESS;
  }
  ZTRACE(TRACE_PROGRESS, "ASTK: the value of the getFilelocation is:(in next line) ");
  ZTRACE(TRACE_PROGRESS, "%s", read ? directory.c_str() : "");
  // No guessed place instead: another user could have put a program of their own there.
  if (!read || !IsUsableHelperDirectory(directory)) {
    ZTRACE(TRACE_FAILURE, "ASTK: SolvaneBinDir is missing or not a local absolute path: the prompt is not started");
    return;
  }
  const std::string path = directory + kPromptHelperFile;
  (void)RunInUserSession(path.c_str(), commandLine);
}

plat::BOOL RunInUserSession(const char* applicationPath, const char* commandLine) {
  if (applicationPath == nullptr || commandLine == nullptr) return 0;
  CUserImpersonation scope;
  CScopedHandle primaryToken;
  if (!scope.GetLoggedOnUserToken() || scope.UserToken() == nullptr ||
      !plat::DuplicateTokenEx(scope.UserToken(), kGenericAll, nullptr, plat::SecurityImpersonation, plat::TokenPrimary,
                              primaryToken.Put())) {
    ZTRACE(TRACE_ANOMALY, "ASTK: DuplicateTokenEx - Failed");
    return 0;
  }
  ZTRACE(TRACE_PROGRESS, "ASTK: DuplicateTokenEx - Success");
  const plat::HANDLE primary = primaryToken.Get();

  // The user's own environment, not this service's; without it the helper still starts,
  // with the service's environment.
  void* environment = nullptr;
  if (!plat::CreateEnvironmentBlock(&environment, primary, 0)) {
    ZTRACE(TRACE_ANOMALY, "ASTK: CreateEnvironmentBlock - Failed");
    environment = nullptr;
  }
  const plat::DWORD creationFlags =
      plat::NORMAL_PRIORITY_CLASS | (environment != nullptr ? plat::CREATE_UNICODE_ENVIRONMENT : 0);
  plat::STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  char desktop[sizeof "winsta0\\default"];
  std::memcpy(desktop, kUserDesktop, sizeof desktop);
  startup.lpDesktop = desktop;
  std::string line = commandLine;  // CreateProcessAsUserA may write into it
  plat::PROCESS_INFORMATION started{};
  plat::BOOL result = plat::CreateProcessAsUserA(primary, applicationPath, line.data(), nullptr, nullptr, 0,
                                                 creationFlags, environment, nullptr, &startup, &started);
  if (result) {
    // Nothing of the started program is kept.
    CScopedHandle thread(started.hThread);
    CScopedHandle process(started.hProcess);
    thread.Reset();
    process.Reset();
    ZTRACE(TRACE_PROGRESS, "ASTK: user prompt dialog launch successfull.");
    result = 1;
  }
  if (environment != nullptr) plat::DestroyEnvironmentBlock(environment);
  return result;
}

}  // namespace zoro
