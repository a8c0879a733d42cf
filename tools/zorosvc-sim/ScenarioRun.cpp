#include "ScenarioRun.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "HtmlReport.h"
#include "ModuleHost.h"
#include "TimelineFormat.h"
#include "TraceEventOutput.h"
#include "WorldBuilder.h"
#include "platform/Kernel.h"
#include "platform/NativeWlan.h"
#include "sim/world/NativeWlanService.h"
#include "sim/world/RegFile.h"
#include "sim/world/Registry.h"
#include "sim/world/Sessions.h"
#include "sim/world/Wireless.h"
#include "sim/world/World.h"

namespace zsim {

namespace {

// Threads of the host and of the world that the timeline's actions run on.
constexpr const char* kHostCallThread = "host-call";  // the host's export calls
constexpr const char* kControlThread = "scm";         // the service-control dispatcher
constexpr const char* kWorldThread = "world";         // changes of the world itself
constexpr const char* kSuiteThread = "suite";         // another process of the suite
constexpr const char* kRepeatThread = "timeline";     // schedules the next repeat of an entry

// The notification as the native service hands it out: ACM and MSM codes with the standard
// record naming the profile, the 802.1X result update with its status (no data without one);
// the entry may cut the data short, give it no bytes, or none at all.
sim::NativeNotification NativeRecord(const NativeNotificationAction& n) {
  sim::NativeNotification out;
  out.source = n.source;
  out.code = n.code;
  out.guid = sim::NativeWlanService::DefaultGuid();
  if (n.source == plat::WLAN_NOTIFICATION_SOURCE_ACM || n.source == plat::WLAN_NOTIFICATION_SOURCE_MSM) {
    out.data = sim::NativeWlanService::ConnectionRecord(n.source, n.profile);
  } else if (n.source == plat::WLAN_NOTIFICATION_SOURCE_ONEX && n.status) {
    out.data.resize(sizeof(std::uint32_t));
    std::memcpy(out.data.data(), &*n.status, sizeof(std::uint32_t));
  }
  if (n.noData) {
    out.data.clear();
  } else if (n.dataSize) {
    out.data.resize(*n.dataSize);
    out.emptyData = *n.dataSize == 0;
  }
  return out;
}

// Upper-case digits without padding: 1223 gives 0x4C7 and 0 gives 0x0. The longest result, 0x and
// eight digits, needs 11 bytes with its terminator.
std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// The module's standard output, while it runs: each line becomes a journal entry of the
// thread that wrote it, at the virtual time it was written, so that it stands in the
// timeline where it happened and expectations can check it.
class StdoutCapture {
 public:
  // Replaces the process-wide stdout with a stream whose writes land in Write, so printf calls in
  // the module need no change. The stream keeps a pointer to this object, which therefore must not
  // move or be copied while it is open.
  StdoutCapture() {
    cookie_io_functions_t io{};
    // The callback has to be a plain function, hence no captures; the object comes back through
    // the cookie. Reporting the full size tells stdio that nothing is left to write again.
    io.write = [](void* self, const char* data, std::size_t size) -> ssize_t {
      static_cast<StdoutCapture*>(self)->Write(data, size);
      return static_cast<ssize_t>(size);
    };
    m_file = fopencookie(this, "w", io);
    // Without a stream stdout stays as it was, and the null m_file makes the destructor do
    // nothing.
    if (m_file == nullptr) return;
    // Line buffering hands a line to Write as soon as its newline is printed, on the printing
    // thread and at that moment. Full buffering would delay lines and credit them to whichever
    // thread caused the flush.
    std::setvbuf(m_file, nullptr, _IOLBF, 4096);
    m_real = stdout;
    stdout = m_file;
  }
  ~StdoutCapture() {
    if (m_file == nullptr) return;
    // stdout is put back first so that nobody prints to a closed stream. fclose then flushes the
    // rest through Write, which takes m_mutex, so the lock may only be taken afterwards. Text that
    // never got its newline is noted last.
    stdout = m_real;
    std::fclose(m_file);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_line.empty()) sim::W().Note("stdout", m_line);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

