// Planned faults of outside calls: fail once, always or on the Nth call, and/or answer only
// after a delay of virtual time. A name may carry several plans; each counts its calls.
#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <unordered_set>

#include "sim/world/WorldImpl.h"

namespace sim {

namespace {
// Counts the call against the plan; true when this call is the one the plan is about.
// Calls outside the plan's thread or time window are not counted.
bool Fires(FaultPlan& plan, const std::string& threadName, Ms now) {
  // The scope is tested before the count, so Nth counts only calls inside it. An empty thread name
  // admits all threads, and both ends of the window belong to it: from 100 to 200, calls at 100
  // and 200 count and one at 201 does not. Without untilMs the window stays open.
  const FaultScope& s = plan.scope;
  if (!s.thread.empty() && s.thread != threadName) return false;
  if (now < s.fromMs || (s.untilMs && now > *s.untilMs)) return false;
  // Counted for every When, but read here only for Nth: with n = 3 the calls 1 and 2 pass, the
  // third fires and the fourth passes again. An n of 0 does not match the first call, which
  // already compares as 1.
  ++plan.calls;
  switch (plan.fault.when) {
    case FaultSpec::When::Once:
      // A spent plan stays in the list until ClearFaults; it still matches and counts calls but no
      // longer fires.
      if (plan.spent) return false;
      plan.spent = true;
      return true;
    case FaultSpec::When::Always:
      return true;
    case FaultSpec::When::Nth:
      return plan.calls == plan.fault.n;
  }
  return false;
}

// Key paths and object names are not case sensitive on Windows; the function part of a key
// is compared the same way (no two calls differ only in case).
bool SameKey(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal is given no end for b and would read past a
  // shorter one. The casts matter as well: std::tolower is undefined for most negative values,
  // which plain char can give for non-ASCII bytes.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// InjectFault looks for this name to raise allocationFaults, and AllocationFails asks for it with
// the size as the detail, so a key may read "operator new" or "operator new:64".
constexpr const char* kAllocationCall = "operator new";

// The set holds function names without details and is built once, on first use. Lookups in it are
// case-sensitive, unlike SameKey: InjectFault refuses "setevent", although SameKey would match it.
// When a new call starts to ask for faults, its exact name must be added here, or no plan can be
// made for it and CheckFaultLocked reports it each time.
const std::unordered_set<std::string>& KnownCalls() {
  static const std::unordered_set<std::string> known{kAllocationCall,
                                                     "CancelWaitableTimer",
                                                     "CertCloseStore",
                                                     "CertEnumCRLsInStore",
                                                     "CertFindCertificateInCRL",
                                                     "CertFindCertificateInStore",
                                                     "CertFreeCRLContext",
                                                     "CertFreeCertificateContext",
                                                     "CertGetCertificateContextProperty",
                                                     "CertGetEnhancedKeyUsage",
                                                     "CertGetNameStringA",
                                                     "CertOpenStore",
                                                     "CertOpenSystemStoreA",
                                                     "CloseHandle",
                                                     "CoInitializeEx",
                                                     "CoUninitialize",
                                                     "CreateEnvironmentBlock",
                                                     "CreateEventA",
                                                     "CreateProcessA",
                                                     "CreateProcessAsUserA",
                                                     "CreateThread",
                                                     "CreateWaitableTimerA",
                                                     "CryptAcquireCertificatePrivateKey",
                                                     "CryptReleaseContext",
                                                     "CryptUnprotectData",
                                                     "DeleteCriticalSection",
                                                     "DuplicateHandle",
                                                     "DuplicateTokenEx",
                                                     "EnterCriticalSection",
                                                     "EvTraceCustomLog",
                                                     "EvTraceFormatArgs",
                                                     "EvTraceStart",
                                                     "EvTraceString",
                                                     "FileTimeToLocalFileTime",
                                                     "FileTimeToSystemTime",
                                                     "FreeLibrary",
                                                     "GetCurrentProcess",
                                                     "GetCurrentProcessId",
                                                     "GetCurrentThread",
                                                     "GetCurrentThreadId",
                                                     "GetDateFormatA",
                                                     "GetExitCodeThread",
                                                     "GetMessageA",
                                                     "GetModuleFileNameA",
                                                     "GetModuleHandleExA",
                                                     "GetProcAddress",
                                                     "GetStartupInfoA",
                                                     "GetSystemDirectoryA",
                                                     "GetSystemFirmwareTable",
                                                     "GetSystemTime",
                                                     "GetSystemTimeAsFileTime",
                                                     "GetTickCount",
                                                     "GetTickCount64",
                                                     "GetUserNameA",
                                                     "GetUserNameExA",
                                                     "GetVersionExA",
                                                     "ImpersonateLoggedOnUser",
                                                     "InitializeCriticalSection",
                                                     "LeaveCriticalSection",
                                                     "LoadLibraryA",
                                                     "LocalFree",
                                                     "MsgWaitForMultipleObjectsEx",
                                                     "MultiByteToWideChar",
                                                     "NCryptFreeObject",
                                                     "OpenEventA",
                                                     "OutputDebugStringA",
                                                     "PeekMessageA",
                                                     "PostThreadMessageA",
                                                     "PulseEvent",
                                                     "RegCloseKey",
                                                     "RegCreateKeyExA",
                                                     "RegDeleteTreeA",
                                                     "RegDeleteValueA",
                                                     "RegEnumKeyExA",
                                                     "RegEnumValueA",
                                                     "RegOpenCurrentUser",
                                                     "RegOpenKeyExA",
                                                     "RegQueryValueExA",
                                                     "RegSetValueExA",
                                                     "RegisterEvTrace",
                                                     "RegisterWaitForSingleObject",
                                                     "ResetEvent",
                                                     "RevertToSelf",
                                                     "SetEvent",
                                                     "SetThreadPriority",
                                                     "SetThreadToken",
                                                     "SetWaitableTimer",
                                                     "Sleep",
                                                     "SystemTimeToFileTime",
                                                     "SystemTimeToTzSpecificLocalTime",
                                                     "TerminateThread",
                                                     "TlsAlloc",
                                                     "TlsFree",
                                                     "TlsGetValue",
                                                     "TlsSetValue",
                                                     "TryEnterCriticalSection",
                                                     "UnregisterWaitEx",
                                                     "VarDateFromStr",
                                                     "WTSEnumerateProcessesA",
                                                     "WTSEnumerateSessionsA",
                                                     "WTSFreeMemory",
                                                     "WTSGetActiveConsoleSessionId",
                                                     "WTSQueryUserToken",
                                                     "WaitForMultipleObjects",
                                                     "WaitForSingleObject",
                                                     "WiFiCmdApplyProfile",
                                                     "WideCharToMultiByte",
                                                     "WifiCmdApplyProfileIC",
                                                     "WifiCmdDeleteProfile",
                                                     "WifiCmdInitProfMgr",
                                                     "WifiCmdSelectProfileStore",
                                                     "WifiCmdSetMSProfileCustomUserData",
                                                     "WifiCmdUnInitProfMgr",
                                                     "WifiDisconnect",
                                                     "WifiFindProfile",
                                                     "WifiFreeMemory",
                                                     "WifiFreeProfileList",
                                                     "WifiGetActiveScanList",
                                                     "WifiGetAdapterList",
                                                     "WifiGetAdapterMode",
                                                     "WifiGetAdapterState",
                                                     "WifiGetAssociationStatus",
                                                     "WifiGetConnectionStatus",
                                                     "WifiGetCurrentProfile",
                                                     "WifiGetCurrentSecurityInfo",
                                                     "WifiGetLastAppliedProfile",
                                                     "WifiGetMSProfileCustomUserData",
                                                     "WifiGetPolicyDword",
                                                     "WifiGetPreferredProfileList",
                                                     "WifiGetProfile",
                                                     "WifiGetProfileForApply",
                                                     "WifiGetRadioState",
                                                     "WifiGetRadioStateEx",
                                                     "WifiGetScanList",
                                                     "WifiGetSettingDword",
                                                     "WifiGetSettingString",
                                                     "WifiIsAssetTrackingSupported",
                                                     "WifiIsReadyForProfile",
                                                     "WifiNotifyAutoApply",
                                                     "WifiOpenAdapter",
                                                     "WifiRegisterEventCallback",
                                                     "WifiSetAssetTrackConfig",
                                                     "WifiSetICProfileList",
                                                     "WifiSetLastProfile",
                                                     "WifiSetPreferredProfileList",
                                                     "WifiSetProfile",
                                                     "WifiUnregisterEventCallback",
                                                     "WifiUpdateProfile",
                                                     "WlanCloseHandle",
                                                     "WlanEnumInterfaces",
                                                     "WlanFreeMemory",
                                                     "WlanGetNetworkBssList",
                                                     "WlanOpenHandle",
                                                     "WlanQueryInterface",
                                                     "WlanRegisterNotification",
                                                     "_localtime64_s",
                                                     "_mktime64",
                                                     "_time64"};
  return known;
}
}  // namespace

std::vector<std::string> KnownFaultCalls() {
  std::vector<std::string> names(KnownCalls().begin(), KnownCalls().end());
  std::sort(names.begin(), names.end());
  return names;
}

// Cuts at the first colon, so "CreateEventA:a:b" is looked up as "CreateEventA" and the rest may
// hold colons of its own. Without a colon, find gives npos and substr keeps the whole key. The
// detail is not checked, so a misspelt one is accepted and simply does not match.
bool IsKnownFaultCall(const std::string& key) { return KnownCalls().count(key.substr(0, key.find(':'))) != 0; }

std::optional<std::uint32_t> World::Impl::CheckFaultLocked(Lock& lk, ThreadRec& me, const std::string& call,
                                                           const std::string& detail) {
  // An empty detail becomes an empty list rather than a list with one empty string, so only plain
  // plans are considered.
  return CheckFaultLocked(lk, me, call, detail.empty() ? std::vector<std::string>{} : std::vector<std::string>{detail});
}

std::optional<std::uint32_t> World::Impl::CheckFaultLocked(Lock& lk, ThreadRec& me, const std::string& call,
                                                           const std::vector<std::string>& details) {
  // A call the fault names do not know could never be aimed at: keep the list complete.
  if (KnownCalls().count(call) == 0) VerifierLocked("world call " + call + " is missing from the fault names");
  // The name check above comes before this return, so a name missing from the list is reported
  // even in a run without any planned fault.
  if (faults.empty()) return std::nullopt;
  // A thread without a name gets an empty one, which no plan scoped to a thread accepts. The count
  // test keeps names[...] from adding an entry for it.
  const std::string threadName = names.count(me.tid) != 0 ? names[me.tid] : std::string();
  const Ms now = NowLocked();
  // Every plan of the call counts it: the specific ones ("call:detail") first, then the
  // plain ones, each group in the order planned. The longest delay of the plans that fire is
  // waited out; the first failing one gives the error.
  struct Fired {
    std::string key;
    FaultSpec fault;
  };
  std::vector<Fired> fired;
  // One pass over the plans, either those with a detail or those without. Fires changes the plan's
  // count, so it must run exactly once per matching plan: several matching details only set the
  // flag, and no key can match in both passes, because one form starts with call + ":" and the
  // other is just call. There is no early exit, so plans behind one that fires are counted too.
  auto consider = [&](bool specific) {
    for (auto& [key, plan] : faults) {
      bool matches = false;
      if (!specific) {
        matches = SameKey(key, call);
      } else {
        for (const std::string& d : details)
          if (!d.empty() && SameKey(key, call + ":" + d)) matches = true;
      }
      if (matches && Fires(plan, threadName, now)) fired.push_back({key, plan.fault});  // copies: plans may change
    }
  };
  // Specific plans go first so that their error wins. If "SetEvent" with error 5 was planned
  // before "SetEvent:X" with error 6, both Always, a call with detail X yields 6, and both plans
  // count it.
  consider(true);
  consider(false);
  if (fired.empty()) return std::nullopt;

  Ms delay = 0;
  const Fired* failing = nullptr;
  for (const Fired& f : fired) {
    // The delays are not added up, and a plan that does not fail still contributes its own: one
    // that only waits 200 ms and one that fails with 31 after 50 ms make the call wait 200 ms and
    // then fail with 31.
    delay = std::max(delay, f.fault.delayMs);
    if (f.fault.fail && failing == nullptr) failing = &f;
  }
  // A reference into fired, just as failing is a pointer into it, so nothing may be added to fired
  // from here on.
  const std::string& noted = failing != nullptr ? failing->key : fired.front().key;  // the plan the note names
  // Gives lines such as "SetEvent answers after 200 ms and fails with 31", or "SetEvent fails with
  // 31" without a delay.
  std::string text = noted;
  if (delay > 0) text += " answers after " + std::to_string(delay) + " ms";
  if (failing != nullptr)
    text += std::string(delay > 0 ? " and" : "") + " fails with " + std::to_string(failing->fault.error);
  // Written before the wait, so the note comes when the call is made and not when it answers.
  NoteLocked("fault", text);
  // Presence means failure, whatever the number: a planned error of 0 is still a failure, so
  // callers must test has_value and not the value. A plan that only delays leaves this empty.
  const std::optional<std::uint32_t> error =
      failing != nullptr ? std::optional<std::uint32_t>(failing->fault.error) : std::nullopt;

  if (delay > 0) {
    Wait wait;
    // The delay runs on the world's clock, from the present time. The error was settled above, so
    // a ClearFaults during the wait does not change the answer of this call.
    wait.deadline = NowLocked() + delay;
    wait.what = "delayed call " + noted;
    Block(lk, me, wait);
  }
  return error;
}

void World::InjectFault(const std::string& call, FaultSpec fault) { InjectFault(call, fault, FaultScope{}); }

void World::InjectFault(const std::string& call, FaultSpec fault, FaultScope scope) {
  // Tested before the lock is taken and before anything is stored: a misspelt call throws and
  // leaves the plans as they were, instead of becoming a plan that never fires.
  if (!IsKnownFaultCall(call))
    throw std::invalid_argument("no outside call is named " + call.substr(0, call.find(':')));
  Lock lk(impl_->mu);
  // Appended, without replacing a plan for the same key. The count starts at 0 here, so Nth counts
  // from the moment of planning: after ten earlier calls, n = 1 means the eleventh.
  impl_->faults.emplace_back(call, FaultPlan{fault, 0, false, std::move(scope)});
  // rfind at position 0 is a prefix test, so the flag goes up with or without a size in the key.
  // It stays up after a Once plan is spent, until ClearFaults.
  if (call.rfind(kAllocationCall, 0) == 0) impl_->allocationFaults.store(true);
}

void World::ClearFaults() {
  Lock lk(impl_->mu);
  impl_->faults.clear();
  // Lowered under the same lock that InjectFault holds when it raises it, so the flag does not end
  // up down while an allocation plan is in the list.
  impl_->allocationFaults.store(false);
}

bool World::AllocationFails(std::size_t size) {
  // The flag is read without the lock, so while no allocation fault is planned this returns before
  // building a string or taking impl_->mu, both of which the next line leads to.
  if (!impl_->allocationFaults.load()) return false;
  // The size goes in as decimal text, so a plan for "operator new:64" meets allocations of 64
  // bytes and one for "operator new" meets any size. A plan that only delays gives no value, so
  // the allocation is not reported as failing after the wait.
  return CheckFault(kAllocationCall, std::to_string(size)).has_value();
}

std::optional<std::uint32_t> World::CheckFault(const std::string& call) { return CheckFault(call, std::string()); }

std::optional<std::uint32_t> World::CheckFault(const std::string& call, const std::string& detail) {
  return CheckFault(call, detail.empty() ? std::vector<std::string>{} : std::vector<std::string>{detail});
}

std::optional<std::uint32_t> World::CheckFault(const std::string& call, const std::vector<std::string>& details) {
  std::optional<std::uint32_t> result;
  {
    // The inner braces end the lock's life before FlushObserver is called, so that call runs
    // without this lock on impl_->mu. The result is declared outside them to outlive the lock.
    Lock lk(impl_->mu);
    ThreadRec& me = impl_->Me(lk);
    impl_->Preempt(lk, me);  // the suite's calls are world calls too
    // Comes after Preempt, so a plan's time window is judged by the clock as it stands then. With
    // a planned delay this does not return until the wait is over.
    result = impl_->CheckFaultLocked(lk, me, call, details);
  }
  impl_->FlushObserver();
  return result;
}

}  // namespace sim
