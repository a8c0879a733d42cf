#include "vendorapi/LumbrixTraceSink.h"

#include "vendorapi/Lumbrix.h"

namespace vendor {

namespace {

class CLumbrixTraceSink final : public zoro::ITraceSink {
 public:
  void CustomLog(std::uint32_t provider, std::uint32_t level, const char* unit, std::int32_t line, const char* text,
                 std::uint32_t length, std::uint64_t timestamp, std::uint32_t processId,
                 std::uint32_t threadId) override {
    EvTraceCustomLog(provider, level, 0, unit, line, text, length, nullptr, nullptr, 0, timestamp, processId, threadId);
  }
  void FormatArgs(std::uint32_t provider, std::uint32_t level, const char* format, va_list args, const char* unit,
                  std::int32_t line, std::uint64_t timestamp, std::uint32_t processId,
                  std::uint32_t threadId) override {
    EvTraceFormatArgs(provider, level, 0, 0, nullptr, 0, format, args, unit, line, timestamp, processId, threadId);
  }
  void String(std::uint32_t provider, std::uint32_t type, std::uint32_t eventId, const char* text) override {
    EvTraceString(provider, type, eventId, text, nullptr, nullptr, 0);
  }
};

// Stateless, so constant from before the first trace to after the last.
constinit CLumbrixTraceSink s_sink;

}  // namespace

zoro::ITraceSink& LumbrixTraceSink() { return s_sink; }

}  // namespace vendor
