// Trace output through the event-trace library under the provider "ZOroSvc".
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

namespace zoro {

constexpr std::uint32_t TRACE_PROGRESS = 53;  // progress and information; function scopes
constexpr std::uint32_t TRACE_ANOMALY = 54;   // tolerated anomalies
constexpr std::uint32_t TRACE_FAILURE = 55;   // failures; message handler enter / exit lines

struct TraceLocation {
  const char* unit;   // source unit name as the build gives it
  std::int32_t line;  // line of the trace call
};

// Where the writer's lines and events go: the suite's event-trace library, given to the writer
// by whoever composes the module (the writer itself knows nothing of the suite). Each call
// is the library's entry point of the same name, with the arguments the writer made.
class ITraceSink {
 public:
  virtual void CustomLog(std::uint32_t provider, std::uint32_t level, const char* unit, std::int32_t line,
                         const char* text, std::uint32_t length, std::uint64_t timestamp, std::uint32_t processId,
                         std::uint32_t threadId) = 0;
  virtual void FormatArgs(std::uint32_t provider, std::uint32_t level, const char* format, va_list args,
                          const char* unit, std::int32_t line, std::uint64_t timestamp, std::uint32_t processId,
                          std::uint32_t threadId) = 0;
  virtual void String(std::uint32_t provider, std::uint32_t type, std::uint32_t eventId, const char* text) = 0;

 protected:
  ITraceSink() = default;
  ~ITraceSink() = default;
  ITraceSink(const ITraceSink&) = default;
  ITraceSink& operator=(const ITraceSink&) = default;
};

// The writer's state, a part of the module object: the provider handle, 0 until
// RegisterEvTrace has filled it (start-up stores it while other threads, service control and
// the exports, may already trace), and the sink.
struct CTraceState {
  std::atomic<std::uint32_t> provider{0};
  std::atomic<ITraceSink*> sink{nullptr};
};

// The module object's trace state; null while there is no module object (before the load
// hook, after the unload hook), and then lines go nowhere. Defined by the module object.
CTraceState* ModuleTraceState();

// The sink outlives every thread that traces (it lives as long as the code that writes);
// until one is given, lines go nowhere.
void SetTraceSink(ITraceSink* sink);

std::uint32_t TraceProvider();
void SetTraceProvider(std::uint32_t provider);

// Writes one trace line. The module never formats: a format with '%' goes to the library
// with the caller's argument list.
void TraceLine(TraceLocation location, std::uint32_t level, const char* format, ...);

// Trace event: EvTraceString with type 65, the id, the text and zeros.
void ReportTraceEvent(std::string text, std::uint32_t eventId);

// Service log: one line of at most 255 characters on standard output.
void LogEvent(const char* format, ...);

// Writes "-->> %s()" on construction and "<<-- %s()" on destruction, level 53.
class CScopedKestoFuncTrace {
 public:
  CScopedKestoFuncTrace(const char* functionName, const char* sourceUnit, std::uint32_t line);
  virtual ~CScopedKestoFuncTrace();
  CScopedKestoFuncTrace(const CScopedKestoFuncTrace&) = delete;
  CScopedKestoFuncTrace& operator=(const CScopedKestoFuncTrace&) = delete;

 private:
  std::int32_t m_nLevel;
  std::string m_strFunction;
  std::string m_strUnit;
  std::uint32_t m_nLine;
};

}  // namespace zoro

#define ZTRACE(level, ...) ::zoro::TraceLine(::zoro::TraceLocation{__FILE__, __LINE__}, (level), __VA_ARGS__)
#define ZFUNC_SCOPE(name) ::zoro::CScopedKestoFuncTrace zoroFuncScope_(name, __FILE__, __LINE__)
