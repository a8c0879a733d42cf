// Users, Terminal Services sessions and the console, processes and process launches, the
// impersonation in force on each thread, and the facts of the operating system.
//
// After Reset(): user "alice" (S-1-5-21-1000-1001); session 0 of the services (window station
// "Services", WTSDisconnected, no user); session 1 with alice logged on, attached to the
// console (window station "Console", WTSActive); the processes "System" (pid 4, session 0)
// and alice's shell "Explorer.exe" in session 1; Windows 6.1 build 7601 (platform id 2,
// "Service Pack 1"); system directory "C:\Windows\system32"; no thread impersonates; every
// program the module starts ends at once with exit code 0.
//
// Thread ids are the world's (World::CurrentThreadId()).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Sessions.h"
#include "sim/world/LogWindow.h"
#include "sim/world/World.h"

namespace sim {

struct SimUser {
  std::string name;
  std::string sid;     // "S-1-5-21-1000-1001"
  std::string domain;  // the machine's name for local accounts
};

struct SimSession {
  std::uint32_t id = 0;
  std::string winStation;
  plat::WTS_CONNECTSTATE_CLASS state = plat::WTSDisconnected;
  std::string user;  // "" when nobody is logged on
};

struct SimProcess {
  std::uint32_t pid = 0;
  std::uint32_t session = 0;
  std::string image;  // "Explorer.exe"
  std::string user;   // "" for the system's own processes
};

// A process started through CreateProcessA / CreateProcessAsUserA. Nothing runs: the
// launch is recorded, and the process ends as its program's behaviour says.
struct ProcessLaunch {
  Ms t = 0;
  std::uint32_t tid = 0;    // the thread that started it
  bool asUser = false;      // CreateProcessAsUserA
  std::string application;  // as given ("" for none)
  std::string commandLine;  // as given ("" for none)
  std::string image;        // file name of the program ("Powercfg.exe")
  std::string user;         // "" for the service's own account (SYSTEM)
  std::uint32_t session = 0;
  bool inheritHandles = false;
  std::uint32_t creationFlags = 0;
  std::string desktop;  // STARTUPINFOA::lpDesktop, "" for none
  // Whose environment block it was given: "" for none (it inherits the caller's), else the
  // user of the block from CreateEnvironmentBlock ("?" for memory that is no such block).
  std::string environment;
  std::uint32_t pid = 0;
};

// What a started program does: after runsForMs of virtual time (never, when unset) it runs
// effect (on the world's "process" thread; for example a helper that writes its answer and
// signals an event) and ends with exitCode.
struct ProgramBehaviour {
  std::optional<Ms> runsForMs = 0;
  std::uint32_t exitCode = 0;
  std::function<void(const ProcessLaunch&)> effect;
};

struct OsVersion {
  std::uint32_t major = 6;
  std::uint32_t minor = 1;
  std::uint32_t build = 7601;
  std::uint32_t platformId = 2;
  std::string servicePack = "Service Pack 1";
};

// The identity a thread acts as while it impersonates.
struct Impersonation {
  std::string user;
  std::string sid;
  std::uint32_t session = 0;
};

// A user token (WTSQueryUserToken, DuplicateTokenEx), in the world's handle table.
struct TokenObject : KernelObject {
  const char* Type() const override { return "token"; }
  std::string user;
  std::string sid;
  std::uint32_t session = 0;
  plat::TOKEN_TYPE tokenType = plat::TokenPrimary;
};

// The process and thread handles of a started process: signalled once it has ended.
struct StartedProcess : KernelObject {
  const char* Type() const override { return thread ? "thread" : "process"; }
  bool Waitable() const override { return true; }
  bool Signalled() const override { return ended; }
  bool thread = false;
  std::uint32_t pid = 0;
  bool ended = false;            // changed only inside World::ChangeObjects
  std::uint32_t exitCode = 259;  // STILL_ACTIVE
};

class Sessions {
 public:
  static constexpr std::uint32_t kNoConsole = 0xFFFFFFFFu;

  Sessions();
  ~Sessions();
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;

  // Back to the state of a fresh world.
  void Reset();

  // ---- users ------------------------------------------------------------------------
  // Adds a local user (its hive appears under HKEY_USERS); sid "" picks the next free
  // "S-1-5-21-1000-<n>". Gives the SID; an existing user keeps its own.
  std::string AddUser(const std::string& name, const std::string& sid = "");
  std::optional<std::string> SidOf(const std::string& user) const;  // names are case-insensitive
  std::string UserOfSid(const std::string& sid) const;              // "" when unknown
  std::vector<SimUser> Users() const;
  // The domain a user's account belongs to ("" again: a local account of the machine). False
  // for an unknown user.
  bool SetUserDomain(const std::string& name, const std::string& domain);
  // The user's domain, the machine's name for a local account; "" for an unknown user.
  std::string DomainOf(const std::string& name) const;
  void SetMachineName(const std::string& name);
  std::string MachineName() const;

