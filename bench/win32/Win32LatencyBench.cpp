// Latencies of Sv7ZOroS.dll on real threads (Win32, or Wine), each beside the machine's own
// wake-up floor for the same number of hops between threads:
//   link-up    the vendor's link-up callback to the end of the apply wait
//   ic         a network-found indication after resume to the profile's apply
//   stop       VE7Stop while an apply waits for its link
// The floor is a ring of auto-reset events: the measuring thread sets the first, each of the
// other threads waits for one and sets the next, the measuring thread wakes on the last. One
// floor sample and one path sample make a pair, taken back to back, so that the machine's
// drift during the run weighs on both alike; the table gives the medians and the per-pair
// ratio's median with its 10th and 90th percentile.
//   bench_win32_latency [pairs] [link-up|ic|stop ...]        (200 pairs, every path)
// The module runs with the suite's stand-ins beside it; the trace lines and calls that mark a
// path's ends are timed as the stand-ins see them, on the thread that makes them.
#include <windows.h>
#include <wtsapi32.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/Sv7ZOroS.h"
#include "sim/suite/common/SuiteHost.h"
#include "sim/suite/win32/JournalObserver.h"
#include "sim/suite/win32/SuiteWorldWin32.h"
#include "sim/world/Wireless.h"

namespace {

constexpr int kWarmUpPairs = 5;
constexpr DWORD kStepLimitMs = 10000;  // one step of a path, at most
constexpr std::int32_t kNetworkFound = 0x117, kResume = 0x452;
constexpr std::uint32_t kPowerEvent = 13, kSuspend = 4, kSessionChange = 14, kLogon = 5;
constexpr std::uint64_t kAnswerDelayMs = 2;
constexpr const char* kModeKey = "SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration";
constexpr const char* kDriverListKey = "SOFTWARE\\Varnel\\Wireless\\NetDetectDriverContent\\NDP0";

// Says what went wrong, with the end of the stand-ins' journal that shows why.
[[noreturn]] void Fail(const char* what) {
  sim::win32host::SetJournalObserver(nullptr);
  std::fprintf(stderr, "bench_win32_latency: %s; the stand-ins' journal ends:\n", what);
  const std::vector<sim::win32host::JournalLine> journal = sim::win32host::Journal();
  for (std::size_t i = journal.size() > 30 ? journal.size() - 30 : 0; i < journal.size(); ++i) {
    std::fprintf(stderr, "  %6llu %5u %s %s\n", static_cast<unsigned long long>(journal[i].ms), journal[i].tid,
                 journal[i].kind.c_str(), journal[i].text.c_str());
  }
  std::fflush(stderr);
  std::exit(1);
}

// VE7Stop calls that had to end the main thread by force (it returned 0 after its 5000 ms):
// such a thread may have held a lock that the next start, or the unload, waits for, so a
// path stops there and the process ends without unloading anything.
int g_forcedStops = 0;
std::string g_forcedWhere;

std::string LastTraceLine();

bool StoppedInTime(std::int32_t stopped, const std::string& where) {
  if (stopped == 1) return true;
  if (g_forcedStops++ == 0) g_forcedWhere = where + " (the last trace line before it: \"" + LastTraceLine() + "\")";
  return false;
}

double NowUs() {
  static const double perUs = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1e6;
  }();
  LARGE_INTEGER c;
  ::QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / perUs;
}

