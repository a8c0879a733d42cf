/*
 * Keeps the simulated machine's users, logon sessions, process list, OS facts, per-thread
 * impersonation and the blocks handed to callers. One mutex, m_mutex, guards this state, and the
 * helpers ending in Locked expect their caller to hold it. Calls into the world (handles, notes,
 * scheduling, user hives) are made with m_mutex released, because the scheduler calls back into
 * this class while it holds its own lock. A launched process runs from Launch, through an optional
 * scheduled action, to EndProcess. Reset rebuilds the default machine and raises m_generation, by
 * which an action left from before recognises that it is stale.
 */
#include "sim/world/Sessions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sim/world/RegTree.h"
#include "sim/world/Registry.h"

namespace sim {

namespace {

constexpr std::uint32_t kSystemPid = 4;
// Ids grow by kIdStep from here: after a reset the shell gets 5000. A first Launch then takes 5004
// for the process and 5008 for its thread, so the next process gets 5012.
constexpr std::uint32_t kFirstPid = 5000;  // clear of the service's own process id
constexpr std::uint32_t kIdStep = 4;
constexpr const char* kShell = "Explorer.exe";
constexpr const char* kDefaultUser = "alice";
constexpr const char* kDefaultSid = "S-1-5-21-1000-1001";

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// State is filled first, then the hooks are registered, and the hive is created last, outside the
// lock. The hooks look the object up through W().Sess() on each call instead of capturing it.
Sessions::Sessions() {
  {
    std::lock_guard lock(m_mutex);
    ResetLocked();
  }
  // A registered wait's callback thread takes on the registering thread's identity.
  W().SetImpersonationTransfer([](std::uint32_t fromTid, std::uint32_t toTid) {
    Sessions& sessions = W().Sess();
    if (auto identity = sessions.ImpersonationOf(fromTid)) {
      sessions.SetImpersonation(toTid, *identity);
    } else {
      // Clearing matters as much as copying: without it the callback thread would keep an identity
      // set for that id earlier.
      sessions.Revert(toTid);
    }
  });
  // The scheduler calls the second hook with its own lock held, when it hands out a freed thread
  // id again, so that the new thread does not inherit the old one's identity. Code reached from
  // here must therefore not take the world's lock.
  W().SetIdentityHooks({[](std::uint32_t tid) { return W().Sess().ImpersonatedUser(tid); },
                        [](std::uint32_t tid) { W().Sess().Revert(tid); }});
  W().Reg().EnsureUserHive(kDefaultSid);
}

// Blocks that callers did not give back are still owned here and are released with the object.
Sessions::~Sessions() {
  for (void* block : m_wtsBlocks) std::free(block);
}

void Sessions::Reset() {
  {
    std::lock_guard lock(m_mutex);
    ResetLocked();
  }
  W().Reg().EnsureUserHive(kDefaultSid);
}

// Needs m_mutex held. The process list and m_nextPid must be set back before StartLocked runs, as
// it appends to the one and counts with the other.
void Sessions::ResetLocked() {
  // Process ids start over below, so a pid alone cannot tell an old process from a new one; the
  // generation can.
  ++m_generation;
  m_users = {SimUser{kDefaultUser, kDefaultSid, ""}};
  // The default user's SID already ends in 1001, so generated ones go on from 1002.
  m_nextRid = 1002;
  m_machine = "SV7-PC";
  m_sessions.clear();
  m_sessions[0] = SimSession{0, "Services", plat::WTSDisconnected, ""};
  m_sessions[1] = SimSession{1, "Console", plat::WTSActive, kDefaultUser};
  m_console = 1;
  m_processes.clear();
  m_nextPid = kFirstPid;
  m_processes.push_back(SimProcess{kSystemPid, 0, "System", ""});
  StartLocked(1, kShell, kDefaultUser);
  m_programs.clear();
  m_launches.clear();
  m_running.clear();
  m_version = OsVersion{};
  m_systemDirectory = "C:\\Windows\\system32";
  m_firmware.clear();
  m_impersonation.clear();
  // Blocks still handed out belong to the old world's callers; they stay valid to free.
}

// Adds the list entry only. A process started this way has no handles and no entry in m_running;
// Launch adds those itself. Ids are not reused until the next reset.
std::uint32_t Sessions::StartLocked(std::uint32_t session, const std::string& image, const std::string& user) {
  std::uint32_t pid = m_nextPid;
  m_nextPid += kIdStep;
  m_processes.push_back(SimProcess{pid, session, image, user});
  return pid;
}

// The pointer leads into m_users, so it holds only while the lock is kept and no user is added.
const SimUser* Sessions::FindUserLocked(const std::string& name) const {
  auto it = std::find_if(m_users.begin(), m_users.end(), [&](const SimUser& u) { return RegNamesEqual(u.name, name); });
  return it == m_users.end() ? nullptr : &*it;
}

// Null for an unknown id. The pointer must not be used after the session is erased or the lock
// released.
SimSession* Sessions::FindSessionLocked(std::uint32_t id) {
  auto it = m_sessions.find(id);
  return it == m_sessions.end() ? nullptr : &it->second;
}

// ---- users ------------------------------------------------------------------------------

std::string Sessions::AddUser(const std::string& name, const std::string& sid) {
  // A known name keeps its SID, and the sid argument is then ignored. An empty sid asks for a
  // generated one.
  std::string result;
  {
    std::lock_guard lock(m_mutex);
    if (const SimUser* known = FindUserLocked(name)) return known->sid;
    result = sid;
    if (result.empty()) {
      auto taken = [&](const std::string& s) {
        return std::any_of(m_users.begin(), m_users.end(), [&](const SimUser& u) { return u.sid == s; });
      };
      // Skips numbers that a caller has already used explicitly: if someone was added with
      // S-1-5-21-1000-1002, the next generated SID ends in 1003.
      do {
        result = "S-1-5-21-1000-" + std::to_string(m_nextRid++);
      } while (taken(result));
    }
    m_users.push_back(SimUser{name, result, ""});
  }
  W().Reg().EnsureUserHive(result);
  return result;
}

std::optional<std::string> Sessions::SidOf(const std::string& user) const {
  std::lock_guard lock(m_mutex);
  const SimUser* u = FindUserLocked(user);
  if (!u) return std::nullopt;
  return u->sid;
}

std::string Sessions::UserOfSid(const std::string& sid) const {
  std::lock_guard lock(m_mutex);
  for (const auto& u : m_users) {
    if (RegNamesEqual(u.sid, sid)) return u.name;
  }
  return "";
}

std::vector<SimUser> Sessions::Users() const {
  std::lock_guard lock(m_mutex);
  std::vector<SimUser> out = m_users;
  for (auto& u : out) {
    // Filled in only in the copy. The stored domain stays empty, so a later SetMachineName still
    // shows for local users.
    if (u.domain.empty()) u.domain = m_machine;
  }
  return out;
}

bool Sessions::SetUserDomain(const std::string& name, const std::string& domain) {
  std::lock_guard lock(m_mutex);
  auto it = std::find_if(m_users.begin(), m_users.end(), [&](const SimUser& u) { return RegNamesEqual(u.name, name); });
  if (it == m_users.end()) return false;
  it->domain = domain;
  return true;
}

// An empty result means an unknown user; a known one without a domain belongs to the machine.
std::string Sessions::DomainOf(const std::string& name) const {
  std::lock_guard lock(m_mutex);
  const SimUser* u = FindUserLocked(name);
  if (!u) return "";
  return u->domain.empty() ? m_machine : u->domain;
}

void Sessions::SetMachineName(const std::string& name) {
  std::lock_guard lock(m_mutex);
  m_machine = name;
}

std::string Sessions::MachineName() const {
  std::lock_guard lock(m_mutex);
  return m_machine;
}

// ---- sessions ---------------------------------------------------------------------------

void Sessions::AddSession(std::uint32_t id, const std::string& winStation, plat::WTS_CONNECTSTATE_CLASS state) {
  std::lock_guard lock(m_mutex);
  // Replacing an existing session keeps whoever is logged on to it.
  std::string user = m_sessions.count(id) ? m_sessions[id].user : "";
  m_sessions[id] = SimSession{id, winStation, state, user};
}

bool Sessions::LogOn(const std::string& user, std::uint32_t session) {
  // Session 0 holds the services and takes no interactive logon.
  if (session == 0) return false;
  // AddUser takes m_mutex itself, so it has to run before the lock below.
  std::string sid = AddUser(user);
  std::lock_guard lock(m_mutex);
  const SimUser* known = FindUserLocked(user);
  SimSession* s = FindSessionLocked(session);
  if (!s) {
    m_sessions[session] = SimSession{session, "RDP-Tcp#" + std::to_string(session), plat::WTSActive, ""};
    s = &m_sessions[session];
  }
  // The same user coming back only reactivates the session: the processes stay and no second shell
  // starts.
  if (!s->user.empty() && RegNamesEqual(s->user, known->name)) {
    s->state = plat::WTSActive;
    return true;
  }
  if (!s->user.empty()) {
    // A different user replaces the old one, whose processes go. Entries with an empty user are
    // kept, since those run as the system.
    std::erase_if(m_processes, [&](const SimProcess& p) { return p.session == session && !p.user.empty(); });
  }
  s->user = known->name;
  s->state = plat::WTSActive;
  StartLocked(session, kShell, known->name);
  return true;
}

bool Sessions::LogOff(std::uint32_t session) {
  std::lock_guard lock(m_mutex);
  SimSession* s = FindSessionLocked(session);
  if (!s || s->user.empty()) return false;
  std::erase_if(m_processes, [&](const SimProcess& p) { return p.session == session && !p.user.empty(); });
  // The console session outlives its user and waits for the next logon, while any other session
  // disappears with the logoff. After the erase, s no longer points at anything.
  if (session == m_console) {
    s->user.clear();
    s->state = plat::WTSConnected;
  } else {
    m_sessions.erase(session);
  }
  return true;
}

bool Sessions::AttachConsole(std::uint32_t session) {
  std::lock_guard lock(m_mutex);
  SimSession* s = FindSessionLocked(session);
  if (!s) return false;
  if (m_console != session) {
    // The previous console session loses its station name but keeps its user and processes, so it
    // can be attached again later.
    if (SimSession* old = FindSessionLocked(m_console)) {
      old->winStation.clear();
      old->state = plat::WTSDisconnected;
    }
  }
  m_console = session;
  s->winStation = "Console";
  // The state follows from the user: a disconnected session with someone logged on becomes active,
  // an empty one merely connected.
  s->state = s->user.empty() ? plat::WTSConnected : plat::WTSActive;
  return true;
}

void Sessions::DetachConsole() {
  std::lock_guard lock(m_mutex);
  if (SimSession* old = FindSessionLocked(m_console)) {
    old->winStation.clear();
    old->state = plat::WTSDisconnected;
  }
  m_console = kNoConsole;
}

std::uint32_t Sessions::ConsoleSessionId() const {
  std::lock_guard lock(m_mutex);
  return m_console;
}

std::string Sessions::ConsoleUser() const {
  std::lock_guard lock(m_mutex);
  auto it = m_sessions.find(m_console);
  // Empty both when no session is at the console and when nobody is logged on there.
  return it == m_sessions.end() ? "" : it->second.user;
}

bool Sessions::SetSessionState(std::uint32_t session, plat::WTS_CONNECTSTATE_CLASS state) {
  std::lock_guard lock(m_mutex);
  SimSession* s = FindSessionLocked(session);
  if (!s) return false;
  s->state = state;
  return true;
}

std::optional<SimSession> Sessions::Session(std::uint32_t id) const {
  std::lock_guard lock(m_mutex);
  auto it = m_sessions.find(id);
  if (it == m_sessions.end()) return std::nullopt;
  return it->second;
}

std::vector<SimSession> Sessions::SessionList() const {
  std::lock_guard lock(m_mutex);
  std::vector<SimSession> out;
  for (const auto& [id, s] : m_sessions) out.push_back(s);
  return out;
}

// ---- processes --------------------------------------------------------------------------

std::uint32_t Sessions::AddProcess(std::uint32_t session, const std::string& image, const std::string& user) {
  std::lock_guard lock(m_mutex);
  return StartLocked(session, image, user);
}

// Takes the process off the list only. Its m_running entry stays, so handles from Launch do not
// become ended through this call; EndProcess does that.
bool Sessions::RemoveProcess(std::uint32_t pid) {
  std::lock_guard lock(m_mutex);
  return std::erase_if(m_processes, [&](const SimProcess& p) { return p.pid == pid; }) > 0;
}

std::vector<SimProcess> Sessions::Processes() const {
  std::lock_guard lock(m_mutex);
  return m_processes;
}

void Sessions::SetProgram(const std::string& image, ProgramBehaviour behaviour) {
  std::lock_guard lock(m_mutex);
  // The key goes through RegUpper here and in Launch, and the two must stay alike for the lookup
  // to match. Launch copies the behaviour, so a change affects only later launches.
  m_programs[RegUpper(image)] = std::move(behaviour);
}

std::vector<ProcessLaunch> Sessions::Launches() const {
  std::lock_guard lock(m_mutex);
  return m_launches.Snapshot();
}

// Records the launch under the lock, then creates the handles and decides how the process ends. An
// image without a registered behaviour has no runsForMs and runs until EndProcess is called for
// it.
void Sessions::Launch(ProcessLaunch launch, void** processHandle, void** threadHandle, std::uint32_t* threadId,
                      std::uint32_t* pid) {
  ProgramBehaviour behaviour;
  std::uint64_t generation = 0;
  auto process = std::make_shared<StartedProcess>();
  auto thread = std::make_shared<StartedProcess>();
  thread->thread = true;
  {
    std::lock_guard lock(m_mutex);
    launch.pid = StartLocked(launch.session, launch.image, launch.user);
    *pid = launch.pid;
    *threadId = m_nextPid;
    m_nextPid += kIdStep;
    m_launches.push_back(launch);
    auto it = m_programs.find(RegUpper(launch.image));
    if (it != m_programs.end()) behaviour = it->second;
    process->pid = thread->pid = launch.pid;
    m_running[launch.pid] = Running{process, thread};
    generation = m_generation;
  }
  char flags[16];
  std::snprintf(flags, sizeof flags, "0x%08x", launch.creationFlags);
  W().Note("process", "start " + launch.image + " pid " + std::to_string(launch.pid) + " as " +
                          (launch.user.empty() ? std::string("SYSTEM") : launch.user) + " in session " +
                          std::to_string(launch.session) + ": application " + Quoted(launch.application) +
                          " command line " + Quoted(launch.commandLine) + " inherit handles " +
                          (launch.inheritHandles ? "1" : "0") + " flags " + flags);
  *processHandle = W().NewHandle(process);
  *threadHandle = W().NewHandle(thread);
  if (!behaviour.runsForMs) return;  // runs for good
  // With nothing to run and no time to pass, the process has already ended when Launch returns. A
  // zero duration with an effect still goes through the scheduler, so the effect does not run
  // inside the caller's launch.
  if (*behaviour.runsForMs == 0 && !behaviour.effect) {
    EndProcess(launch.pid, behaviour.exitCode);
    return;
  }
  // Launches share the one worker named "process", so effects run one after another in order of
  // their due time, and an effect that blocks holds up the later ones.
  W().Schedule(
      *behaviour.runsForMs,
      [this, behaviour, launch, generation] {
        {
          std::lock_guard lock(m_mutex);
          // The lock is let go before the effect runs, which leaves the effect free to call back
          // into this class.
          if (generation != m_generation) return;  // a process of a world since reset
        }
        if (behaviour.effect) behaviour.effect(launch);
        EndProcess(launch.pid, behaviour.exitCode);
      },
      "process");
}

void Sessions::EndProcess(std::uint32_t pid, std::uint32_t exitCode) {
  Running running;
  std::string image;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_running.find(pid);
    // Removing the entry under the lock makes the end happen once: a second call for the same pid
    // finds nothing and leaves the first exit code alone.
    if (it == m_running.end()) return;
    running = it->second;
    m_running.erase(it);
    for (const auto& p : m_processes) {
      if (p.pid == pid) image = p.image;
    }
    std::erase_if(m_processes, [&](const SimProcess& p) { return p.pid == pid; });
  }
  // m_running does not keep the objects alive. If nothing else holds one any more, lock() gives
  // null and the loop below skips it.
  auto process = running.process.lock();
  auto thread = running.thread.lock();
  W().ChangeObjects([&] {
    for (auto& object : {process, thread}) {
      if (!object) continue;
      object->ended = true;
      object->exitCode = exitCode;
    }
  });
  W().Note("process", "exit " + image + " pid " + std::to_string(pid) + " code " + std::to_string(exitCode));
}

// ---- the operating system -----------------------------------------------------------------

void Sessions::SetOsVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t platformId,
                            const std::string& servicePack) {
  std::lock_guard lock(m_mutex);
  m_version = OsVersion{major, minor, build, platformId, servicePack};
}

