#include "runtime/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/Kernel.h"

namespace zoro {

namespace {

constexpr std::size_t kWorkingBufferSize = 1536;
constexpr std::size_t kMaxFormatLength = 511;
constexpr std::size_t kLogEventBufferSize = 256;
constexpr std::uint32_t kEventTypeTrace = 65;

std::uint64_t UtcFileTimeNow() {
  plat::SYSTEMTIME now{};
  plat::GetSystemTime(&now);
  plat::FILETIME fileTime{};
  if (!plat::SystemTimeToFileTime(&now, &fileTime)) return 0;
  // Widened before the shift, as a DWORD has only 32 bits: high 1 and low 5 give 4294967301.
  return (static_cast<std::uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

ITraceSink* CurrentSink() {
  const CTraceState* state = ModuleTraceState();
  return state != nullptr ? state->sink.load() : nullptr;
}

}  // namespace

std::uint32_t TraceProvider() {
  const CTraceState* state = ModuleTraceState();
  return state != nullptr ? state->provider.load() : 0;
}

void SetTraceProvider(std::uint32_t provider) {
  if (CTraceState* state = ModuleTraceState(); state != nullptr) state->provider.store(provider);
}

void SetTraceSink(ITraceSink* sink) {
  if (CTraceState* state = ModuleTraceState(); state != nullptr) state->sink.store(sink);
}

void TraceLine(TraceLocation location, std::uint32_t level, const char* format, ...) {
  if (format == nullptr) return;
  // The copy bounds the scan for '%' however long the caller's text is.
  char working[kWorkingBufferSize] = {};
  std::strncpy(working, format, kWorkingBufferSize - 1);
  const bool hasPercent = std::strchr(working, '%') != nullptr;

  if (location.unit == nullptr || location.unit[0] == '\0' || location.line <= 0) return;
  const std::size_t length = strnlen(format, kMaxFormatLength + 1);
  if (length > kMaxFormatLength) return;

  ITraceSink* sink = CurrentSink();
  if (sink == nullptr) return;
  const std::uint64_t timestamp = UtcFileTimeNow();
  const plat::DWORD processId = plat::GetCurrentProcessId();
  const plat::DWORD threadId = plat::GetCurrentThreadId();

  if (!hasPercent) {
    sink->CustomLog(TraceProvider(), level, location.unit, location.line, format, static_cast<std::uint32_t>(length),
                    timestamp, processId, threadId);
    return;
  }
  va_list args;
  va_start(args, format);
  sink->FormatArgs(TraceProvider(), level, format, args, location.unit, location.line, timestamp, processId, threadId);
  va_end(args);
}

// The writer owns the text it is given and releases it when the event is written.
void ReportTraceEvent(std::string text, std::uint32_t eventId) {  // NOLINT(performance-unnecessary-value-param)
  if (ITraceSink* sink = CurrentSink(); sink != nullptr)
    sink->String(TraceProvider(), kEventTypeTrace, eventId, text.c_str());
}

void LogEvent(const char* format, ...) {
  if (format == nullptr) return;
  char text[kLogEventBufferSize] = {};
  va_list args;
  va_start(args, format);
  // Text beyond 255 characters is cut. fputs then prints the result literally, so a '%' that came
  // from an argument is not read as a format again.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Copies both names, so the destructor can still trace them if the caller's text is gone by then.
// With an empty unit or a line of 0, TraceLine drops both the entry and the exit.
CScopedKestoFuncTrace::CScopedKestoFuncTrace(const char* functionName, const char* sourceUnit, std::uint32_t line)
    : m_nLevel(static_cast<std::int32_t>(TRACE_PROGRESS)),
      m_strFunction(functionName != nullptr ? functionName : ""),
      m_strUnit(sourceUnit != nullptr ? sourceUnit : ""),
      m_nLine(line) {
  TraceLine(TraceLocation{m_strUnit.c_str(), static_cast<std::int32_t>(m_nLine)}, static_cast<std::uint32_t>(m_nLevel),
            "-->> %s()", m_strFunction.c_str());
}

CScopedKestoFuncTrace::~CScopedKestoFuncTrace() {
  TraceLine(TraceLocation{m_strUnit.c_str(), static_cast<std::int32_t>(m_nLine)}, static_cast<std::uint32_t>(m_nLevel),
            "<<-- %s()", m_strFunction.c_str());
}

}  // namespace zoro
