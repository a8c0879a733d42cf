// The event-trace service's entry points.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "sim/suite/SuiteApi.h"

extern "C" {
// The handle written to *provider is the value that the trace functions below take as their
// provider argument. It is a plain number, so there is no type to stop it being swapped with a
// level or an event id.
SUITE_API std::uint32_t RegisterEvTrace(std::uint32_t* provider, const void* registration);
SUITE_API std::uint32_t EvTraceCustomLog(std::uint32_t provider, std::uint32_t level, std::uint32_t reserved,
                                         const char* unit, std::int32_t line, const char* text, std::uint32_t length,
                                         void* r1, void* r2, std::uint8_t flag, std::uint64_t timestamp,
                                         std::uint32_t processId, std::uint32_t threadId);
// Takes a va_list and not an ellipsis, so a variadic wrapper can forward its arguments. That
// wrapper calls va_start before and va_end after.
SUITE_API std::uint32_t EvTraceFormatArgs(std::uint32_t provider, std::uint32_t level, std::uint32_t r0,
                                          std::uint32_t r1, void* r2, std::uint8_t flag, const char* format,
                                          va_list args, const char* unit, std::int32_t line, std::uint64_t timestamp,
                                          std::uint32_t processId, std::uint32_t threadId);
SUITE_API std::uint32_t EvTraceString(std::uint32_t provider, std::uint32_t type, std::uint32_t eventId,
                                      const char* text, void* opt1, void* opt2, std::uint8_t opt3);
SUITE_API std::uint32_t EvTraceStart(std::uint32_t provider, std::uint32_t eventId, const char* text);
}