  // ---- sessions ---------------------------------------------------------------------
  // Creates or replaces a session as given.
  void AddSession(std::uint32_t id, const std::string& winStation, plat::WTS_CONNECTSTATE_CLASS state);
  // Logs the user on in that session: an unknown user is added, a missing session is
  // created ("RDP-Tcp#<id>"), whoever was logged on there is logged off, the session becomes
  // active and the shell "Explorer.exe" starts in it. False for session 0 (services only).
  bool LogOn(const std::string& user, std::uint32_t session);
  // Ends the user's processes in the session. The console's session stays (WTSConnected,
  // nobody logged on); another session goes away. False when nobody was logged on.
  bool LogOff(std::uint32_t session);
  // The console shows that session: it becomes "Console" (WTSActive with a user, else
  // WTSConnected); the session the console showed before is disconnected. False if missing.
  bool AttachConsole(std::uint32_t session);
  // No session at the console (as during a switch of users): WTSGetActiveConsoleSessionId
  // gives 0xFFFFFFFF and the session that was attached is disconnected.
  void DetachConsole();
  std::uint32_t ConsoleSessionId() const;
  std::string ConsoleUser() const;  // "" when none
  bool SetSessionState(std::uint32_t session, plat::WTS_CONNECTSTATE_CLASS state);
  std::optional<SimSession> Session(std::uint32_t id) const;
  std::vector<SimSession> SessionList() const;  // by id

  // ---- processes ------------------------------------------------------------------------
  std::uint32_t AddProcess(std::uint32_t session, const std::string& image, const std::string& user = "");
  bool RemoveProcess(std::uint32_t pid);
  std::vector<SimProcess> Processes() const;  // in the order they started

  // ---- programs the module starts ---------------------------------------------------
  // Behaviour of a program by its file name ("ostrel.exe"; case-insensitive).
  void SetProgram(const std::string& image, ProgramBehaviour behaviour);
  std::vector<ProcessLaunch> Launches() const;
  // Records a launch, starts its process and gives its handles (plat::CreateProcess*).
  void Launch(ProcessLaunch launch, void** processHandle, void** threadHandle, std::uint32_t* threadId,
              std::uint32_t* pid);

  // ---- environment blocks (CreateEnvironmentBlock) ------------------------------------
  void* NewEnvironment(const std::string& user);
  std::optional<std::string> EnvironmentUser(const void* block) const;
  bool FreeEnvironment(void* block);  // false for memory not handed out (or freed twice)
  std::size_t OutstandingEnvironments() const;

  // ---- the operating system ---------------------------------------------------------
  // A firmware table by provider ('RSMB': the raw SMBIOS data, header included); none by
  // default, so GetSystemFirmwareTable gives 0.
  void SetFirmwareTable(std::uint32_t provider, std::vector<std::uint8_t> bytes);
  void RemoveFirmwareTable(std::uint32_t provider);
  std::optional<std::vector<std::uint8_t>> FirmwareTable(std::uint32_t provider) const;
  void SetOsVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t platformId = 2,
                    const std::string& servicePack = "");
  OsVersion Version() const;
  void SetSystemDirectory(const std::string& directory);
  std::string SystemDirectory() const;

  // ---- impersonation ------------------------------------------------------------------
  // The thread tid acts as user (a name) in the user's session, as after
  // ImpersonateLoggedOnUser with that user's token. False for an unknown user.
  bool Impersonate(std::uint32_t tid, const std::string& user);
  void SetImpersonation(std::uint32_t tid, const Impersonation& identity);
  void Revert(std::uint32_t tid);
  std::optional<Impersonation> ImpersonationOf(std::uint32_t tid) const;
  std::string ImpersonatedUser(std::uint32_t tid) const;  // "" when the thread acts as the service
  std::string ImpersonatedSid(std::uint32_t tid) const;
  // The user the calling thread acts as; "" when it acts as the service itself.
  std::string CurrentUser() const;

  // ---- memory handed out by WTSEnumerate* ---------------------------------------------
  void* AllocateWts(std::size_t bytes);
  bool FreeWts(void* memory);          // false for memory not handed out (or freed twice)
  std::size_t OutstandingWts() const;  // blocks not yet freed

 private:
  void ResetLocked();
  std::uint32_t StartLocked(std::uint32_t session, const std::string& image, const std::string& user);
  void EndProcess(std::uint32_t pid, std::uint32_t exitCode);
  const SimUser* FindUserLocked(const std::string& name) const;
  SimSession* FindSessionLocked(std::uint32_t id);

  mutable std::mutex m_mutex;
  std::uint64_t m_generation = 0;  // counts resets, so a process of an old world ends quietly
  std::vector<SimUser> m_users;
  std::uint32_t m_nextRid = 1001;
  std::string m_machine;
  std::map<std::uint32_t, SimSession> m_sessions;
  std::uint32_t m_console = kNoConsole;
  std::vector<SimProcess> m_processes;
  std::uint32_t m_nextPid = 0;
  std::map<std::string, ProgramBehaviour> m_programs;  // by upper-cased image name
  BoundedLog<ProcessLaunch> m_launches;
  struct Running {
    std::weak_ptr<StartedProcess> process;
    std::weak_ptr<StartedProcess> thread;
  };
  std::map<std::uint32_t, Running> m_running;  // by pid
  OsVersion m_version;
  std::string m_systemDirectory;
  std::map<std::uint32_t, std::vector<std::uint8_t>> m_firmware;
  std::map<const void*, std::pair<std::unique_ptr<char[]>, std::string>> m_environments;
  std::map<std::uint32_t, Impersonation> m_impersonation;  // by thread id
  std::set<void*> m_wtsBlocks;
};

}  // namespace sim
