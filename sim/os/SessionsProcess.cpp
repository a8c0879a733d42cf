// plat:: process start on the world: nothing runs, the launch is recorded (and journaled,
// kind "process") and its process ends as the program's behaviour in the world says.
#include <cstring>
#include <memory>
#include <string>

#include "platform/Sessions.h"
#include "sim/world/Sessions.h"
#include "sim/world/World.h"

namespace plat {

namespace {

// CreateProcessA and CreateProcessAsUserA each fill in the part of a ProcessLaunch that depends on
// whose token is used, then pass it to Start, which checks the shared arguments, completes the
// record and hands it to the world's sessions. An environment block from CreateEnvironmentBlock
// can be passed to either, and Start looks up its user for the record. Failing paths leave through
// Fail, which sets the last error and returns FALSE.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The program's file name: from the application, else from the command line's first word.
std::string ImageOf(const char* application, const char* commandLine) {
  std::string path;
  if (application && *application) {
    path = application;
  } else if (commandLine) {
    std::string line = commandLine;
    std::size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos && line[start] == '"') {
      std::size_t end = line.find('"', start + 1);
      // A quoted path may hold spaces: from "C:\Program Files\a.exe" /s the quotes give C:\Program
      // Files\a.exe, and the image is a.exe. Without a closing quote the rest of the line is
      // taken.
      path = line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    } else if (start != std::string::npos) {
      // If no space follows, find returns npos, and npos - start is still long enough for substr
      // to take the rest. An unquoted path ends at its first space.
      path = line.substr(start, line.find(' ', start) - start);
    }
  }
  // Both kinds of slash count as separators, and a path without one is already the file name.
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

BOOL Start(sim::ProcessLaunch launch, const char* application, const char* commandLine, BOOL inheritHandles,
           DWORD creationFlags, const void* environment, const STARTUPINFOA* startupInfo,
           PROCESS_INFORMATION* processInfo) {
  if (!processInfo) return Fail(ERROR_INVALID_PARAMETER);
  // An empty string counts as missing, so at least one of the two must have text; ImageOf needs
  // that to find a name.
  if ((!application || !*application) && (!commandLine || !*commandLine)) return Fail(ERROR_INVALID_PARAMETER);
  launch.t = sim::W().Now();
  launch.tid = sim::W().CurrentThreadId();
  launch.application = application ? application : "";
  launch.commandLine = commandLine ? commandLine : "";
  launch.image = ImageOf(application, commandLine);
  launch.inheritHandles = inheritHandles != FALSE;
  launch.creationFlags = creationFlags;
  launch.desktop = startupInfo && startupInfo->lpDesktop ? startupInfo->lpDesktop : "";
  // A block whose user is not found is recorded as "?", which keeps it apart from a launch without
  // a block, where the field is not touched.
  if (environment) launch.environment = sim::W().Sess().EnvironmentUser(environment).value_or("?");
  // The handles go straight into the caller's structure, but the ids pass through locals of the
  // type Launch writes to, and are then converted to DWORD.
  std::uint32_t threadId = 0;
  std::uint32_t pid = 0;
  sim::W().Sess().Launch(launch, &processInfo->hProcess, &processInfo->hThread, &threadId, &pid);
  processInfo->dwProcessId = pid;
  processInfo->dwThreadId = threadId;
  return TRUE;
}

}  // namespace

void GetStartupInfoA(STARTUPINFOA* startupInfo) {
  sim::W().CheckFault("GetStartupInfoA");
  if (!startupInfo) return;
  std::memset(startupInfo, 0, sizeof *startupInfo);
  // Only the size is set, so lpDesktop stays null, and a launch given this structure unchanged is
  // recorded with an empty desktop.
  startupInfo->cb = sizeof *startupInfo;
}

BOOL CreateProcessA(const char* applicationName, char* commandLine, void* processAttributes, void* threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, void* environment, const char* currentDirectory,
                    STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInfo) {
  if (auto error = sim::W().CheckFault("CreateProcessA")) return Fail(*error);
  // Started with the service's own token, whatever the thread impersonates.
  sim::ProcessLaunch launch;
  // Session 0 is where Windows runs services.
  launch.session = 0;
  return Start(launch, applicationName, commandLine, inheritHandles, creationFlags, environment, startupInfo,
               processInfo);
}

BOOL CreateProcessAsUserA(HANDLE token, const char* applicationName, char* commandLine, void* processAttributes,
                          void* threadAttributes, BOOL inheritHandles, DWORD creationFlags, void* environment,
                          const char* currentDirectory, STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInfo) {
  if (auto error = sim::W().CheckFault("CreateProcessAsUserA")) return Fail(*error);
  auto object = std::dynamic_pointer_cast<sim::TokenObject>(sim::W().ObjectOf(token));
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (object->tokenType != TokenPrimary) return Fail(ERROR_BAD_TOKEN_TYPE);
  sim::ProcessLaunch launch;
  launch.asUser = true;
  launch.user = object->user;
  launch.session = object->session;
  return Start(launch, applicationName, commandLine, inheritHandles, creationFlags, environment, startupInfo,
               processInfo);
}

BOOL CreateEnvironmentBlock(void** environment, HANDLE token, BOOL inherit) {
  if (auto error = sim::W().CheckFault("CreateEnvironmentBlock")) return Fail(*error);
  if (!environment) return Fail(ERROR_INVALID_PARAMETER);
  *environment = nullptr;
  // Without a token the block holds the system's variables only.
  std::string user;
  if (token) {
    auto object = std::dynamic_pointer_cast<sim::TokenObject>(sim::W().ObjectOf(token));
    // A handle that is given but is not a token is an error, not a request for the system's
    // variables.
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    user = object->user;
  }
  *environment = sim::W().Sess().NewEnvironment(user);
  return TRUE;
}

BOOL DestroyEnvironmentBlock(void* environment) {
  // This call asks for no planned fault; it fails only when FreeEnvironment refuses the pointer.
  if (!sim::W().Sess().FreeEnvironment(environment)) return Fail(ERROR_INVALID_PARAMETER);
  return TRUE;
}

}  // namespace plat
