#include "vendorapi/LumbrixTraceSink.h"

#include "vendorapi/Lumbrix.h"

namespace vendor {

void CLumbrixTraceSink::CustomLog(std::uint32_t provider, std::uint32_t level, const char* unit, std::int32_t line,
                                  const char* text, std::uint32_t length, std::uint64_t timestamp,
                                  std::uint32_t processId, std::uint32_t threadId) {
  EvTraceCustomLog(provider, level, 0, unit, line, text, length, nullptr, nullptr, 0, timestamp, processId, threadId);
}

void CLumbrixTraceSink::FormatArgs(std::uint32_t provider, std::uint32_t level, const char* format, va_list args,
                                   const char* unit, std::int32_t line, std::uint64_t timestamp,
                                   std::uint32_t processId, std::uint32_t threadId) {
  EvTraceFormatArgs(provider, level, 0, 0, nullptr, 0, format, args, unit, line, timestamp, processId, threadId);
}

void CLumbrixTraceSink::String(std::uint32_t provider, std::uint32_t type, std::uint32_t eventId, const char* text) {
  EvTraceString(provider, type, eventId, text, nullptr, nullptr, 0);
}

}  // namespace vendor
