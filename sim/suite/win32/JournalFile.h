// The stand-ins' journal as a text file, for a process that no test can reach in memory (the
// service host under the service control manager). The file is named by the registry value
// HKLM\SOFTWARE\VARNEL\Wireless\Lumbrix "JournalFile" (REG_SZ), read once per process; without
// it nothing is written.
#pragma once

#include <cstdint>
#include <string>

namespace sim::win32host {

inline constexpr const char* kJournalFileKey = "SOFTWARE\\VARNEL\\Wireless\\Lumbrix";
inline constexpr const char* kJournalFileValue = "JournalFile";

// Appends "<ms> <tid> <kind> <text>" and CRLF when a journal file is named.
void AppendJournalFile(std::uint64_t ms, std::uint32_t tid, const std::string& kind, const std::string& text);

}  // namespace sim::win32host