bool EndsWith(const std::string& text, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// ---- the floor: a ring of hops between OS threads ------------------------------------------

class CHopRing {
 public:
  explicit CHopRing(int hops) : m_events(static_cast<std::size_t>(hops)) {
    for (HANDLE& e : m_events) {
      e = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
      if (e == nullptr) Fail("CreateEventA failed");
    }
    for (int i = 1; i < hops; ++i) {
      m_relays.push_back(new Relay{this, i});
      HANDLE thread = ::CreateThread(nullptr, 0, &CHopRing::RelayProc, m_relays.back(), 0, nullptr);
      if (thread == nullptr) Fail("CreateThread failed");
      m_threads.push_back(thread);
    }
  }
  ~CHopRing() {
    m_quit = true;
    ::SetEvent(m_events.front());
    ::WaitForSingleObject(m_events.back(), kStepLimitMs);
    ::WaitForMultipleObjects(static_cast<DWORD>(m_threads.size()), m_threads.data(), TRUE, kStepLimitMs);
    for (HANDLE h : m_threads) ::CloseHandle(h);
    for (HANDLE h : m_events) ::CloseHandle(h);
    for (Relay* r : m_relays) delete r;
  }
  CHopRing(const CHopRing&) = delete;
  CHopRing& operator=(const CHopRing&) = delete;

  // One trip round the ring, in microseconds.
  double Once() {
    const double start = NowUs();
    ::SetEvent(m_events.front());
    if (::WaitForSingleObject(m_events.back(), kStepLimitMs) != WAIT_OBJECT_0) Fail("a floor hop did not arrive");
    return NowUs() - start;
  }

 private:
  struct Relay {
    CHopRing* ring;
    int index;  // waits for event index - 1, sets event index
  };
  static DWORD WINAPI RelayProc(void* context) {
    const Relay& r = *static_cast<Relay*>(context);
    std::vector<HANDLE>& events = r.ring->m_events;
    for (;;) {
      if (::WaitForSingleObject(events[static_cast<std::size_t>(r.index - 1)], INFINITE) != WAIT_OBJECT_0) return 1;
      ::SetEvent(events[static_cast<std::size_t>(r.index)]);
      if (r.ring->m_quit.load()) return 0;
    }
  }

  std::vector<HANDLE> m_events;
  std::vector<Relay*> m_relays;
  std::vector<HANDLE> m_threads;
  std::atomic<bool> m_quit{false};
};

// A thread start alone, as the immediate connection starts its worker: CreateThread, the
// priority raised, up to the new thread's first line, in microseconds.
struct ThreadStart {
  HANDLE arrived = nullptr;
  double at = 0;
};

DWORD WINAPI FirstLine(void* context) {
  auto* s = static_cast<ThreadStart*>(context);
  s->at = NowUs();
  ::SetEvent(s->arrived);
  return 0;
}

double ThreadStartOnce() {
  ThreadStart s;
  s.arrived = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (s.arrived == nullptr) Fail("CreateEventA failed");
  const double start = NowUs();
  HANDLE thread = ::CreateThread(nullptr, 0, &FirstLine, &s, 0, nullptr);
  if (thread == nullptr) Fail("CreateThread failed");
  ::SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
  if (::WaitForSingleObject(s.arrived, kStepLimitMs) != WAIT_OBJECT_0) Fail("a started thread did not run");
  ::WaitForSingleObject(thread, kStepLimitMs);
  ::CloseHandle(thread);
  ::CloseHandle(s.arrived);
  return s.at - start;
}

// ---- what the stand-ins see ----------------------------------------------------------------

// What the driver waits for next; the observer signals it once it happened.
enum class Step { None, PassEnded, Resumed, IndicationHandled, ApplyMade };

// The marks of the path being measured, written by the observer on the module's threads.
struct Marks {
  std::atomic<double> start{0}, end{0};
  std::atomic<bool> dequeued{false}, handled{false};  // the main thread took the indication, and ended it
  std::atomic<Step> awaited{Step::None};
  HANDLE stepDone = nullptr;  // auto-reset: the awaited step has happened
};
Marks g_marks;

bool HasArg(const sim::suitehost::CallRecord& call, const char* name, const char* value) {
  for (const auto& [n, v] : call.args) {
    if (n == name && v == value) return true;
  }
  return false;
}

// The last trace line any thread wrote, for the report of a stop that did not end in time.
struct LastLine {
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  char text[200] = {};
};
LastLine g_lastLine;

void KeepLastLine(const std::string& text) {
  while (g_lastLine.busy.test_and_set(std::memory_order_acquire)) {
  }
  const std::size_t n = std::min(text.size(), sizeof g_lastLine.text - 1);
  std::memcpy(g_lastLine.text, text.data(), n);
  g_lastLine.text[n] = '\0';
  g_lastLine.busy.clear(std::memory_order_release);
}

std::string LastTraceLine() {
  while (g_lastLine.busy.test_and_set(std::memory_order_acquire)) {
  }
  std::string text = g_lastLine.text;
  g_lastLine.busy.clear(std::memory_order_release);
  return text;
}

void Happened(Step step) {
  Step expected = step;
  if (g_marks.awaited.compare_exchange_strong(expected, Step::None)) ::SetEvent(g_marks.stepDone);
}

void Observe(const sim::win32host::JournalLine& line, const sim::suitehost::CallRecord* call) {
  const double now = NowUs();
  const std::string& t = line.text;
  if (call != nullptr) {
    if (call->function == "WifiCmdApplyProfileIC") {
      g_marks.end = now;  // on the immediate connection's worker
      if (g_marks.handled.load()) Happened(Step::IndicationHandled);
    } else if (call->function == "WifiNotifyAutoApply" && HasArg(*call, "code", "1031")) {
      Happened(Step::PassEnded);
    }
    return;
  }
  if (line.kind != "trace") return;
  KeepLastLine(t);
  if (EndsWith(t, "DORVEXEventCallback - Evt ID: 0x100") || EndsWith(t, "DORVEXEventCallback - Evt ID: 0x117")) {
    g_marks.start = now;  // on the vendor's callback thread
  } else if (EndsWith(t, "AutoApply -- Profile Home - Rcvd LINK_UP.")) {
    g_marks.end = now;  // on the auto-apply worker
  } else if (EndsWith(t, "IC: BIND/VARNEL_WIFI_RESUME_EVENT - processed")) {
    Happened(Step::Resumed);
  } else if (t.find("ICP: m_dwDequeueTimestamp:") != std::string::npos) {
    g_marks.dequeued = true;  // the main thread's handling of the indication begins
  } else if (EndsWith(t, "<<-- CServiceModule::HandleEvent()") && g_marks.dequeued.load()) {
    // The worker's apply may come before or after the main thread ends the event.
    g_marks.handled = true;
    if (g_marks.end.load() != 0) Happened(Step::IndicationHandled);
  } else if (EndsWith(t, "WiFiCmdApplyProfile succeeded")) {
    Happened(Step::ApplyMade);
  }
}

// Before the action that leads to step: the marks start afresh.
void Await(Step step) {
  g_marks.start = 0;
  g_marks.end = 0;
  g_marks.dequeued = false;
  g_marks.handled = false;
  ::ResetEvent(g_marks.stepDone);
  g_marks.awaited = step;
}

void WaitForStep(const char* what) {
  if (::WaitForSingleObject(g_marks.stepDone, kStepLimitMs) != WAIT_OBJECT_0) Fail(what);
}

// ---- the console session that Wine does not report -----------------------------------------

// Wine's WTSEnumerateSessionsA reports no session, and an automatic-connection pass does
// nothing without an active one. The module's imports of it (and of its WTSFreeMemory) are
// pointed here: one active console session, in a block of this process's heap; every other
// block goes to the system's WTSFreeMemory.
using EnumerateSessionsFn = BOOL(WINAPI*)(HANDLE, DWORD, DWORD, PWTS_SESSION_INFOA*, DWORD*);
using FreeMemoryFn = void(WINAPI*)(PVOID);
std::atomic<FreeMemoryFn> g_systemFreeMemory{nullptr};
constexpr char kStationName[] = "Console";

struct SessionBlock {
  WTS_SESSION_INFOA info;
  char name[sizeof kStationName];
};

BOOL WINAPI ConsoleSessionOnly(HANDLE, DWORD, DWORD version, PWTS_SESSION_INFOA* sessions, DWORD* count) {
  if (version != 1 || sessions == nullptr || count == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* block = static_cast<SessionBlock*>(::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(SessionBlock)));
  if (block == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::memcpy(block->name, kStationName, sizeof kStationName);
  block->info.SessionId = ::WTSGetActiveConsoleSessionId();
  block->info.pWinStationName = block->name;
  block->info.State = WTSActive;
  *sessions = &block->info;
  *count = 1;
  return TRUE;
}

void WINAPI FreeSessionMemory(PVOID memory) {
  if (memory == nullptr) return;
  const auto* block = static_cast<const SessionBlock*>(memory);
  if (block->info.pWinStationName == block->name) {
    ::HeapFree(::GetProcessHeap(), 0, memory);
  } else if (FreeMemoryFn system = g_systemFreeMemory.load(); system != nullptr) {
    system(memory);
  }
}

// Points the module's import of library!function at replacement; the previous target, or null
// when the module does not import it.
void* PatchImport(HMODULE module, const char* library, const char* function, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
    if (::lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), library) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + (d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      if (!::VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &protection)) return nullptr;
      auto* previous = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      ::VirtualProtect(&slots->u1.Function, sizeof(void*), protection, &protection);
      return previous;
    }
  }
  return nullptr;
}

