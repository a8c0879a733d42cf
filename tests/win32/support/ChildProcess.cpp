/*
 * Starts a child process, collects its standard output through an anonymous pipe if asked to, and
 * hands back its exit code. The parent keeps the read end and the child gets the write end, so the
 * output is complete when the pipe reports its end.
 */
#include "ChildProcess.h"

#include <windows.h>

namespace win32test {

namespace {
constexpr DWORD kRunTimeoutMs = 30000;
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  const std::wstring s(path, n);
  // Without a slash npos + 1 wraps to 0, and the result is an empty string.
  return s.substr(0, s.find_last_of(L"\\/") + 1);
}

std::wstring SystemFolder() {
  wchar_t path[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
  return std::wstring(path, n) + L"\\";
}

long RunProgram(const std::wstring& program, const std::wstring& arguments, std::string* output) {
  std::wstring command = L"\"" + program + L"\" " + arguments;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (output != nullptr) {
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer. Handles
  // are inherited only when there is a pipe to pass on.
  const BOOL started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, output != nullptr, 0,
                                        nullptr, nullptr, &startup, &process);
  if (writeEnd != nullptr) ::CloseHandle(writeEnd);  // the child holds the only write end now
  if (!started) {
    if (readEnd != nullptr) ::CloseHandle(readEnd);
    return -1;
  }
  ::CloseHandle(process.hThread);
  // Read before the wait: a child blocked on a full pipe would not exit.
  if (output != nullptr) {
    output->clear();
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) output->append(buffer, got);
    ::CloseHandle(readEnd);
  }
  DWORD code = 0;
  if (::WaitForSingleObject(process.hProcess, kRunTimeoutMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 1);
    code = static_cast<DWORD>(-1);
  } else {
    ::GetExitCodeProcess(process.hProcess, &code);
  }
  ::CloseHandle(process.hProcess);
  // long has 32 bits on Windows, so 0xFFFFFFFF becomes -1.
  return static_cast<long>(code);
}

}  // namespace win32test
