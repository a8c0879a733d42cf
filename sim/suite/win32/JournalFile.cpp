/*
 * Appends journal lines to a text file named in the registry. The name is read at the first append
 * and kept for the life of the process; when it cannot be read it stays empty, and each append
 * returns at once.
 */
#include "sim/suite/win32/JournalFile.h"

#include <mutex>

#include "WinApi.h"

namespace sim::win32host {

namespace {

std::string ReadJournalFileName() {
  // The buffer is zeroed and the query may fill all but its last byte, so a value stored without a
  // terminator still ends. A longer value fails the query and counts as no name.
  char name[1024] = {};
  ::DWORD size = sizeof(name) - 1;
  ::DWORD type = 0;
  ::HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kJournalFileKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  const ::LONG rc = ::RegQueryValueExA(key, kJournalFileValue, nullptr, &type, reinterpret_cast<::BYTE*>(name), &size);
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
  return std::string(name);  // stops at the terminator, present or not
}

}  // namespace

void AppendJournalFile(std::uint64_t ms, std::uint32_t tid, const std::string& kind, const std::string& text) {
  static const std::string fileName = ReadJournalFileName();
  if (fileName.empty()) return;
  const std::string line = std::to_string(ms) + " " + std::to_string(tid) + " " + kind + " " + text + "\r\n";
  // One line per open, appended whole, so a reader sees complete lines while the service runs.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  ::HANDLE file =
      ::CreateFileA(fileName.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The line is dropped without a report when the file cannot be opened.
  if (file == INVALID_HANDLE_VALUE) return;
  ::DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<::DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

}  // namespace sim::win32host
