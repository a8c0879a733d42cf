// The event-trace service: keeps every trace line and trace event in the model's trace store
// and in the world's journal.
#include "sim/suite/Lumbrix.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/suite/common/SuiteCall.h"
#include "sim/world/Wireless.h"

using namespace sim;
using namespace sim::suitehost;

namespace {

constexpr const char* kLib = "Lumbrix";
constexpr std::uint32_t kInvalidParameter = 87;

// Fills only what the caller of the service supplied; KeepLine adds the provider name and the
// world time later. A null unit becomes an empty string, because a std::string cannot be built
// from a null pointer.
TraceLine MakeLine(std::uint32_t provider, std::uint32_t level, std::string text, const char* unit, std::int32_t line,
                   std::uint64_t timestamp, std::uint32_t processId, std::uint32_t threadId) {
  TraceLine l;
  l.provider = provider;
  l.level = level;
  l.text = std::move(text);
  l.unit = unit != nullptr ? unit : "";
  l.line = line;
  l.timestamp = timestamp;
  l.processId = processId;
  l.threadId = threadId;
  return l;
}

// Takes the line by value so that it can be completed here and then moved into the store. The
// world time is stamped next to the caller's own timestamp and does not replace it.
void KeepLine(TraceLine line) {
  line.providerName = Model().Traces().ProviderName(line.provider);
  line.worldMs = NowMs();
  // The journal note reads line.text, so it has to come before the move below. Level 4 with the
  // text "up" is noted as "[4] up".
  Note("trace", "[" + std::to_string(line.level) + "] " + line.text);
  Model().Traces().AddLine(std::move(line));
}

// Counterpart of KeepLine for events. The thread id is taken from the calling thread, since
// neither event entry point receives one as a parameter.
void KeepEvent(TraceEvent event) {
  event.providerName = Model().Traces().ProviderName(event.provider);
  event.worldMs = NowMs();
  event.threadId = ThreadId();
  // The presence of a type decides the label: EvTraceString sets it, EvTraceStart leaves it unset.
  // Setting a type in EvTraceStart would therefore change how its events are noted.
  std::string head = event.type ? "EvTraceString type " + std::to_string(*event.type) : std::string("EvTraceStart");
  Note("trace-event", head + " id " + HexText(event.eventId) + ": " + event.text);
  Model().Traces().AddEvent(std::move(event));
}

}  // namespace