 private:
  // Cuts the incoming bytes into lines and keeps an unfinished one in m_line for the next call:
  // "ab\ncd" followed by "ef\n" gives the entries "ab" and "cdef". An empty line becomes an empty
  // entry.
  void Write(const char* data, std::size_t size) {
    // Finished lines are gathered under the lock and noted after it is released, so that Write
    // does not enter the journal while holding m_mutex.
    std::vector<std::string> lines;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
          m_line += data[i];
          continue;
        }
        lines.push_back(std::move(m_line));
        // A moved-from string has no guaranteed content, so it is emptied before the next line is
        // collected.
        m_line.clear();
      }
    }
    for (const std::string& line : lines) sim::W().Note("stdout", line);
  }

  std::FILE* m_file = nullptr;
  std::FILE* m_real = nullptr;
  std::mutex m_mutex;
  std::string m_line;
};

// A change of the world itself, noted on the timeline as it happens.
template <typename Change>
void InWorld(Ms delay, const std::string& what, const Change& change, void (*apply)(const Change&)) {
  sim::W().Schedule(
      delay,
      [change, what, apply] {
        sim::W().Note("world", what);
        apply(change);
      },
      kWorldThread);
}

class RegistryAtEnd : public RegistryView {
 public:
  bool KeyExists(const std::string& key) const override { return sim::W().Reg().KeyExists(key); }
  std::optional<Data> Value(const std::string& key, const std::string& name) const override {
    auto v = sim::W().Reg().GetValue(key, name);
    if (!v) return std::nullopt;
    return Data{v->type, v->data};
  }
  std::vector<std::string> SubKeys(const std::string& key) const override { return sim::W().Reg().SubKeys(key); }
};

class StoresAtEnd : public StoreView {
 public:
  std::vector<Profile> Profiles(const std::string& store) const override {
    std::vector<Profile> out;
    sim::W().Wifi().WithStore(store == "suite" ? sim::ProfileStoreId::Suite : sim::ProfileStoreId::Native,
                              [&](const sim::WifiProfileStore& s) {
                                for (const auto* p : s.All())
                                  out.push_back(Profile{p->name, p->type, p->record, p->customUserData});
                              });
    return out;
  }
  std::vector<std::uint8_t> SuiteMarker() const override { return SuiteMarkerBytes(); }
};

// The expectations, checked as the run goes.
class ExpectationSink : public HappeningSink {
 public:
  explicit ExpectationSink(const std::vector<Expectation>& expectations) : m_checker(expectations) {}
  void Happened(const Happening& h) override { m_checker.See(h); }
  std::vector<Outcome> Finish(const RegistryView& registry, const StoreView* stores) const {
    return m_checker.Finish(registry, stores);
  }

 private:
  ExpectationChecker m_checker;
};

// --trace-out and --calls-out: one JSON line per happening, written as it happens.
class JsonLinesSink : public HappeningSink {
 public:
  // One instance serves one file: Traces takes traces and trace events from Happened, Calls takes
  // what arrives through SuiteCall. The other kind is dropped.
  enum class What { Traces, Calls };
  explicit JsonLinesSink(What what) : m_what(what) {}
  bool Open(const std::string& path) {
    m_out.open(path, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(m_out);
  }
  bool Close() {
    m_out.close();
    // An error from an earlier write stays set in the stream, and closing adds a failed final
    // flush, so this one test covers the whole file.
    return !m_out.fail();
  }
  void Happened(const Happening& h) override {
    if (m_what != What::Traces) return;
    if (h.kind == Happening::Kind::Trace) m_out << TraceJson(h) << '\n';
    if (h.kind == Happening::Kind::TraceEvent) m_out << TraceEventJson(h) << '\n';
  }
  void SuiteCall(const Happening& call) override {
    if (m_what == What::Calls) m_out << CallJson(call) << '\n';
  }

 private:
  What m_what;
  std::ofstream m_out;
};

// --report: the HTML picture, drawn as the run goes.
class ReportSink : public HappeningSink {
 public:
  explicit ReportSink(HtmlReport& report) : m_report(report) {}
  void Happened(const Happening& h) override {
    // A trace event comes as its call too; the picture draws it once, as the event.
    if (h.kind == Happening::Kind::Call && h.library == "Lumbrix" &&
        (h.function == "EvTraceString" || h.function == "EvTraceStart"))
      return;
    m_report.Add(h);
  }