OsVersion Sessions::Version() const {
  std::lock_guard lock(m_mutex);
  return m_version;
}

void Sessions::SetSystemDirectory(const std::string& directory) {
  std::lock_guard lock(m_mutex);
  m_systemDirectory = directory;
}

std::string Sessions::SystemDirectory() const {
  std::lock_guard lock(m_mutex);
  return m_systemDirectory;
}

// ---- impersonation ----------------------------------------------------------------------

bool Sessions::Impersonate(std::uint32_t tid, const std::string& user) {
  std::lock_guard lock(m_mutex);
  const SimUser* u = FindUserLocked(user);
  if (!u) return false;
  // Takes the registered spelling of the name, not the caller's. The session stays 0 if the user
  // is logged on nowhere; otherwise the first match is used.
  Impersonation identity{u->name, u->sid, 0};
  for (const auto& [id, s] : m_sessions) {
    if (RegNamesEqual(s.user, u->name)) {
      identity.session = id;
      break;
    }
  }
  m_impersonation[tid] = identity;
  return true;
}

void Sessions::SetImpersonation(std::uint32_t tid, const Impersonation& identity) {
  std::lock_guard lock(m_mutex);
  m_impersonation[tid] = identity;
}

void Sessions::Revert(std::uint32_t tid) {
  std::lock_guard lock(m_mutex);
  m_impersonation.erase(tid);
}

