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

std::atomic<std::uint32_t> s_traceProvider{0};
std::atomic<ITraceSink*> s_traceSink{nullptr};

std::uint64_t UtcFileTimeNow() {
  plat::SYSTEMTIME now{};
  plat::GetSystemTime(&now);
  plat::FILETIME fileTime{};
  if (!plat::SystemTimeToFileTime(&now, &fileTime)) return 0;
  return (static_cast<std::uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

}  // namespace

std::atomic<std::uint32_t>& TraceProvider() { return s_traceProvider; }

void SetTraceSink(ITraceSink* sink) { s_traceSink.store(sink); }

void TraceLine(TraceLocation location, std::uint32_t level, const char* format, ...) {
  if (format == nullptr) return;
  // The copy bounds the scan for '%' however long the caller's text is.
  char working[kWorkingBufferSize] = {};
  std::strncpy(working, format, kWorkingBufferSize - 1);
  const bool hasPercent = std::strchr(working, '%') != nullptr;

  if (location.unit == nullptr || location.unit[0] == '\0' || location.line <= 0) return;
  const std::size_t length = strnlen(format, kMaxFormatLength + 1);
  if (length > kMaxFormatLength) return;

  ITraceSink* sink = s_traceSink.load();
  if (sink == nullptr) return;
  const std::uint64_t timestamp = UtcFileTimeNow();
  const plat::DWORD processId = plat::GetCurrentProcessId();
  const plat::DWORD threadId = plat::GetCurrentThreadId();

  if (!hasPercent) {
    sink->CustomLog(s_traceProvider, level, location.unit, location.line, format, static_cast<std::uint32_t>(length),
                    timestamp, processId, threadId);
    return;
  }
  va_list args;
  va_start(args, format);
  sink->FormatArgs(s_traceProvider, level, format, args, location.unit, location.line, timestamp, processId, threadId);
  va_end(args);
}

// The writer owns the text it is given and releases it when the event is written.
void ReportTraceEvent(std::string text, std::uint32_t eventId) {  // NOLINT(performance-unnecessary-value-param)
  if (ITraceSink* sink = s_traceSink.load(); sink != nullptr) sink->String(s_traceProvider, kEventTypeTrace, eventId, text.c_str());
}

void LogEvent(const char* format, ...) {
  if (format == nullptr) return;
  char text[kLogEventBufferSize] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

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