void GiveTheConsoleSession(HMODULE module) {
  void* free = PatchImport(module, "WTSAPI32.dll", "WTSFreeMemory", reinterpret_cast<void*>(&FreeSessionMemory));
  if (free == nullptr) Fail("the module does not import WTSFreeMemory");
  g_systemFreeMemory = reinterpret_cast<FreeMemoryFn>(free);
  if (PatchImport(module, "WTSAPI32.dll", "WTSEnumerateSessionsA", reinterpret_cast<void*>(&ConsoleSessionOnly)) ==
      nullptr) {
    Fail("the module does not import WTSEnumerateSessionsA");
  }
}

// ---- the module and its world --------------------------------------------------------------

// The machine's operating mode value, put back as it was when the run ends.
class CSolvane7Mode {
 public:
  CSolvane7Mode() {
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kModeKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &m_key,
                          nullptr) != ERROR_SUCCESS) {
      Fail("cannot open the operating mode's key");
    }
    DWORD size = sizeof m_old;
    DWORD type = 0;
    m_had = ::RegQueryValueExA(m_key, "FeatureSet1", nullptr, &type, reinterpret_cast<BYTE*>(&m_old), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD;
    const DWORD mode = 0x02000000;
    if (::RegSetValueExA(m_key, "FeatureSet1", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof mode) !=
        ERROR_SUCCESS) {
      Fail("cannot set the operating mode");
    }
  }
  ~CSolvane7Mode() {
    if (m_had) {
      ::RegSetValueExA(m_key, "FeatureSet1", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_old), sizeof m_old);
    } else {
      ::RegDeleteValueA(m_key, "FeatureSet1");
    }
    ::RegCloseKey(m_key);
  }
  CSolvane7Mode(const CSolvane7Mode&) = delete;
  CSolvane7Mode& operator=(const CSolvane7Mode&) = delete;

 private:
  HKEY m_key = nullptr;
  bool m_had = false;
  DWORD m_old = 0;
};

