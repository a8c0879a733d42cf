/*
 * Gives tests their simulated world, the loaded module and readable records of what happened.
 * SetUp resets and builds the world and then starts capturing standard output; the test acts
 * through the resolved exports, and its queries filter or compare the world's call log, journal
 * and traces. TearDown works in the opposite direction: stop the module, unload it, let the world
 * go idle, restore standard output, then check the verifier's reports. Two pieces of state outlive
 * a single test: the pointer to the active capture, which the GoogleTest listener consults, and
 * the path of the library image to load next.
 */
#include "support/ModuleFixture.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "platform/Kernel.h"
#include "sim/world/Registry.h"
#include "support/TraceStore.h"

namespace testsupport {

// A dword in this text format is hexadecimal, so 02000000 is 1 << 25, a value with a single bit
// set.
const char* const kDefaultRegistry =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARNEL\\Wireless\\GUIConfiguration]\n"
    "\"FeatureSet1\"=dword:02000000\n";

// ---- standard output ----------------------------------------------------------------------

namespace {

// Set as the last step of Start and cleared by Stop, so it is null while no capture is running. It
// links the process-wide listener to a capture that belongs to one test's fixture.
StdoutCapture* s_activeCapture = nullptr;

// GoogleTest prints failures to standard output as they happen: they go to the real one,
// not into what the module is said to have written.
class FailuresBesideCapture : public ::testing::TestEventListener {
 public:
  // Takes ownership of the printer, which the listener list has given up by then; the destructor
  // deletes it.
  explicit FailuresBesideCapture(::testing::TestEventListener* printer) : m_printer(printer) {}
  ~FailuresBesideCapture() override { delete m_printer; }
  void OnTestProgramStart(const ::testing::UnitTest& u) override { m_printer->OnTestProgramStart(u); }
  void OnTestIterationStart(const ::testing::UnitTest& u, int i) override { m_printer->OnTestIterationStart(u, i); }
  void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override { m_printer->OnEnvironmentsSetUpStart(u); }
  void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override { m_printer->OnEnvironmentsSetUpEnd(u); }
  void OnTestSuiteStart(const ::testing::TestSuite& s) override { m_printer->OnTestSuiteStart(s); }
  void OnTestStart(const ::testing::TestInfo& t) override { m_printer->OnTestStart(t); }
  void OnTestDisabled(const ::testing::TestInfo& t) override { m_printer->OnTestDisabled(t); }
  // The one event that can arrive while a capture is running, since start and end events fall
  // outside SetUp and TearDown. The pointer is copied first so that Pause and Resume act on the
  // same capture.
  void OnTestPartResult(const ::testing::TestPartResult& r) override {
    StdoutCapture* capture = s_activeCapture;
    if (capture != nullptr) capture->Pause();
    m_printer->OnTestPartResult(r);
    if (capture != nullptr) capture->Resume();
  }
  void OnTestEnd(const ::testing::TestInfo& t) override { m_printer->OnTestEnd(t); }
  void OnTestSuiteEnd(const ::testing::TestSuite& s) override { m_printer->OnTestSuiteEnd(s); }
  void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override { m_printer->OnEnvironmentsTearDownStart(u); }
  void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override { m_printer->OnEnvironmentsTearDownEnd(u); }
  void OnTestIterationEnd(const ::testing::UnitTest& u, int i) override { m_printer->OnTestIterationEnd(u, i); }
  void OnTestProgramEnd(const ::testing::UnitTest& u) override { m_printer->OnTestProgramEnd(u); }

 private:
  ::testing::TestEventListener* m_printer;
};

// Wraps the default printer once per process; a second wrapping would pause and resume twice for
// one failure.
void KeepFailuresVisible() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
  // Append hands the wrapper to GoogleTest, which deletes it and through it the printer. The
  // printer is null when another piece of code has already released it, and then there is nothing
  // to wrap.
  if (printer != nullptr) listeners.Append(new FailuresBesideCapture(printer));
}

}  // namespace

// Does nothing after a normal TearDown, because Stop returns at once when no capture is running.
StdoutCapture::~StdoutCapture() { Stop(false); }

void StdoutCapture::Pause() {
  // A non-negative m_savedFd is the mark of a running capture throughout this class.
  if (m_savedFd < 0) return;
  // Text still in the stdio buffer was written under the capture, so it has to reach the capture
  // file before descriptor 1 is switched.
  std::fflush(stdout);
  ::dup2(m_savedFd, STDOUT_FILENO);
}

