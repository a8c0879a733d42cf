// plat:: data protection on the world: CryptUnprotectData opens blobs the world sealed for
// the identity the calling thread acts as (the service, or the user it impersonates), and
// records the call (never the plain bytes) with that identity.
#include "platform/DataProtection.h"

#include "sim/world/DataProtection.h"
#include "sim/world/Sessions.h"
#include "sim/world/WifiRecords.h"
#include "sim/world/World.h"

namespace plat {

// Opens a sealed blob for the calling thread's identity and hands the plain bytes out in memory
// the caller must give back through LocalFree. Each outcome passes through finish, which records
// the call and then sets any error. Both functions share the state behind Dpapi(), so LocalFree
// can refuse memory that was not handed out there.
BOOL CryptUnprotectData(const DATA_BLOB* dataIn, wchar_t** description, const DATA_BLOB* entropy, void* reserved,
                        void* prompt, DWORD flags, DATA_BLOB* dataOut) {
  sim::Call call;
  call.library = "crypt32";
  call.function = "CryptUnprotectData";
  const std::string user = sim::W().Sess().CurrentUser();
  call.identity = user.empty() ? "service" : user;
  call.args.emplace_back("length", std::to_string(dataIn != nullptr ? dataIn->cbData : 0));
  call.args.emplace_back("entropy", entropy != nullptr ? "set" : "null");
  call.args.emplace_back("flags", std::to_string(flags));
  // Moves call into the record, so it may run only once per call. The error is set last, so that
  // recording cannot overwrite it.
  auto finish = [&](BOOL ok, DWORD error) {
    call.result = ok ? "1" : "0";
    if (!ok) call.args.emplace_back("error", std::to_string(error));
    sim::W().RecordCall(std::move(call));
    if (!ok) SetLastError(error);
    return ok;
  };

  // Outputs are cleared before anything can fail, so a failed call never leaves stale pointers
  // behind.
  if (description != nullptr) *description = nullptr;
  if (dataOut != nullptr) *dataOut = DATA_BLOB{0, nullptr};
  if (auto error = sim::W().CheckFault("CryptUnprotectData")) return finish(FALSE, *error);
  if (dataIn == nullptr || dataOut == nullptr || (dataIn->cbData != 0 && dataIn->pbData == nullptr))
    return finish(FALSE, ERROR_INVALID_PARAMETER);
  const sim::DataProtection::Bytes blob(dataIn->pbData, dataIn->pbData + dataIn->cbData);
  std::optional<sim::DataProtection::Bytes> plain = sim::DataProtection::Unprotect(blob, user);
  if (!plain) return finish(FALSE, ERROR_INVALID_DATA);
  void* memory = sim::Dpapi().Hand(*plain);
  const DWORD size = static_cast<DWORD>(plain->size());
  // The temporary plain copy is wiped before the null check, so it is cleared even when no memory
  // could be handed out. The size is saved first.
  sim::wifirec::Wipe(plain->data(), plain->size());
  if (memory == nullptr) return finish(FALSE, ERROR_NOT_ENOUGH_MEMORY);
  *dataOut = DATA_BLOB{size, static_cast<BYTE*>(memory)};
  return finish(TRUE, 0);
}

HLOCAL LocalFree(HLOCAL memory) {
  if (memory == nullptr) return nullptr;
  if (auto error = sim::W().CheckFault("LocalFree")) {  // the memory stays the caller's
    SetLastError(*error);
    return memory;
  }
  // Returning the pointer itself signals failure; null means it was released.
  if (!sim::Dpapi().Release(memory)) {
    sim::W().Note("note", "LocalFree of memory not handed out by CryptUnprotectData");
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  return nullptr;
}

}  // namespace plat
