// The Asset Tracking configuration: whether the adapter may run asset tracking, the user's
// permission (asked through the prompt helper while unknown), and the record the adapter gets.
#include "assettracking/AssetTracking.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assettracking/SmbiosCheck.h"
#include "assettracking/UserSessionLauncher.h"
#include "core/WlanAdapter.h"
#include "netdetect/NetDetectProfile.h"
#include "platform/Registry.h"
#include "platform/Sessions.h"
#include "runtime/Owners.h"
#include "runtime/RegApi.h"
#include "runtime/Trace.h"
#include "vendorapi/KestoApi.h"
#include "vendorapi/ListOwners.h"
#include "vendorapi/Lumbrix.h"
#include "vendorapi/ProfMgrSession.h"
#include "vendorapi/Quormalib.h"

namespace zoro {

namespace {

using vendor::AssetTrackingRecord;
using vendor::PreferredEntry;

constexpr std::uint32_t kEventType = 64;
constexpr std::uint32_t kAssetTrackingEventId = 0x46BFC;
constexpr int kPromptCommand = 43;
// The longest that EnableDeviceWake holds up its caller while waiting for Powercfg.exe.
constexpr plat::DWORD kDeviceWakeWaitMs = 10000;

void SendEvent(const char* text) {
  vendor::EvTraceString(TraceProvider(), kEventType, kAssetTrackingEventId, text, nullptr, nullptr, 0);
}

// A decimal string setting of the vendor service; a failed read leaves the default text.
std::uint32_t ReadSettingNumber(std::uint32_t id, const char* defaultText) {
  // Loading the default first means that a read which leaves the buffer alone yields it: "60"
  // becomes 60. Text that was read but does not start with a number gives 0, not the default. The
  // buffer has room for nine characters and a terminator.
  char text[10] = {};
  std::snprintf(text, sizeof text, "%s", defaultText);
  (void)vendor::WifiGetSettingString(id, text, sizeof text);
  text[sizeof text - 1] = '\0';
  return static_cast<std::uint32_t>(std::atoi(text));
}

// Both fields are held by value, so neither depends on the adapter's record once
// CopyCurrentAdapter has returned.
struct AdapterCopy {
  std::uint32_t adapterId = 0;
  std::string description;
};

// The current adapter's id and device description, both from one snapshot of the record, so
// a bind that replaces it on another thread cannot mix two adapters; no lock is taken, so the
// main thread never waits here behind a pass.
bool CopyCurrentAdapter(AdapterCopy& copy) {
  const CWlanAdapter* adapter = CurrentAdapter();
  if (adapter == nullptr) return false;
  const auto record = adapter->Record();
  if (record == nullptr) return false;
  copy.adapterId = record->AdapterId();
  copy.description = record->Text(kDeviceDescriptionOffset, kDeviceDescriptionSize);
  return true;
}

}  // namespace

bool IsUsableDeviceDescription(const std::string& description) { return !HoldsQuoteOrControl(description); }

plat::BOOL EnableDeviceWake(const char* description) {
  char directory[1024] = {};
  const plat::UINT length = plat::GetSystemDirectoryA(directory, sizeof directory);
  // The call returns 0 on failure, and the size it needs when the buffer is too small, so a length
  // at or above the buffer size means that no path was written.
  if (length == 0 || length >= sizeof directory) return 0;
  const std::string text = description ? description : "";
  // The description lands between double quotes: a quote in it would end them early.
  if (!IsUsableDeviceDescription(text)) {
    ZTRACE(TRACE_FAILURE, "ASTK: the device description holds a quote or a control character: Powercfg.exe is not run");
    return 0;
  }
  // A full path under the system directory is passed as the application, so no search path decides
  // which program runs. The command line carries only the arguments: a device called "Adapter A"
  // gives -DEVICEENABLEWAKE "Adapter A" after a leading space.
  const std::string application = std::string(directory) + "\\Powercfg.exe";
  std::string commandLine = " -DEVICEENABLEWAKE \"" + text + "\"";
  plat::STARTUPINFOA startup{};
  plat::GetStartupInfoA(&startup);
  plat::PROCESS_INFORMATION started{};
  if (!plat::CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, 0, plat::CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &started))
    return 0;
  // Both handles are owned from here on. The thread handle is not needed and is closed before the
  // wait; the process handle has to stay open for it.
  CScopedHandle thread(started.hThread);
  const CScopedHandle process(started.hProcess);
  thread.Reset();
  const plat::DWORD waited = plat::WaitForSingleObject(process.Get(), kDeviceWakeWaitMs);
  // 1 means that the program ended within the ten seconds; its exit code is not read. After a
  // timeout it is left running and the result is 0.
  return waited == plat::WAIT_OBJECT_0 ? 1 : 0;
}