void StdoutCapture::Resume() {
  if (m_savedFd < 0) return;
  // Pushes the failure report out to the real output; left in the buffer, it would land in the
  // capture file after the switch.
  std::fflush(stdout);
  ::dup2(m_captureFd, STDOUT_FILENO);
}

void StdoutCapture::Start() {
  if (m_savedFd >= 0) return;
  std::fflush(stdout);
  char path[] = "/tmp/sv7-stdout-XXXXXX";
  m_captureFd = ::mkstemp(path);
  // Without a temporary file m_savedFd stays -1, so output goes on to the real destination and
  // Pause, Resume and Stop do nothing.
  if (m_captureFd < 0) return;
  ::unlink(path);
  m_savedFd = ::dup(STDOUT_FILENO);
  ::dup2(m_captureFd, STDOUT_FILENO);
  KeepFailuresVisible();
  s_activeCapture = this;
}

void StdoutCapture::Stop(bool echo) {
  if (m_savedFd < 0) return;
  if (s_activeCapture == this) s_activeCapture = nullptr;
  std::fflush(stdout);
  // Read before the descriptors are closed: once m_captureFd is -1, Text returns an empty string.
  const std::string text = Text();
  ::dup2(m_savedFd, STDOUT_FILENO);
  ::close(m_savedFd);
  ::close(m_captureFd);
  m_savedFd = -1;
  m_captureFd = -1;
  if (echo && !text.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

// Reads the file from offset 0 with pread, which leaves the file position alone. Descriptor 1 is a
// duplicate of m_captureFd and shares that position, so a plain seek and read would move the place
// where the next output goes.
std::string StdoutCapture::Text() const {
  if (m_captureFd < 0) return {};
  std::fflush(stdout);
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(m_captureFd, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

// ---- WorldTest ----------------------------------------------------------------------------

namespace {
// SV7_SEED=N runs every test under the world's seeded preemption with that seed.
std::optional<std::uint64_t> SeedFromEnvironment() {
  const char* text = std::getenv("SV7_SEED");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long long seed = std::strtoull(text, &end, 10);
  // The whole value has to be consumed: "42" gives seed 42, while "42x" stops at the x, fails the
  // test and runs it without a seed.
  if (*end != '\0') {
    ADD_FAILURE() << "SV7_SEED is not a number: " << text;
    return std::nullopt;
  }
  return seed;
}
}  // namespace

void WorldTest::SetUp() {
  const std::optional<std::uint64_t> seed = SeedFromEnvironment();
  // Passed on even when empty, so that a run without SV7_SEED sets no seed.
  sim::W().SetScheduleSeed(seed);
  if (seed) RecordProperty("seed", std::to_string(*seed));
  sim::W().Reset();
  sim::W().AttachDriver("test");
  // A virtual call, made after Reset so that the reset cannot undo what the test builds, and
  // before the capture starts, so output made while building the world is not part of Stdout().
  SetUpWorld();
  m_stdout.Start();
}

void WorldTest::TearDown() {
  // Whatever the test left running settles before the next test resets the world.
  sim::W().RunUntilIdle();
  // Stopped before the verifier check, whose failures are then printed straight to the real
  // output.
  m_stdout.Stop(false);
  CheckVerifierReports();
}

void WorldTest::CheckVerifierReports() {
  // The first call does the checking. A test that calls this itself settles the result early, and
  // the call from TearDown then returns here.
  if (m_reportsChecked) return;
  m_reportsChecked = true;
  std::vector<bool> matched(m_expectedReports.size(), false);
  for (const sim::JournalEntry& report : sim::W().VerifierReports()) {
    bool declared = false;
    // No early exit on a match: one report may satisfy several declarations, and one declaration
    // may cover several reports.
    for (std::size_t i = 0; i < m_expectedReports.size(); ++i) {
      if (report.text.find(m_expectedReports[i]) == std::string::npos) continue;
      declared = true;
      matched[i] = true;
    }
    if (!declared)
      ADD_FAILURE() << "application verifier at " << report.t << " ms, thread " << report.tid << ": " << report.text;
  }
  for (std::size_t i = 0; i < m_expectedReports.size(); ++i)
    if (!matched[i]) ADD_FAILURE() << "expected verifier report not made: " << m_expectedReports[i];
}

void WorldTest::ImportRegistry(const std::string& regText) {
  const auto result = sim::W().Reg().Import(regText);
  ASSERT_TRUE(result.ok) << "registry text: " << result.Message();
}

std::vector<TraceRecord> WorldTest::Traces() { return ReadTraceLines(); }

std::vector<std::string> WorldTest::TraceTexts() {
  std::vector<std::string> texts;
  for (const TraceRecord& r : Traces()) texts.push_back(r.text);
  return texts;
}

std::vector<TraceEventRecord> WorldTest::TraceEvents() { return ReadTraceEvents(); }

std::vector<TraceRecord> WorldTest::TracesWithText(const std::string& text) {
  std::vector<TraceRecord> found;
  for (const TraceRecord& r : Traces()) {
    if (r.text == text) found.push_back(r);
  }
  return found;
}

namespace {

// Walks the seen items once, moving to the next wanted item on an exact match. Seen A, C, B
// satisfies wanted A, B. Seen A, B against wanted B, A matches B, runs out of items and reports
// "A" as item 2 of 2. A seen item counts for one wanted item at most, so wanting A twice needs two
// of them; an empty wanted list succeeds.
template <typename Seq>
::testing::AssertionResult InOrder(const Seq& seen, const std::vector<std::string>& wanted, const char* what) {
  std::size_t next = 0;
  for (const std::string& s : seen) {
    if (next < wanted.size() && s == wanted[next]) ++next;
  }
  if (next == wanted.size()) return ::testing::AssertionSuccess();
  std::ostringstream out;
  out << what << " \"" << wanted[next] << "\" (item " << next + 1 << " of " << wanted.size()
      << ") not found in order; seen:\n";
  for (const std::string& s : seen) out << "  " << s << "\n";
  return ::testing::AssertionFailure() << out.str();
}

}  // namespace

::testing::AssertionResult WorldTest::TracesInOrder(const std::vector<std::string>& texts) {
  return InOrder(TraceTexts(), texts, "trace");
}

::testing::AssertionResult WorldTest::TraceAbsent(const std::string& text) {
  for (const TraceRecord& r : Traces()) {
    if (r.text == text) return ::testing::AssertionFailure() << "trace \"" << text << "\" was written";
  }
  return ::testing::AssertionSuccess();
}

std::vector<sim::Call> WorldTest::Calls(const std::string& function) {
  return function.empty() ? sim::W().Calls() : sim::W().CallsTo(function);
}

::testing::AssertionResult WorldTest::CallsInOrder(const std::vector<std::string>& functions) {
  std::vector<std::string> names;
  for (const sim::Call& c : sim::W().Calls()) names.push_back(c.function);
  return InOrder(names, functions, "call");
}

std::vector<std::string> WorldTest::Timeline() { return ReadTimeline(); }

std::vector<std::string> WorldTest::DebugOutput() {
  std::vector<std::string> texts;
  for (const sim::JournalEntry& entry : sim::W().Journal()) {
    if (entry.kind == "debug") texts.push_back(entry.text);
  }
  return texts;
}

::testing::AssertionResult WorldTest::TimelineInOrder(const std::vector<std::string>& labels) {
  return InOrder(Timeline(), labels, "step");
}

std::vector<sim::PostedMessage> WorldTest::Messages(std::uint32_t message) {
  std::vector<sim::PostedMessage> found;
  for (const sim::PostedMessage& m : sim::W().PostedMessages()) {
    if (message == kAnyMessage || m.message == message) found.push_back(m);
  }
  return found;
}

std::vector<sim::World::EventOp> WorldTest::EventOps(const std::string& name) {
  std::vector<sim::World::EventOp> found;
  for (const auto& op : sim::W().EventHistory()) {
    if (op.name == name) found.push_back(op);
  }
  return found;
}

int WorldTest::Terminations() {
  int n = 0;
  for (const sim::JournalEntry& e : sim::W().Journal()) {
    // Searching backwards from position 0 can match at the start only, which makes this a prefix
    // test.
    if (e.kind == "thread" && e.text.rfind("terminate ", 0) == 0) ++n;
  }
  return n;
}

// ---- ModuleTest ---------------------------------------------------------------------------

void ModuleTest::SetUp() { WorldTest::SetUp(); }

void ModuleTest::SetUpWorld() { ImportRegistry(kDefaultRegistry); }

// The module is stopped and unloaded before the base class runs, so verifier reports made during
// either step are still checked. The export pointer is tested as well, because it stays null when
// resolving did not succeed.
void ModuleTest::TearDown() {
  // Stopping a module that never ran, or has stopped, is harmless.
  if (m_library != nullptr && ve7.Stop != nullptr) {
    ve7.Stop();
    sim::W().RunUntilIdle();
  }
  UnloadModule();
  WorldTest::TearDown();
}

namespace {

// The image the tests load. A module that pinned itself stays loaded for the rest of the
// process with the state of its test: the tests after it load a fresh copy, which the loader
// takes for another image with statics of its own.
std::string& ModulePath() {
  // Returned by reference so that UnloadModule can point later tests at another copy; being
  // static, the change outlives the fixture.
  static std::string path = SV7_LIB_DIR "/libSv7ZOroS.so";
  return path;
}

// RTLD_NOLOAD yields a handle only if the image is already resident, and that handle adds a
// reference, which the dlclose below gives back.
bool StillLoaded(const std::string& path) {
  void* again = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (again == nullptr) return false;
  ::dlclose(again);
  return true;
}

// A copy under a name of its own.
std::string FreshCopy() {
  // A new directory for the copy lets the file keep its usual name while its path differs.
  char dir[] = "/tmp/sv7-module-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return {};
  const std::string copy = std::string(dir) + "/libSv7ZOroS.so";
  std::error_code ec;
  std::filesystem::copy_file(SV7_LIB_DIR "/libSv7ZOroS.so", copy, ec);
  // An empty string means failure; the caller then fails the test and keeps the present path.
  return ec ? std::string() : copy;
}

void RemoveCopy(const std::string& path) {
  // The removal below deletes the whole parent directory, which for the built library would be the
  // build's own output directory.
  if (path == SV7_LIB_DIR "/libSv7ZOroS.so") return;
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
}

}  // namespace

void ModuleTest::LoadModule() {
  if (m_library != nullptr) return;
  {
    sim::World::LoaderScope loader(World());
    // RTLD_LOCAL keeps the module's symbols out of later symbol lookups, which matters when an
    // earlier image with the same names is still resident.
    m_library = ::dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ASSERT_NE(m_library, nullptr) << ::dlerror();
  const char* missing = ve7.Resolve([this](const char* name) { return ::dlsym(m_library, name); });
  // The message is streamed only when the check fails, and then missing is not null.
  EXPECT_EQ(missing, nullptr) << "export " << missing << " missing";
}

void ModuleTest::UnloadModule() {
  if (m_library == nullptr) return;
  {
    sim::World::LoaderScope loader(World());
    ::dlclose(m_library);
  }
  m_library = nullptr;
  // The old pointers lead into an image that may be gone; cleared, they make Run and Stop report a
  // failure instead of calling through them.
  ve7 = Exports{};
  if (StillLoaded(ModulePath())) {
    m_bStayedLoaded = true;
    const std::string copy = FreshCopy();
    EXPECT_FALSE(copy.empty()) << "no fresh copy of the module for the tests after this one";
    if (!copy.empty()) {
      // The image stays mapped when its file goes; the copy is kept for later loads, and
      // removed at exit.
      RemoveCopy(ModulePath());
      // Registered once however many copies follow. The handler reads the path at exit, so it
      // removes the last copy, earlier ones having been removed above. The path string was
      // constructed before this registration, so it is destroyed after the handler has run.
      static const bool removedAtExit = std::atexit([] { RemoveCopy(ModulePath()); }) == 0;
      (void)removedAtExit;
      ModulePath() = copy;
    }
  }
}

std::int32_t ModuleTest::Run() {
  if (m_library == nullptr) LoadModule();
  // A fatal assertion in LoadModule returns from that function alone, so execution reaches this
  // point even when loading failed.
  if (ve7.Run == nullptr) {
    ADD_FAILURE() << "VE7Run not loaded";
    return 0;
  }
  const std::int32_t result = ve7.Run();
  sim::W().RunUntilIdle();
  return result;
}

std::int32_t ModuleTest::Stop() {
  if (ve7.Stop == nullptr) {
    ADD_FAILURE() << "VE7Stop not loaded";
    return 0;
  }
  const std::int32_t result = ve7.Stop();
  sim::W().RunUntilIdle();
  return result;
}

std::uint32_t ModuleTest::MainThreadId() {
  const auto calls = sim::W().CallsTo("WifiRegisterEventCallback");
  // The latest registration counts, so after the module has been run again this is the new thread.
  return calls.empty() ? 0 : calls.back().tid;
}

bool ModuleTest::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  const bool posted = plat::PostThreadMessageA(MainThreadId(), message, wParam, lParam) != 0;
  sim::W().RunUntilIdle();
  return posted;
}

}  // namespace testsupport
