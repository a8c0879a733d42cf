// zorosvc-service: the suite's zero-configuration service process.
//   zorosvc-service install [NAME]   register the service (NAME defaults to ZOroSvc)
//   zorosvc-service remove [NAME]    stop it if it runs and delete it
// Started by the service control manager (sc start ZOroSvc), it loads Sv7ZOroS.dll from
// its own folder and runs it until the service is stopped.
#include <cstdio>
#include <string>

#include "ServiceHost.h"
#include "ServiceInstall.h"

namespace {

int Usage() {
  std::fwprintf(stderr,
                L"usage: zorosvc-service install [NAME] | remove [NAME]\n"
                L"Without arguments the program runs only as a service, started by the service control manager.\n");
  return 2;
}

int Outcome(const wchar_t* what, const std::wstring& name, DWORD error) {
  if (error == NO_ERROR) {
    std::fwprintf(stdout, L"%ls %ls\n", what, name.c_str());
    return 0;
  }
  std::fwprintf(stderr, L"%ls %ls failed: error %lu\n", what, name.c_str(), static_cast<unsigned long>(error));
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 1) {
    if (zorosvc::RunServiceDispatcher()) return 0;
    if (::GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return Usage();
    std::fwprintf(stderr, L"the service dispatcher failed: error %lu\n", static_cast<unsigned long>(::GetLastError()));
    return 1;
  }
  if (argc > 3) return Usage();
  const std::wstring command = argv[1];
  const std::wstring name = argc == 3 ? argv[2] : zorosvc::kDefaultServiceName;
  if (name.empty()) return Usage();
  if (command == L"install") return Outcome(L"installed", name, zorosvc::InstallService(name));
  if (command == L"remove") return Outcome(L"removed", name, zorosvc::RemoveService(name));
  return Usage();
}