 private:
  HtmlReport& m_report;
};

// --trace-event-out: the run for the usual trace viewers, written as the run goes.
class TraceEventSink : public HappeningSink {
 public:
  explicit TraceEventSink(TraceEventOutput& out) : m_out(out) {}
  void Happened(const Happening& h) override { m_out.Add(h); }

 private:
  TraceEventOutput& m_out;
};

// What the timeline's work on the world's threads shares with the run. The run may end
// while a call of the timeline is still inside the module (it gave up waiting for it): that
// call then returns into this, which it co-owns, never into the run that is gone, and work
// planned for later finds the run ended and does nothing.
struct RunLink {
  std::atomic<int> callsInFlight{0};
  std::atomic<int> inside{0};  // timeline calls running now
  std::atomic<bool> ended{false};
};

class Runner {
 public:
  Runner(const Scenario& sc, const RunOptions& opt)
      : m_sc(sc), m_opt(opt), m_recorder(opt.timeline), m_expectations(sc.expectations) {}
  ~Runner() { m_link->ended = true; }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  int Run();

 private:
  void Schedule(const Action& action, std::uint32_t occurrence = 0);
  void CallExport(const ExportCall& call);
  void Control(std::uint32_t control, std::uint32_t eventType);
  // An export on the host's call thread, counted as a call in flight.
  void CallOnHostThread(const ExportCall& call, Ms delay);
  // fn as a call of the timeline that may enter the module: in flight from now until it
  // returns. A thread a power cut stops never returns: the cut forgets the calls it stopped.
  // It shares the count with the run, not the run itself: a call that returns after the run
  // has ended touches only the link, and one planned for after the end does nothing.
  std::function<void()> Counted(std::function<void()> fn) {
    ++m_link->callsInFlight;
    return [link = m_link, fn = std::move(fn)] {
      if (link->ended) return;
      ++link->inside;
      fn();
      --link->inside;
      --link->callsInFlight;
    };
  }
  void PowerCutHappened();
  void StartAgain();
  void Cut(const PowerCut& cut);
  // Until every call of the timeline has returned and no restart is due; false after 60 s.
  bool Settle();