class CModule {
 public:
  CModule() : m_library(::LoadLibraryA("Sv7ZOroS.dll")) {
    if (m_library == nullptr) Fail("cannot load Sv7ZOroS.dll");
    GiveTheConsoleSession(m_library);
    run = Get<PFN_VE7Run>("VE7Run");
    stop = Get<PFN_VE7Stop>("VE7Stop");
    setTimer = Get<PFN_VE7SetAutoApplyTimer>("VE7SetAutoApplyTimer");
    control = Get<PFN_VE7SCMHandler>("VE7SCMHandler");
  }
  ~CModule() {
    if (g_forcedStops == 0) ::FreeLibrary(m_library);
  }
  CModule(const CModule&) = delete;
  CModule& operator=(const CModule&) = delete;

  PFN_VE7Run run = nullptr;
  PFN_VE7Stop stop = nullptr;
  PFN_VE7SetAutoApplyTimer setTimer = nullptr;
  PFN_VE7SCMHandler control = nullptr;

 private:
  template <typename Fn>
  Fn Get(const char* name) {
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(m_library, name)));
    if (fn == nullptr) Fail(name);
    return fn;
  }
  HMODULE m_library;
};

// Home in the suite database and its network in range; the vendor service answers an apply
// as told. The automatic connection matches Home as an open network; the adapter's list
// holds it as a WPA2 one.
sim::WifiProfile SeedHomeWorld(sim::ApplyOutcome outcome, bool wpa2 = false) {
  sim::Wireless& model = sim::suitehost::Model();
  model.Reset();
  sim::win32host::ResetLogs();
  sim::WifiProfile home;
  home.name = "Home";
  home.ssid = "HomeNet";
  if (wpa2) {
    home.authentication = 6;
    home.encryption = 7;
  }
  model.PutProfile(sim::ProfileStoreId::Suite, home);
  sim::WifiNetwork net;
  net.ssid = "HomeNet";
  net.bssid = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0x01};
  model.AddNetwork(net);
  sim::ApplyBehaviour answer;
  answer.outcome = outcome;
  answer.delayMs = kAnswerDelayMs;
  model.SetDefaultApplyBehaviour(answer);
  return home;
}