plat::BOOL CAssetTracking::PrepareAssetTrackingCOnfigData(AssetTrackingRecord& record) {
  ZFUNC_SCOPE("CDriver::PrepareAssetTrackingCOnfigData");
  record.bytes.fill(0);
  vendor::CProfMgrSession session;
  if (!session.IsOpen()) return 0;
  CScopedProfileList list;
  const vendor::RequestHeader header = vendor::MakeHeader(4);
  const std::uint32_t result = vendor::WifiGetPreferredProfileList(&header, list.Put(), 16);
  // The list outlives the session: the record is filled after the close.
  session.Close();
  // "Nothing to return" is a machine without group-policy profiles: no network entries.
  if (result == vendor::kProfMgrNothing)
    list.Reset();
  else if (result != vendor::kProfMgrSuccess)
    return 0;
  const vendor::ListView<PreferredEntry> entries(list.Get(), kMaxAssetTrackingNetworks);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PreferredEntry entry = entries.at(i);
    const auto* ssid = entry.data() + PreferredEntry::kSsid;
    const std::size_t length = strnlen(reinterpret_cast<const char*>(ssid), kAssetTrackingSsidSize);
    const std::size_t base = kNetworkEntriesOffset + i * kNetworkEntrySize;
    record.SetU32(base, static_cast<std::uint32_t>(length));
    std::memcpy(record.data() + base + 4, ssid, length);
    record.SetU32(base + 36, static_cast<std::uint32_t>(MapProfileEncryption(entry.U32(PreferredEntry::kEncryption))));
    record.SetU32(base + 40,
                  static_cast<std::uint32_t>(MapProfileAuthentication(entry.U32(PreferredEntry::kAuthentication))));
  }
  record.SetU32(32, static_cast<std::uint32_t>(entries.size()));
  record.SetU32(8, 3);
  record.SetU32(12, 1);
  record.SetU32(16, 6);
  record.SetU32(20, 11);
  record.SetU32(260, 360);
  record.SetU32(268, 60);
  record.SetU32(kEnableFlagOffset, ReadSettingNumber(629, "0"));
  record.SetU32(4, ReadSettingNumber(630, "1"));
  const std::uint32_t interval = ReadSettingNumber(631, "60");
  record.SetU32(256, interval);
  record.SetU32(264, interval);
  return 1;
}

namespace {

// The user's answer to the asset-tracking prompt; false when it was never given (or cannot
// be read), and the user is to be asked.
bool ReadUsersChoice(plat::DWORD& allowed) {
  CRegApi key;
  if (key.OpenKey(plat::HKEY_LOCAL_MACHINE, "SOFTWARE\\VARNEL\\Wireless\\AssetTracking", plat::KEY_READ) !=
      plat::ERROR_SUCCESS) {
    ZTRACE(TRACE_ANOMALY, "ASTK: OpenKey AssetTracking FAILED =>Prompt for user's choice");
    return false;
  }
  // A stored 0 is an answer too: the result is then true with allowed at 0, and the caller
  // declines without prompting again.
  if (key.QueryValue("Allowed", allowed) != plat::ERROR_SUCCESS) {
    ZTRACE(TRACE_FAILURE, "ASTK: read Allowed FAILED");
    return false;
  }
  return true;
}

}  // namespace

plat::DWORD CAssetTracking::SetAssetTrackingCfgData() {
  ZFUNC_SCOPE("CDriver::SetAssetTrackingCfgData");
  AdapterCopy adapter;
  if (!CopyCurrentAdapter(adapter)) {
    ZTRACE(TRACE_FAILURE, "ASTK: SetAssetTrackingCfgData: Cannot get hAdapter");
    return 0;
  }
  if (vendor::WifiIsAssetTrackingSupported(adapter.adapterId) == 0) {
    SendEvent("ASTK: The adapter does not suppport Asset Tracking!");
    ZTRACE(TRACE_FAILURE, "ASTK: SetAssetTrackingCfgData: The adapter does not suppport Asset Tracking");
    return 0;
  }
  if (!IsTarlQx9Machine()) {
    SendEvent("ASTK: the machine is not a Tarl and Qx9+ machine!");
    ZTRACE(TRACE_FAILURE, "ASTK: SetAssetTrackingCfgData: The machine does not suppport Asset Tracking");
    return 0;
  }
  AssetTrackingRecord record;
  if (!PrepareAssetTrackingCOnfigData(record))
    ZTRACE(TRACE_FAILURE, "ASTK: SetAssetTrackingCfgData: Error preapare Asset Tracking data");

  const vendor::RequestHeader header = vendor::MakeHeader(static_cast<std::uint32_t>(AssetTrackingRecord::kSize));
  if (record.U32(kEnableFlagOffset) == 1) {
    plat::DWORD allowed = 0;
    if (!ReadUsersChoice(allowed)) {
      char commandLine[16];
      std::snprintf(commandLine, sizeof commandLine, "/CMD:%d", kPromptCommand);
      LaunchAssetTrackingPrompt(commandLine);
      return 0;
    }
    record.SetU32(kEnableFlagOffset, 0);
    if (vendor::WifiSetAssetTrackConfig(adapter.adapterId, &header, &record) == 0)
      ZTRACE(TRACE_PROGRESS, "ASTK: WifiSetAssetTrackConfig() OK with Disable Option");
    else
      ZTRACE(TRACE_PROGRESS, "ASTK: WifiSetAssetTrackConfig() with Disable Option => it might be already disabled");
    if (allowed != 1) {
      ZTRACE(TRACE_FAILURE, "ASTK: User does not allow Asset Tracking");
      return 0;
    }
    record.SetU32(kEnableFlagOffset, 1);
    (void)EnableDeviceWake(adapter.description.c_str());
    ZTRACE(TRACE_PROGRESS, "ASTK: Device Description = %s\n", adapter.description.c_str());
  }
  if (vendor::WifiSetAssetTrackConfig(adapter.adapterId, &header, &record) == 0) {
    SendEvent(record.U32(kEnableFlagOffset) == 1 ? "ASTK: Asset Tracking Enabled!" : "ASTK: Asset Tracking Disabled!");
    ZTRACE(TRACE_PROGRESS, "ASTK: WifiSetAssetTrackConfig() OK size = %d",
           static_cast<int>(AssetTrackingRecord::kSize));
  } else {
    ZTRACE(TRACE_PROGRESS, "ASTK: WifiSetAssetTrackConfig() FAILED size = %d",
           static_cast<int>(AssetTrackingRecord::kSize));
  }
  return 0;
}

}  // namespace zoro
