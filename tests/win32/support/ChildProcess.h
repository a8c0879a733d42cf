// Running a Windows program of the test (sc.exe, regedit.exe, reg.exe, the service host) to
// its end, as an administrator's command line would.
#pragma once

#include <string>

namespace win32test {

// The folder of the running test executable, and the system folder, with a trailing backslash.
std::wstring OwnFolder();
std::wstring SystemFolder();

// Runs program with the arguments (one command line, quoted by the caller where needed) and
// waits up to 30 s for it. Result: its exit code, or -1 when it could not be started or did
// not end in time. With output, what it wrote to its standard output.
long RunProgram(const std::wstring& program, const std::wstring& arguments, std::string* output = nullptr);

}  // namespace win32test