// ---- the paths -----------------------------------------------------------------------------

struct Pair {
  double floor = 0, path = 0;
  double threadStart = 0;  // the immediate connection's path: a thread start alone, beside it
};

// One automatic-connection pass, started now: it applies Home, the vendor answers with link
// up, the wait ends.
std::vector<Pair> LinkUpPath(int pairs) {
  SeedHomeWorld(sim::ApplyOutcome::LinkUp);
  // Every pass applies again, even over the link the previous pass brought up.
  sim::suitehost::Model().UpdateAdapter(1, [](sim::WifiAdapter& a) { a.connectedAssociationStatus = 2; });
  CModule module;
  if (module.run() != 1) Fail("VE7Run failed");
  CHopRing ring(2);
  std::vector<Pair> samples;
  for (int i = 0; i < pairs + kWarmUpPairs; ++i) {
    Pair p;
    p.floor = ring.Once();
    Await(Step::PassEnded);
    module.setTimer(0, 0);
    WaitForStep("link-up: a pass did not end");
    if (g_marks.start.load() == 0 || g_marks.end.load() == 0) Fail("link-up: a pass ended without its link-up");
    p.path = g_marks.end.load() - g_marks.start.load();
    if (i >= kWarmUpPairs) samples.push_back(p);
  }
  StoppedInTime(module.stop(), "after the link-up path");
  return samples;
}

// Home as the user's connection history holds it, for the log-on to read: Wine's WLAN
// service has no interface, so no connection is ever captured into it there. Removed again
// when the history was not there before.
class CHomeInHistory {
 public:
  CHomeInHistory() {
    HKEY existing = nullptr;
    m_had = ::RegOpenKeyExA(HKEY_CURRENT_USER, kHistoryKey, 0, KEY_READ, &existing) == ERROR_SUCCESS;
    if (m_had) ::RegCloseKey(existing);
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(kHistoryKey) + "\\NDP0").c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      Fail("ic: cannot write the connection history");
    }
    auto dword = [key](const char* name, DWORD value) {
      return ::RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
             ERROR_SUCCESS;
    };
    const char ssid[] = "HomeNet";
    const bool written =
        dword("authAlgorithm", 7) && dword("cipherAlgorithm", 4) &&  // WPA2-PSK, CCMP
        dword("dwHighDateTime", 0x01D00000) && dword("dwLowDateTime", 0) && dword("uSSIDLength", sizeof ssid - 1) &&
        ::RegSetValueExA(key, "ucSSID", 0, REG_BINARY, reinterpret_cast<const BYTE*>(ssid), sizeof ssid - 1) ==
            ERROR_SUCCESS &&
        dword("dwBandType", 0) &&
        ::RegSetValueExA(key, "channelHints", 0, REG_BINARY, reinterpret_cast<const BYTE*>(ssid), 0) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    if (!written) Fail("ic: cannot write the connection history");
  }
  ~CHomeInHistory() {
    if (!m_had) ::RegDeleteTreeA(HKEY_CURRENT_USER, kHistoryKey);
  }
  CHomeInHistory(const CHomeInHistory&) = delete;
  CHomeInHistory& operator=(const CHomeInHistory&) = delete;

 private:
  static constexpr const char* kHistoryKey = "SOFTWARE\\Varnel\\Wireless\\ConnectionHistory";
  bool m_had = false;
};

