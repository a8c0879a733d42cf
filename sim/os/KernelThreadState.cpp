// Per-thread state beyond the queue: thread-local storage and COM initialisation; and the
// debug output, which goes to the journal.
#include "sim/world/WorldImpl.h"

namespace plat {

using sim::Fail;
using sim::KernelCall;

namespace {
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

bool Allocated(const KernelCall& k, DWORD index) { return index < k.w.tlsSlots.size() && k.w.tlsSlots[index]; }

// A planned failure of a COM call: an HRESULT as it is, a Win32 code wrapped as one.
HRESULT AsHresult(std::uint32_t error) {
  if ((error & 0x80000000u) != 0) return static_cast<HRESULT>(error);
  return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}
}  // namespace

DWORD TlsAlloc() {
  KernelCall k("TlsAlloc");
  if (k.fault) return Fail(*k.fault, TLS_OUT_OF_INDEXES);
  for (DWORD i = 0; i < k.w.tlsSlots.size(); ++i) {
    if (k.w.tlsSlots[i]) continue;
    k.w.tlsSlots[i] = true;
    for (auto& [tid, rec] : k.w.live)
      if (rec->tls.size() > i) rec->tls[i] = nullptr;
    return i;
  }
  return Fail(ERROR_NO_MORE_ITEMS, TLS_OUT_OF_INDEXES);
}

BOOL TlsFree(DWORD index) {
  KernelCall k("TlsFree");
  if (k.fault) return Fail(*k.fault, FALSE);
  if (!Allocated(k, index)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  k.w.tlsSlots[index] = false;
  for (auto& [tid, rec] : k.w.live)
    if (rec->tls.size() > index) rec->tls[index] = nullptr;
  return TRUE;
}

void* TlsGetValue(DWORD index) {
  KernelCall k("TlsGetValue");
  if (k.fault) return Fail(*k.fault, static_cast<void*>(nullptr));
  if (!Allocated(k, index)) return Fail(ERROR_INVALID_PARAMETER, static_cast<void*>(nullptr));
  SetLastError(ERROR_SUCCESS);  // callers tell a stored null from a failure by this
  return index < k.me.tls.size() ? k.me.tls[index] : nullptr;
}

BOOL TlsSetValue(DWORD index, void* value) {
  KernelCall k("TlsSetValue");
  if (k.fault) return Fail(*k.fault, FALSE);
  if (!Allocated(k, index)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (k.me.tls.size() <= index) k.me.tls.resize(index + 1, nullptr);
  k.me.tls[index] = value;
  return TRUE;
}

HRESULT CoInitializeEx(void* reserved, DWORD coInit) {
  KernelCall k("CoInitializeEx");
  if (k.fault) return AsHresult(*k.fault);
  if (reserved != nullptr) return E_INVALIDARG;
  ++k.me.comInits;
  k.w.NoteLocked("com", "CoInitializeEx(" + std::to_string(coInit) + ")");
  return k.me.comInits == 1 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  KernelCall k("CoUninitialize");
  if (k.me.comInits > 0) --k.me.comInits;
  k.w.NoteLocked("com", "CoUninitialize");
}

void OutputDebugStringA(const char* text) {
  KernelCall k("OutputDebugStringA");
  k.w.NoteLocked("debug", text != nullptr ? text : "");
}

}  // namespace plat
