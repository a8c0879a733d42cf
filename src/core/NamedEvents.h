// Every named object of the module, in one table: the names other processes of the suite
// know, and the session-local ones the module's own threads share. A unit that opens,
// creates or signals one of them takes its name from here.
#pragma once

namespace zoro::named {

// ---- session-local: the module's own threads ------------------------------------------------
// The auto-apply worker's stop event and the profile-database change it waits on.
inline constexpr const char* kStopAutoApplyThread = "Local\\ZCFGSVC7_STOP_AUTO_APPLY_THREAD_EVENT";
inline constexpr const char* kAutoApplyProfileDb = "Local\\ZCFGSVC7_AUTO_APPLY_PROFILE_DB_EVENT";
// The outcome of an apply: link up, profile failed, apply aborted.
inline constexpr const char* kLinkUpApply = "Local\\ZCFGSVC7_LINKUP_APPLY_EVENT";
inline constexpr const char* kProfileFailApply = "Local\\ZCFGSVC7_PROFILE_FAIL_APPLY_EVENT";
inline constexpr const char* kAbortApply = "Local\\ZCFGSVC7_ABORT_APPLY_EVENT";
// The profile monitor's stop event.
inline constexpr const char* kStopProfileMonitorThread = "Local\\ZCFGSVC7_STOP_PROFILE_MONITOR_THREAD_EVENT";

// ---- global: shared with the suite's other processes ------------------------------------------
// The registry monitor's stop event (only the service sets it).
inline constexpr const char* kZoroThreadShutdown = "Global\\VARNEL_ZORO_THREAD_SHUTDOWN_EVENT";
// A request to re-read the control settings, and the answer that it was handled.
inline constexpr const char* kXpRegMon = "Global\\KESTO_XP_REG_MON_EVENT";
inline constexpr const char* kXpRegMonDone = "Global\\VARNEL_XP_REG_MON_DONE_EVENT";
inline constexpr const char* kAssetTrackingPrompt = "Global\\VARNEL_ASSET_TRACKING_PROMPT";
inline constexpr const char* kSettingsUpdate = "Global\\VARNEL_SETTINGS_UPDATE_EVENT";
// Changes of the suite's profile database.
inline constexpr const char* kProfileUpdate = "Global\\VARNEL_WLAN_PROFILE_UPDATE_EVENT";
inline constexpr const char* kProfileOrderUpdate = "Global\\VARNEL_WLAN_PROFILE_ORDER_UPDATE_EVENT";
inline constexpr const char* kProfileAdded = "Global\\VARNEL_WLAN_PROFILE_ADDED_EVENT";
inline constexpr const char* kProfileDelete = "Global\\VARNEL_WLAN_PROFILE_DELETE_EVENT";
inline constexpr const char* kNetworkExclude = "Global\\VARNEL_WLAN_NETWORK_EXCLUDE_EVT";
inline constexpr const char* kDeleteAcmProfile = "Global\\VARNEL_ZCFGSVC7_DELETE_ACM_PROFILE";

}  // namespace zoro::named