std::optional<Impersonation> Sessions::ImpersonationOf(std::uint32_t tid) const {
  std::lock_guard lock(m_mutex);
  auto it = m_impersonation.find(tid);
  if (it == m_impersonation.end()) return std::nullopt;
  return it->second;
}

// Empty means that the thread impersonates nobody.
std::string Sessions::ImpersonatedUser(std::uint32_t tid) const {
  auto identity = ImpersonationOf(tid);
  return identity ? identity->user : "";
}

std::string Sessions::ImpersonatedSid(std::uint32_t tid) const {
  auto identity = ImpersonationOf(tid);
  return identity ? identity->sid : "";
}

// Asking for the thread id may enrol the caller as a driver and wait for its turn, so this must
// not be called with m_mutex held.
std::string Sessions::CurrentUser() const { return ImpersonatedUser(W().CurrentThreadId()); }

// ---- WTS memory -------------------------------------------------------------------------

void* Sessions::AllocateWts(std::size_t bytes) {
  // A request for zero bytes still gets a block of its own, because calloc of size zero may return
  // null, which would look like a failure. The memory is zeroed.
  void* block = std::calloc(1, bytes ? bytes : 1);
  if (!block) return nullptr;
  std::lock_guard lock(m_mutex);
  m_wtsBlocks.insert(block);
  return block;
}