  const Scenario& m_sc;
  const RunOptions& m_opt;
  RunRecorder m_recorder;
  ExpectationSink m_expectations;
  JsonLinesSink m_traceOut{JsonLinesSink::What::Traces};
  JsonLinesSink m_callsOut{JsonLinesSink::What::Calls};
  HtmlReport m_report;
  ReportSink m_reportSink{m_report};
  TraceEventOutput m_traceEvents;
  TraceEventSink m_traceEventSink{m_traceEvents};
  std::shared_ptr<RunLink> m_link = std::make_shared<RunLink>();
  std::unique_ptr<ModuleHost> m_module = std::make_unique<ModuleHost>();
  // Images of service processes that ended: they stay loaded (their threads stopped inside
  // them) and are never unloaded through their hooks.
  std::vector<std::unique_ptr<ModuleHost>> m_ended;
  std::atomic<bool> m_alive{false};  // a service process runs the module
  std::atomic<bool> m_restartPending{false};
  std::atomic<std::uint64_t> m_cuts{0};
  std::optional<Ms> m_restartAfterCut;  // the service starts again this long after a cut
  bool m_optionCutDone = false;         // the cut of --power-cuts' cut point has come
  std::atomic<bool> m_aimed{false};     // an aimed cut waits for its write
  bool m_processMayEnd = false;
  Ms m_duration = 0;
};

void Runner::CallOnHostThread(const ExportCall& c, Ms delay) {
  sim::W().Schedule(delay, Counted([this, c] { CallExport(c); }),
                    c.thread.empty() ? std::string(kHostCallThread) : "host-" + c.thread);
}

// On the thread that cut the power, which may be one the cut stops: no module code here.
void Runner::PowerCutHappened() {
  m_alive = false;
  m_aimed = false;
  ++m_cuts;
  // The calls that were inside the module never return.
  m_link->callsInFlight -= m_link->inside.exchange(0);
  m_module->KeepLoaded();
  m_ended.push_back(std::move(m_module));
  m_module = std::make_unique<ModuleHost>();
  // The cut point's own cut is followed by its restart even when the scenario's own cuts
  // (without a restart) came before it.
  std::optional<Ms> restartAfter = m_restartAfterCut;
  if (m_opt.cutAtWrite && !m_optionCutDone && !sim::W().CutWrite().empty()) {
    m_optionCutDone = true;
    restartAfter = m_opt.restartAfter;
  }
  if (restartAfter) {
    m_restartPending = true;
    sim::W().Schedule(*restartAfter, Counted([this] { StartAgain(); }), kHostCallThread);
  }
}

void Runner::StartAgain() {
  m_restartPending = false;
  if (m_alive) {
    sim::W().Note("world", "the service still runs: it does not start again");
    return;
  }
  sim::W().Note("world", "the service starts again in a new process");
  std::string error;
  if (!m_module->LoadCopy(m_opt.libDir, &error)) {
    sim::W().Note("world", "the service cannot start: " + error);
    return;
  }
  m_alive = true;
  CallExport(ExportCall{"VE7Run", {}, {}});
}

void Runner::Cut(const PowerCut& cut) {
  m_restartAfterCut = cut.restartAfter;
  if (cut.write) {
    m_aimed = true;
    sim::W().AimPowerCut(sim::World::PowerCutAim{*cut.write, cut.key, cut.store});
    return;
  }
  if (!m_alive) {
    sim::W().Note("world", "the power fails: no service process runs");
    return;
  }
  sim::W().PowerCut();
}

bool Runner::Settle() {
  sim::World& w = sim::W();
  bool settled = w.RunUntil([this] { return m_link->callsInFlight.load() == 0 && !m_restartPending.load(); }, 60000);
  w.RunUntilIdle();
  return settled;
}

void Runner::CallExport(const ExportCall& c) {
  auto arg = [&](std::size_t i) { return i < c.args.size() ? c.args[i].number : 0; };
  std::string call = c.name + "(";
  for (std::size_t i = 0; i < c.args.size(); ++i) call += (i ? ", " : "") + c.args[i].Readable();
  call += ")";
  if (!m_alive) {
    sim::W().Note("export", call + ": no service process runs");
    return;
  }
  sim::W().Note("export", call);
  std::int64_t result = 0;
  std::optional<std::uint32_t> status;
  const ModuleHost& m = *m_module;
  if (c.name == "VE7Run") {
    result = m.Run();
  } else if (c.name == "VE7Stop") {
    result = m.Stop();
  } else if (c.name == "VE7SCMHandler") {
    m.SCMHandler(static_cast<std::uint32_t>(arg(0)), static_cast<std::uint32_t>(arg(1)));
  } else if (c.name == "VE7SetAutoApplyTimer") {
    result = m.SetAutoApplyTimer(static_cast<std::int32_t>(arg(0)), static_cast<std::uint32_t>(arg(1)));
  } else if (c.name == "VE7SwitchToSolvane7Mode") {
    result = m.SwitchToSolvane7Mode(static_cast<std::int32_t>(arg(0)));
  } else if (c.name == "VE7SwitchToNonSolvane7Mode") {
    result = m.SwitchToNonSolvane7Mode(static_cast<std::int32_t>(arg(0)));
  } else if (c.name == "VE7ConnectToProfile") {
    std::uint32_t s = 0;
    result = m.ConnectToProfile(c.args[0].text.c_str(), static_cast<std::uint32_t>(arg(1)), &s);
    status = s;
  } else if (c.name == "VE7DisconnectFromWLAN") {
    std::uint32_t s = 0;
    result = m.DisconnectFromWLAN(&s);
    status = s;
  }
  std::string text = c.name + " returned " + std::to_string(result);
  if (status) text += ", status " + Hex(*status);
  sim::W().Note("export-return", text);
}

void Runner::Control(std::uint32_t control, std::uint32_t eventType) {
  if (!m_alive) {
    sim::W().Note("control", "no service process runs: the request goes nowhere");
    return;
  }
  m_module->SCMHandler(control, eventType);
}

void Runner::Schedule(const Action& action, std::uint32_t occurrence) {
  sim::World& w = sim::W();
  const Ms now = w.Now();
  const Ms at = action.at + (action.every ? *action.every * occurrence : 0);
  const Ms delay = at > now ? at - now : 0;

  const std::string what = action.Describe();
  struct Visitor {
    Runner& r;
    Ms delay;
    const std::string& what;
    // An export on a host thread of its own does not wait for the host's other calls.
    void operator()(const ExportCall& c) const { r.CallOnHostThread(c, delay); }
    void operator()(const AdapterChange& c) const { InWorld(delay, what, c, &ChangeAdapter); }
    void operator()(const SettingsChange& c) const { InWorld(delay, what, c, &ChangeSettings); }
    void operator()(const SessionChange& c) const { InWorld(delay, what, c, &ChangeSession); }
    void operator()(const PostMessage& m) const {
      sim::W().Schedule(
          delay,
          [rp = &r, link = r.m_link, m] {
            if (link->ended) return;
            std::uint32_t tid = rp->m_recorder.ThreadOfLabel(m.to);
            if (tid == 0) {
              sim::W().Note("suite", "no module thread " + m.to + " to post a message to");
              return;
            }
            plat::PostThreadMessageA(tid, m.message, static_cast<plat::WPARAM>(m.wParam),
                                     static_cast<plat::LPARAM>(m.lParam));
          },
          kSuiteThread);
    }
    void operator()(const ControlRequest& c) const {
      sim::W().Schedule(delay, r.Counted([rp = &r, c] {
        sim::W().Note("control", c.readable);
        rp->Control(c.control, c.eventType);
      }),
                        kControlThread);
    }
    void operator()(const NativeNotificationAction& n) const {
      std::string text = what;
      sim::W().Schedule(
          delay,
          [n, text] {
            sim::W().Note("native-notification", text);
            sim::NativeWlan().Notify(NativeRecord(n));
          },
          kWorldThread);
    }
    void operator()(const VendorEvent& e) const {
      std::string text = what;
      sim::W().Schedule(
          delay,
          [e, text] {
            sim::W().Note("vendor-event", text);
            sim::W().Wifi().RaiseEvent(e.id, e.data);
          },
          kWorldThread);
    }
    void operator()(const LogOn& l) const {
      std::string text = what;
      sim::W().Schedule(delay, r.Counted([rp = &r, l, text] {
        sim::W().Note("world", text);
        sim::W().Sess().LogOn(l.user, l.session);
        if (l.notify) {
          sim::W().Note("control", "SERVICE_CONTROL_SESSIONCHANGE WTS_SESSION_LOGON");
          rp->Control(14, 5);
        }
      }),
                        kControlThread);
    }
    void operator()(const LogOff& l) const {
      std::string text = what;
      sim::W().Schedule(delay, r.Counted([rp = &r, l, text] {
        sim::W().Note("world", text);
        sim::W().Sess().LogOff(l.session);
        if (l.notify) {
          sim::W().Note("control", "SERVICE_CONTROL_SESSIONCHANGE WTS_SESSION_LOGOFF");
          rp->Control(14, 6);
        }
      }),
                        kControlThread);
    }
    void operator()(const NetworkAppears& n) const {
      std::string text = what;
      sim::WifiNetwork net = ToWifiNetwork(n.network);
      sim::W().Schedule(
          delay,
          [net, text] {
            sim::W().Note("world", text);
            sim::W().Wifi().AddNetwork(net);
          },
          kWorldThread);
    }
    void operator()(const NetworkLeaves& n) const {
      std::string text = what;
      sim::W().Schedule(
          delay,
          [n, text] {
            sim::W().Note("world", text);
            if (n.bssid.empty()) {
              sim::W().Wifi().RemoveNetwork(n.ssid);
            } else {
              NetworkSpec leaving;
              leaving.bssid = n.bssid;
              sim::W().Wifi().RemoveNetwork(n.ssid, ToWifiNetwork(leaving).bssid);
            }
          },
          kWorldThread);
    }
    void operator()(const Roam& roam) const {
      std::string text = what;
      sim::W().Schedule(
          delay,
          [roam, text] {
            sim::W().Note("world", text);
            NetworkSpec to;
            to.bssid = roam.bssid;
            if (!sim::W().Wifi().Roam(1, ToWifiNetwork(to).bssid)) {
              sim::W().Note("world", "no roam: the adapter is not connected or the access point is not in range");
            }
          },
          kWorldThread);
    }
    void operator()(const DatabaseDelete& d) const {
      sim::W().Schedule(
          delay,
          [d] {
            if (!sim::W().Wifi().DeleteProfile(sim::ProfileStoreId::Suite, d.name)) {
              sim::W().Note("suite", "no profile " + d.name + " in the suite database to delete");
            }
          },
          kSuiteThread);
    }
    void operator()(const NamedEvent& e) const {
      sim::W().Schedule(
          delay,
          [e] {
            const std::string verb = e.pulse ? "pulse" : "set";
            std::optional<sim::Identity> who = OtherProcessIdentity(e.as);
            if (!who) {
              sim::W().Note("suite", e.as + " is not logged on: no process of theirs can " + verb + " " + e.name);
              return;
            }
            const std::uint32_t rc = sim::W().ChangeNamedEventAs(
                e.name, *who, e.pulse ? sim::World::EventChange::Pulse : sim::World::EventChange::Set);
            if (rc == 2) sim::W().Note("suite", "no event " + e.name + " exists to " + verb);
            if (rc == 5)
              sim::W().Note("suite", "a process of " + e.as + " may not " + verb + " " + e.name + ": access denied");
          },
          kSuiteThread);
    }
    void operator()(const Suspend&) const {
      sim::W().Schedule(delay, r.Counted([rp = &r] {
        sim::W().Note("world", "the system suspends");
        sim::W().Note("control", "SERVICE_CONTROL_POWEREVENT PBT_APMSUSPEND");
        rp->Control(13, 4);
      }),
                        kControlThread);
    }
    void operator()(const Resume&) const {
      sim::W().Schedule(delay, r.Counted([rp = &r] {
        sim::W().Note("world", "the system resumes");
        sim::W().Note("control", "SERVICE_CONTROL_POWEREVENT PBT_APMRESUMEAUTOMATIC");
        rp->Control(13, 18);
        // The vendor service reports the resume on its own.
        sim::W().Wifi().RaiseEvent(0x452);
      }),
                        kControlThread);
    }
    void operator()(const FaultAction& f) const {
      std::string text = what;
      sim::W().Schedule(
          delay,
          [f, text] {
            sim::W().Note("world", text);
            if (f.clear)
              sim::W().ClearFaults();
            else
              InjectFaultPlan(f.plan);
          },
          kWorldThread);
    }
    void operator()(const ApplyChange& c) const {
      std::string text = what;
      sim::W().Schedule(
          delay,
          [c, text] {
            sim::W().Note("world", text);
            ApplyAnswer(c.rule);
          },
          kWorldThread);
    }
    void operator()(const Note& n) const {
      std::string text = n.text;
      sim::W().Schedule(
          delay, [text] { sim::W().Note("note", text); }, kWorldThread);
    }
    void operator()(const PowerCut& c) const {
      sim::W().Schedule(
          delay,
          [rp = &r, link = r.m_link, c] {
            if (!link->ended) rp->Cut(c);
          },
          kWorldThread);
    }
    void operator()(const zsim::Restart&) const {
      sim::W().Schedule(delay, r.Counted([rp = &r] { rp->StartAgain(); }), kHostCallThread);
    }
  };
  std::visit(Visitor{*this, delay, what}, action.body);
  // A repeating entry is scheduled one occurrence at a time, so a long run holds one pending
  // item per entry instead of all of them.
  const bool again = action.every && (!action.times || occurrence + 1 < *action.times) &&
                     *action.every <= m_duration - std::min(at, m_duration);
  if (again) {
    w.Schedule(
        delay,
        [this, link = m_link, &action, occurrence] {
          if (!link->ended) Schedule(action, occurrence + 1);
        },
        kRepeatThread);
  }
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

int Runner::Run() {
  // Output files are opened first, so that a bad path is reported before anything runs.
  // The JSON Lines files stay open and are written as the run goes.
  auto cannotWrite = [](const std::string& path) {
    std::cerr << "zorosvc-sim: cannot write " << path << "\n";
    return 2;
  };
  if (!m_opt.traceOut.empty() && !m_traceOut.Open(m_opt.traceOut)) return cannotWrite(m_opt.traceOut);
  if (!m_opt.callsOut.empty() && !m_callsOut.Open(m_opt.callsOut)) return cannotWrite(m_opt.callsOut);
  if (!m_opt.traceEventOut.empty() && !m_traceEvents.Open(m_opt.traceEventOut)) return cannotWrite(m_opt.traceEventOut);
  for (const std::string* path : {&m_opt.registryOut, &m_opt.reportOut}) {
    if (!path->empty() && !std::ofstream(*path, std::ios::binary | std::ios::trunc)) return cannotWrite(*path);
  }
  m_recorder.AddSink(&m_expectations);
  if (!m_opt.traceOut.empty()) m_recorder.AddSink(&m_traceOut);
  if (!m_opt.callsOut.empty()) m_recorder.AddSink(&m_callsOut);
  if (!m_opt.traceEventOut.empty()) m_recorder.AddSink(&m_traceEventSink);

  sim::World& w = sim::W();
  std::string error;
  if (!BuildWorld(m_sc.world, &error)) {
    std::cerr << "zorosvc-sim: " << error << "\n";
    return 2;
  }
  w.SetRealTime(m_opt.realTime);
  w.SetLogWindow(m_opt.logWindow);
  w.AttachDriver("host");
  const Ms duration = m_opt.duration.value_or(m_sc.duration);
  m_duration = duration;

  std::FILE* out = m_opt.timeline.out;
  std::fprintf(out, "scenario: %s (%s), %s of %s time\n", m_sc.name.c_str(), m_sc.file.c_str(),
               FormatSeconds(duration).c_str(), m_opt.realTime ? "real" : "virtual");
  std::fflush(out);
  if (!m_opt.reportOut.empty()) {
    if (!m_report.Open(m_opt.reportOut)) {
      std::cerr << "zorosvc-sim: cannot write " << m_opt.reportOut << "\n";
      return 2;
    }
    m_recorder.AddSink(&m_reportSink);
  }
  m_recorder.Attach();

  StdoutCapture capture;
  m_processMayEnd = m_opt.processMayEnd || std::any_of(m_sc.timeline.begin(), m_sc.timeline.end(), [](const Action& a) {
                      return std::holds_alternative<PowerCut>(a.body) || std::holds_alternative<zsim::Restart>(a.body);
                    });
  // A service process that may end runs from a copy of the module: the loader would hand
  // the file's own image back, statics and all, to a later run in this process.
  const bool loaded = m_processMayEnd ? m_module->LoadCopy(m_opt.libDir, &error) : m_module->Load(m_opt.libDir, &error);
  if (!loaded) {
    m_recorder.Detach();
    // The page still opens: the world's start-up and no expectations decided.
    if (!m_opt.reportOut.empty()) m_report.Finish(m_sc, w.Now(), {});
    if (!m_opt.traceEventOut.empty()) m_traceEvents.Finish(m_sc, w.Now(), {});
    std::cerr << "zorosvc-sim: " << error << "\n";
    return 2;
  }
  m_alive = true;
  w.SetPowerCutObserver([this] { PowerCutHappened(); });
  // The world's changes, the suite's other processes and the repeats never run module code.
  for (const char* outside : {kWorldThread, kSuiteThread, kRepeatThread}) w.SetOutsideService(outside);
  if (m_opt.cutAtWrite) {
    m_restartAfterCut = m_opt.restartAfter;
    m_aimed = true;
    w.AimPowerCut(sim::World::PowerCutAim{*m_opt.cutAtWrite, {}, {}});
  }
  if (!m_sc.runInTimeline) {
    ExportCall run{"VE7Run", {}, {}};
    if (m_processMayEnd)
      CallOnHostThread(run, 0);
    else
      CallExport(run);
  }
  for (const Action& a : m_sc.timeline) Schedule(a);
  if (duration > w.Now()) w.RunFor(duration - w.Now());
  w.RunUntilIdle();

  bool settled = false;
  if (m_processMayEnd) {
    // VE7Stop may itself be cut; the service that starts again is stopped in its turn.
    settled = Settle();
    for (int round = 0; settled && m_alive && round < 16; ++round) {
      const std::uint64_t cuts = m_cuts;
      CallOnHostThread(ExportCall{"VE7Stop", {}, {}}, 0);
      settled = Settle();
      if (m_cuts == cuts) break;
    }
  } else {
    ExportCall stop{"VE7Stop", {}, {}};
    CallExport(stop);
    // Calls of the timeline still inside the module end before it is unloaded.
    settled = Settle();
  }
  w.AimPowerCut(std::nullopt);
  if (m_aimed)
    w.Note("world", "the aimed power cut never came: the run made " + std::to_string(w.Writes()) + " writes");
  if (settled && m_alive) {
    m_module->Unload();
    w.RunUntilIdle();
  } else if (!settled) {
    // Unloading under a thread that still runs module code would crash the host.
    std::cerr << "zorosvc-sim: a call of the timeline did not return within 60 s after VE7Stop; "
                 "the module stays loaded\n";
    m_module->KeepLoaded();
  }
  w.SetPowerCutObserver(nullptr);
  m_recorder.Detach();

  RegistryAtEnd registry;
  StoresAtEnd stores;
  std::vector<Outcome> outcomes = m_expectations.Finish(registry, &stores);
  // What is stored must hold however the run was cut: checked like the others.
  std::vector<Outcome> durable = ExpectationChecker(m_sc.durable).Finish(registry, &stores);
  if (m_opt.result != nullptr) {
    m_opt.result->writes = w.Writes();
    m_opt.result->powerCuts = m_cuts;
    m_opt.result->durable = durable;
  }
  outcomes.insert(outcomes.end(), durable.begin(), durable.end());

  bool written = true;
  if (!m_opt.traceOut.empty()) written = m_traceOut.Close() && written;
  if (!m_opt.callsOut.empty()) written = m_callsOut.Close() && written;
  // As regedit exports it, so that regedit imports it as it is.
  if (!m_opt.registryOut.empty()) {
    written = WriteFile(m_opt.registryOut, sim::EncodeRegFile(w.Reg().Export())) && written;
  }
  if (!m_opt.reportOut.empty()) written = m_report.Finish(m_sc, duration, outcomes) && written;
  if (!m_opt.traceEventOut.empty()) written = m_traceEvents.Finish(m_sc, duration, outcomes) && written;

  if (m_opt.printExpectations) {
    std::fprintf(out, "\nexpectations of %s:\n", m_sc.file.c_str());
    const bool colour = m_opt.timeline.colour;
    for (const Outcome& o : outcomes) std::fprintf(out, "%s\n", ColourOutcome(OutcomeLine(o), colour).c_str());
    std::fprintf(out, "%s\n", ColourOutcome(SummaryLine(outcomes), colour).c_str());
  }
  if (std::string missing = m_recorder.FilterWarning(); !missing.empty())
    std::cerr << "zorosvc-sim: " << missing << "\n";
  // The world's application verifier: a report the scenario does not expect fails the run,
  // and so does an expected one that never came.
  bool verifierClean = true;
  std::vector<bool> came(m_sc.verifierReports.size(), false);
  for (const sim::JournalEntry& r : w.VerifierReports()) {
    bool expected = false;
    for (std::size_t i = 0; i < m_sc.verifierReports.size(); ++i) {
      if (r.text.find(m_sc.verifierReports[i].text) == std::string::npos) continue;
      expected = true;
      came[i] = true;
    }
    verifierClean = verifierClean && expected;
    std::fprintf(out, "  %s  application verifier at %s, thread %u: %s\n", expected ? "ok  " : "FAIL",
                 FormatSeconds(r.t).c_str(), r.tid, r.text.c_str());
  }
  for (std::size_t i = 0; i < came.size(); ++i) {
    if (came[i]) continue;
    verifierClean = false;
    std::fprintf(out, "  FAIL  application verifier \"%s\" (%s): not reported\n", m_sc.verifierReports[i].text.c_str(),
                 m_sc.verifierReports[i].loc.Text().c_str());
  }
  std::fflush(out);
  if (!written) {
    std::cerr << "zorosvc-sim: could not write an output file\n";
    return 2;
  }
  for (const Outcome& o : outcomes) {
    if (!o.holds) return 1;
  }
  return verifierClean ? 0 : 1;
}

}  // namespace

// Blocks until the run is over; both arguments need to live only as long as this call.
int RunScenario(const Scenario& scenario, const RunOptions& options) {
  Runner runner(scenario, options);
  return runner.Run();
}

}  // namespace zsim
