#include "vendorapi/Lumbrix.h"

#include "vendorapi/SuiteLibrary.h"

namespace vendor {

namespace {

#define LUMBRIX_ENTRY_POINTS(X)               \
  X(RegisterEvTrace, PFN_RegisterEvTrace)     \
  X(EvTraceCustomLog, PFN_EvTraceCustomLog)   \
  X(EvTraceFormatArgs, PFN_EvTraceFormatArgs) \
  X(EvTraceString, PFN_EvTraceString)         \
  X(EvTraceStart, PFN_EvTraceStart)

}  // namespace

struct LumbrixTable {
  plat::HMODULE hModule = nullptr;
#define DECLARE_ENTRY(name, type) type name = nullptr;
  LUMBRIX_ENTRY_POINTS(DECLARE_ENTRY)
#undef DECLARE_ENTRY

  static void Resolve(LumbrixTable& t) {
#define RESOLVE_ENTRY(name, type) t.name = vendor::Resolve<type>(t.hModule, #name);
    LUMBRIX_ENTRY_POINTS(RESOLVE_ENTRY)
#undef RESOLVE_ENTRY
  }
};

namespace {

constexpr CSuiteLibrary<LumbrixTable> s_lumbrix("Lumbrix", &CSuiteTables::lumbrix);

const LumbrixTable* Lumbrix() { return s_lumbrix.Get(); }

}  // namespace

void UnloadLumbrix(CSuiteTables& tables) { s_lumbrix.Unload(tables); }

void UnloadSuiteLibraries() {
  CSuiteTables* tables = ModuleSuiteTables();
  if (tables == nullptr) return;
  UnloadKestoApi(*tables);
  UnloadQuormalib(*tables);
  UnloadLumbrix(*tables);
}

CSuiteTables::~CSuiteTables() {
  UnloadKestoApi(*this);
  UnloadQuormalib(*this);
  UnloadLumbrix(*this);
}

u32 RegisterEvTrace(u32* provider, const void* registration) {
  return Invoke(Lumbrix(), &LumbrixTable::RegisterEvTrace, provider, registration);
}
u32 EvTraceCustomLog(u32 provider, u32 level, u32 reserved, const char* unit, std::int32_t line, const char* text,
                     u32 length, void* r1, void* r2, std::uint8_t flag, std::uint64_t timestamp, u32 processId,
                     u32 threadId) {
  return Invoke(Lumbrix(), &LumbrixTable::EvTraceCustomLog, provider, level, reserved, unit, line, text, length, r1, r2,
                flag, timestamp, processId, threadId);
}
u32 EvTraceFormatArgs(u32 provider, u32 level, u32 r0, u32 r1, void* r2, std::uint8_t flag, const char* format,
                      va_list args, const char* unit, std::int32_t line, std::uint64_t timestamp, u32 processId,
                      u32 threadId) {
  const LumbrixTable* table = Lumbrix();
  if (table == nullptr || table->EvTraceFormatArgs == nullptr) return kEntryPointMissing;
  return table->EvTraceFormatArgs(provider, level, r0, r1, r2, flag, format, args, unit, line, timestamp, processId,
                                  threadId);
}
u32 EvTraceString(u32 provider, u32 type, u32 eventId, const char* text, void* opt1, void* opt2, std::uint8_t opt3) {
  return Invoke(Lumbrix(), &LumbrixTable::EvTraceString, provider, type, eventId, text, opt1, opt2, opt3);
}
u32 EvTraceStart(u32 provider, u32 eventId, const char* text) {
  return Invoke(Lumbrix(), &LumbrixTable::EvTraceStart, provider, eventId, text);
}

}  // namespace vendor