extern "C" {

// The registration is read as a block of kRegistrationBlockSize bytes with the name field at
// offset 0. The handle is written only on success; on the other paths *provider keeps its old
// value.
std::uint32_t RegisterEvTrace(std::uint32_t* provider, const void* registration) {
  SuiteCall c(kLib, "RegisterEvTrace");
  std::string name;
  if (registration != nullptr)
    name = wifirec::GetText(static_cast<const std::uint8_t*>(registration), wifirec::kRegistrationBlockSize, 0,
                            wifirec::kProviderNameSize);
  c.Ptr("provider", provider).Arg("name", registration != nullptr ? name : "null");
  // A value from Fault is returned as it is, ahead of the argument checks and before anything is
  // registered. The other entry points follow the same order: record the arguments, ask Fault,
  // validate, then act.
  if (auto e = c.Fault(name)) return *e;
  if (provider == nullptr || registration == nullptr) return c.Done(kInvalidParameter);
  *provider = Model().Traces().Register(name);
  c.Dec("handle", *provider);
  return c.Done(0);
}

// The reserved, r1, r2 and flag values appear only in the call record, not in the stored line. The
// text needs no terminator if length is right: "abcdef" with length 3 is kept as "abc", and length
// 0 keeps an empty line.
std::uint32_t EvTraceCustomLog(std::uint32_t provider, std::uint32_t level, std::uint32_t reserved, const char* unit,
                               std::int32_t line, const char* text, std::uint32_t length, void* r1, void* r2,
                               std::uint8_t flag, std::uint64_t timestamp, std::uint32_t processId,
                               std::uint32_t threadId) {
  SuiteCall c(kLib, "EvTraceCustomLog");
  // The text is taken up to its length or its terminator, whichever comes first.
  std::string t = text != nullptr ? std::string(text, strnlen(text, length)) : std::string();
  c.Dec("provider", provider)
      .Dec("level", level)
      .Dec("reserved", reserved)
      .Text("unit", unit)
      .Arg("line", std::to_string(line))
      .Arg("text", text != nullptr ? t : "null")
      .Dec("length", length)
      .Ptr("r1", r1)
      .Ptr("r2", r2)
      .Dec("flag", flag)
      .Dec("timestamp", timestamp)
      .Dec("processId", processId)
      .Dec("threadId", threadId);
  if (auto e = c.Fault()) return *e;
  // A null text is refused, although the call record above already shows it as "null".
  if (text == nullptr) return c.Done(kInvalidParameter);
  KeepLine(MakeLine(provider, level, std::move(t), unit, line, timestamp, processId, threadId));
  return c.Done(0);
}

// Expands the format in two passes, one to measure and one to write. The format has to agree with
// the types in args, because vsnprintf has no means of checking them.
std::uint32_t EvTraceFormatArgs(std::uint32_t provider, std::uint32_t level, std::uint32_t r0, std::uint32_t r1,
                                void* r2, std::uint8_t flag, const char* format, va_list args, const char* unit,
                                std::int32_t line, std::uint64_t timestamp, std::uint32_t processId,
                                std::uint32_t threadId) {
  SuiteCall c(kLib, "EvTraceFormatArgs");
  std::string text;
  if (format != nullptr) {
    // Each pass works on its own copy, because vsnprintf consumes the list it reads. The caller's
    // args is never read directly, and the caller remains the one to end it.
    va_list probe;
    va_copy(probe, args);
    int n = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    // A negative result means a formatting error. The text then stays empty, as it does for an
    // empty expansion, and the line is still stored.
    if (n > 0) {
      // The extra byte is for the terminator that vsnprintf writes. "ch %d" with 36 measures 5, so
      // the buffer holds 6 bytes and the text takes the first 5.
      std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
      va_list fill;
      va_copy(fill, args);
      std::vsnprintf(buffer.data(), buffer.size(), format, fill);
      va_end(fill);
      text.assign(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  c.Dec("provider", provider)
      .Dec("level", level)
      .Dec("r0", r0)
      .Dec("r1", r1)
      .Ptr("r2", r2)
      .Dec("flag", flag)
      .Text("format", format)
      .Arg("text", text)
      .Text("unit", unit)
      .Arg("line", std::to_string(line))
      .Dec("timestamp", timestamp)
      .Dec("processId", processId)
      .Dec("threadId", threadId);
  if (auto e = c.Fault()) return *e;
  if (format == nullptr) return c.Done(kInvalidParameter);
  TraceLine l = MakeLine(provider, level, std::move(text), unit, line, timestamp, processId, threadId);
  // The raw format is kept beside the expanded text, and the flag tells these lines from those of
  // EvTraceCustomLog.
  l.format = format;
  l.formatted = true;
  KeepLine(std::move(l));
  return c.Done(0);
}

// The three opt values go into the call record only. Since opt2 is passed on as a C string, a
// non-null pointer must lead to terminated text.
std::uint32_t EvTraceString(std::uint32_t provider, std::uint32_t type, std::uint32_t eventId, const char* text,
                            void* opt1, void* opt2, std::uint8_t opt3) {
  SuiteCall c(kLib, "EvTraceString");
  c.Dec("provider", provider)
      .Dec("type", type)
      .Hex("eventId", eventId)
      .Text("text", text)
      .Ptr("opt1", opt1)
      // The event's command text, when it carries one (the certificate expiry alert).
      .Text("opt2", static_cast<const char*>(opt2))
      .Dec("opt3", opt3);
  if (auto e = c.Fault(HexText(eventId))) return *e;
  if (text == nullptr) return c.Done(kInvalidParameter);
  TraceEvent ev;
  ev.provider = provider;
  ev.type = type;
  ev.eventId = eventId;
  ev.text = text;
  KeepEvent(std::move(ev));
  return c.Done(0);
}

// Marks the event with start and gives it no type, which is what KeepEvent relies on to label it.
std::uint32_t EvTraceStart(std::uint32_t provider, std::uint32_t eventId, const char* text) {
  SuiteCall c(kLib, "EvTraceStart");
  c.Dec("provider", provider).Hex("eventId", eventId).Text("text", text);
  if (auto e = c.Fault(HexText(eventId))) return *e;
  if (text == nullptr) return c.Done(kInvalidParameter);
  TraceEvent ev;
  ev.provider = provider;
  ev.start = true;
  ev.eventId = eventId;
  ev.text = text;
  KeepEvent(std::move(ev));
  return c.Done(0);
}

}  // extern "C"
