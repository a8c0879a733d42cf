// The trace writer's sink on the event-trace library.
#pragma once

#include "runtime/Trace.h"

namespace vendor {

// It holds nothing: each call goes to the library. The module object owns one for its life.
class CLumbrixTraceSink final : public zoro::ITraceSink {
 public:
  void CustomLog(std::uint32_t provider, std::uint32_t level, const char* unit, std::int32_t line, const char* text,
                 std::uint32_t length, std::uint64_t timestamp, std::uint32_t processId,
                 std::uint32_t threadId) override;
  void FormatArgs(std::uint32_t provider, std::uint32_t level, const char* format, va_list args, const char* unit,
                  std::int32_t line, std::uint64_t timestamp, std::uint32_t processId, std::uint32_t threadId) override;
  void String(std::uint32_t provider, std::uint32_t type, std::uint32_t eventId, const char* text) override;
};

}  // namespace vendor
