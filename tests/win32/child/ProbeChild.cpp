// A program the process tests start: it writes its command line and whether the handle value
// it was given is the caller's event (inherited) to "<its own path>.<event name>.txt", so that
// tests running at once keep their reports apart, and ends with 7.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main() {
  const char* line = GetCommandLineA();
  int inherited = 0;
  const char* value = std::strstr(line, "-handle ");
  const char* name = std::strstr(line, "-name ");
  if (value != nullptr && name != nullptr) {
    auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(value + 8, nullptr, 16)));
    HANDLE named = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name + 6);
    // The value is the caller's event only when resetting it resets the named one.
    DWORD flags = 0;
    if (named != nullptr && GetHandleInformation(handle, &flags) && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0 &&
        ResetEvent(handle) && WaitForSingleObject(named, 0) == WAIT_TIMEOUT) {
      inherited = 1;
      SetEvent(named);
    }
    if (named != nullptr) CloseHandle(named);
  }
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string report =
      std::string(path) + "." + (name != nullptr ? std::string(name + 6) : std::string("none")) + ".txt";
  if (FILE* out = std::fopen(report.c_str(), "wb")) {
    std::fprintf(out, "%s\ninherited %d\n", line, inherited);
    std::fclose(out);
  }
  return 7;
}
