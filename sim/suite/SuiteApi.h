// Export marking and the record types shared by the suite's library headers. The records are
// opaque here: the libraries read and write them as bytes at their fixed offsets
// (sim/world/WifiRecords.h), so a caller may lay them out as it likes.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#if defined(SUITE_BUILDING_LIBRARY)
#define SUITE_API __declspec(dllexport)
#else
#define SUITE_API __declspec(dllimport)
#endif
#else
#define SUITE_API __attribute__((visibility("default")))
#endif

namespace vendor {
struct RequestHeader;              // {156, size of the record, 0, 0}
struct VendorEvent;                // 32 bytes: event id at 8, data size at 16, data pointer at 24
struct EventCallbackRegistration;  // {callback, 64-bit context}
}  // namespace vendor