// The indication the adapter gives for Home, as the list the module programmed holds it.
std::vector<std::uint8_t> IndicationFor(const sim::WifiProfile& home) {
  DWORD auth = 0, cipher = 0, size = sizeof(DWORD);
  if (::RegGetValueA(HKEY_LOCAL_MACHINE, kDriverListKey, "authAlgorithm", RRF_RT_REG_DWORD, nullptr, &auth, &size) !=
      ERROR_SUCCESS) {
    Fail("ic: Home is not in the adapter's list");
  }
  size = sizeof(DWORD);
  if (::RegGetValueA(HKEY_LOCAL_MACHINE, kDriverListKey, "cipherAlgorithm", RRF_RT_REG_DWORD, nullptr, &cipher,
                     &size) != ERROR_SUCCESS) {
    Fail("ic: Home is not in the adapter's list");
  }
  std::vector<std::uint8_t> indication(48, 0);
  const auto length = static_cast<std::uint32_t>(home.ssid.size());
  std::memcpy(indication.data(), &length, 4);
  std::memcpy(indication.data() + 4, home.ssid.data(), home.ssid.size());
  std::memcpy(indication.data() + 36, &cipher, 4);
  std::memcpy(indication.data() + 40, &auth, 4);
  return indication;
}

// A whole cycle each time: suspend, the vendor's resume event, then the indication, which
// the immediate connection's worker turns into WifiCmdApplyProfileIC.
std::vector<Pair> ICPath(int pairs) {
  const sim::WifiProfile home = SeedHomeWorld(sim::ApplyOutcome::Nothing, true);
  sim::Wireless& model = sim::suitehost::Model();
  if (!model.SetConnected(1, home.Record())) Fail("ic: no adapter to connect");
  const CHomeInHistory history;
  CModule module;
  if (module.run() != 1) Fail("VE7Run failed");
  // The log-on puts Home into the adapter's list.
  module.control(kSessionChange, kLogon);
  const std::vector<std::uint8_t> indication = IndicationFor(home);
  CHopRing ring(2);
  std::vector<Pair> samples;
  for (int i = 0; i < pairs + kWarmUpPairs; ++i) {
    module.control(kPowerEvent, kSuspend);
    Await(Step::Resumed);
    model.RaiseEvent(kResume);
    WaitForStep("ic: the resume was not handled");
    Pair p;
    p.floor = ring.Once();
    p.threadStart = ThreadStartOnce();
    Await(Step::IndicationHandled);
    model.RaiseEvent(kNetworkFound, indication);
    WaitForStep("ic: the indication was not handled");
    if (g_marks.start.load() == 0 || g_marks.end.load() == 0) Fail("ic: the indication did not reach the apply");
    p.path = g_marks.end.load() - g_marks.start.load();
    if (i >= kWarmUpPairs) samples.push_back(p);
  }
  StoppedInTime(module.stop(), "after the immediate connection's path");
  return samples;
}

// Started, with a pass of its own whose apply is never answered, and stopped while it waits.
std::vector<Pair> StopPath(int pairs) {
  SeedHomeWorld(sim::ApplyOutcome::Nothing);
  CModule module;
  CHopRing ring(5);
  std::vector<Pair> samples;
  for (int i = 0; i < pairs + kWarmUpPairs; ++i) {
    Await(Step::ApplyMade);
    if (module.run() != 1) Fail("stop: VE7Run failed");
    module.setTimer(0, 0);
    WaitForStep("stop: no apply was made");
    // The worker goes from its apply call into the wait.
    ::Sleep(20);
    Pair p;
    p.floor = ring.Once();
    const double start = NowUs();
    const std::int32_t stopped = module.stop();
    p.path = NowUs() - start;
    if (!StoppedInTime(stopped, "in the stop path's stop " + std::to_string(i + 1))) break;
    if (i >= kWarmUpPairs) samples.push_back(p);
  }
  return samples;
}