bool Sessions::FreeWts(void* memory) {
  {
    std::lock_guard lock(m_mutex);
    // Only addresses still on record are freed; null, a foreign pointer or a second free gives
    // false. The record goes before the memory does, since a freed address could at once be handed
    // out again by AllocateWts and its new record would then be the one erased.
    if (!m_wtsBlocks.erase(memory)) return false;
  }
  std::free(memory);
  return true;
}

std::size_t Sessions::OutstandingWts() const {
  std::lock_guard lock(m_mutex);
  return m_wtsBlocks.size();
}

}  // namespace sim

namespace sim {

void* Sessions::NewEnvironment(const std::string& user) {
  // A block in the form Windows gives (UTF-16, "NAME=value" strings, an empty one at the end).
  const std::string text = "USERNAME=" + user;
  // Two extra characters end the string and form the empty one after it. For "alice" the text has
  // 14 characters, so the block is 32 bytes: 28 of text and 4 of zeros.
  auto block = std::make_unique<char[]>((text.size() + 2) * 2);
  for (std::size_t i = 0; i < (text.size() + 2) * 2; ++i) block[i] = 0;
  // Each char fills the low byte of a UTF-16 unit and the high byte stays zero, which is a correct
  // encoding for ASCII names only.
  for (std::size_t i = 0; i < text.size(); ++i) block[i * 2] = text[i];
  void* address = block.get();
  std::lock_guard lock(m_mutex);
  // The map owns the block, and moving the unique_ptr does not change the address taken above.
  // ResetLocked leaves this map alone, so blocks remain valid across a reset.
  m_environments[address] = {std::move(block), user};
  return address;
}

std::optional<std::string> Sessions::EnvironmentUser(const void* block) const {
  std::lock_guard lock(m_mutex);
  // Matches only the start address that NewEnvironment returned, not a pointer into the block.
  auto it = m_environments.find(block);
  if (it == m_environments.end()) return std::nullopt;
  return it->second.second;
}

bool Sessions::FreeEnvironment(void* block) {
  std::lock_guard lock(m_mutex);
  // Erasing the entry also releases the memory; an unknown address changes nothing and gives
  // false.
  return m_environments.erase(block) != 0;
}

std::size_t Sessions::OutstandingEnvironments() const {
  std::lock_guard lock(m_mutex);
  return m_environments.size();
}

void Sessions::SetFirmwareTable(std::uint32_t provider, std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(m_mutex);
  m_firmware[provider] = std::move(bytes);
}

void Sessions::RemoveFirmwareTable(std::uint32_t provider) {
  std::lock_guard lock(m_mutex);
  m_firmware.erase(provider);
}

std::optional<std::vector<std::uint8_t>> Sessions::FirmwareTable(std::uint32_t provider) const {
  std::lock_guard lock(m_mutex);
  auto it = m_firmware.find(provider);
  // No table is distinct from an empty one: a provider set with no bytes returns an empty vector.
  if (it == m_firmware.end()) return std::nullopt;
  return it->second;
}

}  // namespace sim
