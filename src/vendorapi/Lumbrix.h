// Typed calls into the event-trace library, loaded by name at first use. A missing library
// or entry point gives kEntryPointMissing, never a crash.
#pragma once

#include "vendorapi/EntryPoints.h"

namespace vendor {

u32 RegisterEvTrace(u32* provider, const void* registration);
u32 EvTraceCustomLog(u32 provider, u32 level, u32 reserved, const char* unit, std::int32_t line, const char* text,
                     u32 length, void* r1, void* r2, std::uint8_t flag, std::uint64_t timestamp, u32 processId,
                     u32 threadId);
u32 EvTraceFormatArgs(u32 provider, u32 level, u32 r0, u32 r1, void* r2, std::uint8_t flag, const char* format,
                      va_list args, const char* unit, std::int32_t line, std::uint64_t timestamp, u32 processId,
                      u32 threadId);
u32 EvTraceString(u32 provider, u32 type, u32 eventId, const char* text, void* opt1, void* opt2, std::uint8_t opt3);
u32 EvTraceStart(u32 provider, u32 eventId, const char* text);

// Loader state: released at module unload so that a reload starts fresh.
void UnloadSuiteLibraries();

}  // namespace vendor