// ---- the table -----------------------------------------------------------------------------

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const auto low = static_cast<std::size_t>(at);
  const std::size_t high = std::min(low + 1, v.size() - 1);
  return v[low] + (v[high] - v[low]) * (at - static_cast<double>(low));
}

void PrintRow(const char* name, int hops, const std::vector<Pair>& samples) {
  std::vector<double> floor, path, ratio;
  for (const Pair& p : samples) {
    floor.push_back(p.floor);
    path.push_back(p.path);
    ratio.push_back(p.floor > 0 ? p.path / p.floor : 0);
  }
  std::printf("  %-44s %4d %12.1f %12.1f %8.2f %7.2f-%-7.2f\n", name, hops, Quantile(floor, 0.5), Quantile(path, 0.5),
              Quantile(ratio, 0.5), Quantile(ratio, 0.1), Quantile(ratio, 0.9));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 200;
  std::vector<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
      pairs = std::max(1, std::atoi(arg.c_str()));
    } else if (arg == "link-up" || arg == "ic" || arg == "stop") {
      wanted.push_back(arg);
    } else {
      std::fprintf(stderr, "usage: bench_win32_latency [pairs] [link-up|ic|stop ...]\n");
      return 2;
    }
  }
  if (wanted.empty()) wanted = {"link-up", "ic", "stop"};
  auto want = [&](const char* name) { return std::find(wanted.begin(), wanted.end(), name) != wanted.end(); };

  g_marks.stepDone = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (g_marks.stepDone == nullptr) Fail("CreateEventA failed");
  const CSolvane7Mode mode;
  sim::win32host::SetJournalObserver(&Observe);

  // The table comes after every run: the module's own service log shares standard output.
  std::vector<Pair> linkUp, ic, stop;
  if (want("link-up") && g_forcedStops == 0) linkUp = LinkUpPath(pairs);
  if (want("ic") && g_forcedStops == 0) ic = ICPath(pairs);
  if (want("stop") && g_forcedStops == 0) stop = StopPath(pairs);

  std::printf("Sv7ZOroS.dll on real threads, %d pairs per path after %d warm-up pairs (floor, path, floor, path...)\n",
              pairs, kWarmUpPairs);
  std::printf("  %-44s %4s %12s %12s %8s %15s\n", "path", "hops", "floor us", "path us", "ratio", "ratio p10-p90");
  if (want("link-up")) PrintRow("link-up callback to end of the apply wait", 2, linkUp);
  if (want("ic")) {
    PrintRow("network found after resume to the apply", 2, ic);
    // One of its two hops is a thread start: beside a floor of one event hop and one start.
    std::vector<Pair> sameKind;
    for (const Pair& p : ic) sameKind.push_back({p.floor / 2 + p.threadStart, p.path, 0});
    PrintRow("  the same beside 1 event hop + 1 thread start", 2, sameKind);
  }
  if (want("stop")) {
    PrintRow("VE7Stop during an apply wait", 5, stop);
  }
  if (g_forcedStops > 0) {
    std::printf("  VE7Stop ended the main thread by force (returned 0 after 5000 ms) %s; measured up to there\n",
                g_forcedWhere.c_str());
  }
  std::printf("  (medians; floor: the same number of SetEvent/WaitForSingleObject hops round a ring of threads)\n");

  std::fflush(stdout);
  sim::win32host::SetJournalObserver(nullptr);
  // Neither the unload nor the process's own end may wait for a lock that thread took along.
  if (g_forcedStops > 0) ::TerminateProcess(::GetCurrentProcess(), 0);
  ::CloseHandle(g_marks.stepDone);
  return 0;
}
