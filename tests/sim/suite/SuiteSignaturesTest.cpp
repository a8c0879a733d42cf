// The stand-ins export exactly the entry point types the module resolves.
#include <type_traits>

#include "sim/suite/KestoApi.h"
#include "sim/suite/Lumbrix.h"
#include "sim/suite/Quormalib.h"
#include "vendorapi/EntryPoints.h"

// The types must match exactly, parameters and return type alike. SUITE_ENTRY casts the address
// from dlsym without a check, so a mismatch has to stop the build here; otherwise it would surface
// only as a bad call at run time.
#define SAME_AS_PFN(fn, pfn) static_assert(std::is_same_v<decltype(&::fn), vendor::pfn>, #fn)
// The type name is pasted from the function name: SAME(WifiGetProfile) compares with
// PFN_WifiGetProfile.
#define SAME(fn) SAME_AS_PFN(fn, PFN_##fn)

// This one is a type rather than a function, so there is no address to take and the macros do not
// fit.
static_assert(std::is_same_v<KestoEventCallback, vendor::PFN_DorvexEventCallback>);
SAME(WifiRegisterEventCallback);
SAME(WifiUnregisterEventCallback);
SAME(WifiGetAdapterList);
SAME(WifiOpenAdapter);
SAME(WifiFreeMemory);
SAME(WifiGetConnectionStatus);
SAME(WifiGetCurrentProfile);
SAME(WifiGetLastAppliedProfile);
SAME(WifiDisconnect);
// These six calls share one function type, so its name cannot be pasted from theirs.
SAME_AS_PFN(WifiGetAdapterState, PFN_WifiGetAdapterValue);
SAME_AS_PFN(WifiGetRadioState, PFN_WifiGetAdapterValue);
SAME_AS_PFN(WifiGetRadioStateEx, PFN_WifiGetAdapterValue);
SAME_AS_PFN(WifiGetAssociationStatus, PFN_WifiGetAdapterValue);
SAME_AS_PFN(WifiIsReadyForProfile, PFN_WifiGetAdapterValue);
SAME_AS_PFN(WifiGetAdapterMode, PFN_WifiGetAdapterValue);
SAME(WifiGetScanList);
SAME(WifiGetActiveScanList);
// The capital F belongs to the name, because the pasted PFN_ type is spelled the same way.
SAME(WiFiCmdApplyProfile);
SAME(WifiCmdApplyProfileIC);
SAME(WifiNotifyAutoApply);
SAME(WifiSetICProfileList);
SAME(WifiGetSettingDword);
SAME(WifiGetPolicyDword);
SAME(WifiGetSettingString);
SAME(WifiGetCurrentSecurityInfo);
SAME(WifiIsAssetTrackingSupported);
SAME(WifiSetAssetTrackConfig);

SAME(WifiCmdInitProfMgr);
SAME(WifiCmdUnInitProfMgr);
SAME(WifiCmdSelectProfileStore);
SAME(WifiGetPreferredProfileList);
SAME(WifiFreeProfileList);
SAME(WifiGetProfile);
SAME(WifiGetProfileForApply);
SAME(WifiSetProfile);
SAME(WifiUpdateProfile);
SAME(WifiCmdDeleteProfile);
SAME(WifiFindProfile);
SAME(WifiSetPreferredProfileList);
SAME(WifiSetLastProfile);
SAME(WifiCmdSetMSProfileCustomUserData);
SAME(WifiGetMSProfileCustomUserData);

SAME(RegisterEvTrace);
SAME(EvTraceCustomLog);
SAME(EvTraceFormatArgs);
SAME(EvTraceString);
SAME(EvTraceStart);
