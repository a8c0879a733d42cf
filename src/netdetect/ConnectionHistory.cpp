// The per-user connection history: the networks the adapter has been connected to, with
// band, recent channels and the time of the last capture, kept in memory and mirrored in
// the user's hive under "ConnectionHistory".
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "netdetect/NetDetect.h"
#include "netdetect/WlanApi.h"
#include "platform/Sessions.h"
#include "runtime/Owners.h"
#include "runtime/RegApi.h"
#include "runtime/Trace.h"
#include "runtime/UserImpersonation.h"

namespace zoro {

namespace {

constexpr std::size_t kMaxChannelHints = 4;
constexpr std::size_t kChannelHintsBuffer = 260;

// Impersonates the logged-on user while a session is active; the service's own account
// otherwise. Ends the impersonation it began.
class CSessionUserScope {
 public:
  CSessionUserScope() : m_bWanted(GetActiveSessionId() != 0), m_scope(m_bWanted) {}
  bool Failed() const { return m_bWanted && m_scope.Impersonated() == 0; }

 private:
  const bool m_bWanted;
  CImpersonationScope m_scope;
};

void MergeIntoHistory(CNetDetectProfile& current, const CNetDetectProfile& known) {
  if (current.dwBandType == 0) current.dwBandType = known.dwBandType;
  if (known.dwBandType != 0 && known.dwBandType != current.dwBandType) current.dwBandType = 3;

  if (current.channelHints.empty()) {
    current.channelHints = known.channelHints;
  } else {
    const ChannelHint latest = current.channelHints.back();
    ChannelHintList merged;
    merged.reserve(kMaxChannelHints);
    merged.push_back(latest);
    for (const ChannelHint& hint : known.channelHints) {
      if (merged.size() == kMaxChannelHints) break;
      if (!(hint == latest)) merged.push_back(hint);
    }
    current.channelHints = std::move(merged);
  }
}

// One stored record; false (traced) when a value is missing or unreadable.
bool ReadHistoryRecord(CRegApi& key, CNetDetectProfile& record, plat::LONG& result) {
  // Each value in its order; the first that cannot be read ends the record.
  auto read = [&](const char* name, plat::DWORD& value, const char* failure) {
    result = key.QueryValue(name, value);
    if (result != 0) ZTRACE(TRACE_FAILURE, failure);  // a text without a conversion
    return result == 0;
  };
  plat::DWORD auth = 0, cipher = 0, high = 0, low = 0, length = 0, band = 0;
  if (!read("authAlgorithm", auth, "ND: read AUTHALGORITHM FAILED") ||
      !read("cipherAlgorithm", cipher, "ND: read CIPHERALGORITHM FAILED") ||
      !read("dwHighDateTime", high, "ND: read DWHIGHDATETIME FAILED") ||
      !read("dwLowDateTime", low, "ND: read DWLOWDATETIME FAILED") ||
      !read("uSSIDLength", length, "ND: read USSIDLENGTH FAILED")) {
    return false;
  }
  if (length > plat::DOT11_SSID_MAX_LENGTH) {
    // Never used as a capacity: the SSID buffer holds 32 bytes.
    ZTRACE(TRACE_FAILURE, "ND: read USSIDLENGTH out of range:%u", static_cast<unsigned>(length));
    result = static_cast<plat::LONG>(plat::ERROR_INVALID_PARAMETER);
    return false;
  }
  plat::UCHAR ssidBytes[plat::DOT11_SSID_MAX_LENGTH] = {};
  plat::DWORD ssidSize = length;
  if ((result = key.QueryValue("ucSSID", ssidBytes, ssidSize)) != 0) {
    ZTRACE(TRACE_FAILURE, "ND: read UCSSID FAILED");
    return false;
  }
  const plat::DOT11_SSID ssid = MakeSsid(ssidBytes, std::min<plat::DWORD>(ssidSize, length));
  ZTRACE(TRACE_PROGRESS, " ND: Read:%s", SsidText(ssid).c_str());
  if (!read("dwBandType", band, "ND: read BANDTYPE FAILED")) return false;
  char hints[kChannelHintsBuffer] = {};
  plat::DWORD hintsSize = sizeof hints;
  if ((result = key.QueryValue("channelHints", hints, hintsSize)) != 0) {
    ZTRACE(TRACE_FAILURE, "ND: read CHANNELHINTS FAILED");
    return false;
  }
  ChannelHintList list;
  ParseChannelHints(std::string(hints, std::min<std::size_t>(hintsSize, sizeof hints)), list);
  record = CNetDetectProfile(ssid, static_cast<plat::DOT11_AUTH_ALGORITHM>(auth),
                             static_cast<plat::DOT11_CIPHER_ALGORITHM>(cipher), plat::FILETIME{low, high}, list, band,
                             nullptr, 1, 0);
  return true;
}

}  // namespace

plat::DWORD GetActiveSessionId() {
  CScopedWtsMemory<plat::WTS_SESSION_INFOA> sessionList;
  plat::DWORD count = 0;
  if (plat::WTSEnumerateSessionsA(plat::WTS_CURRENT_SERVER_HANDLE, 0, 1, sessionList.Put(), &count) == 0) {
    ZTRACE(TRACE_FAILURE, "ND: WTSEnumerateSessions FAILED:0x%x", static_cast<unsigned>(plat::GetLastError()));
    return 0;
  }
  const plat::WTS_SESSION_INFOA* sessions = sessionList.Get();
  plat::DWORD id = 0;
  for (plat::DWORD i = 0; i < count && sessions != nullptr; ++i) {
    if (sessions[i].SessionId != 0 && sessions[i].State == plat::WTSActive) {
      id = sessions[i].SessionId;
      break;
    }
  }
  return id;
}

plat::DWORD CaptureConnectionRecord() {
  ZTRACE(TRACE_PROGRESS, "ND: CaptureConnectionRecord");
  // Declared before the lock: the handle is closed after the lock is released.
  CWlanApi wlanApi;
  CNetDetectLockScope lock;
  NetDetectState& nd = ND();

  wlanApi.Open();
  const plat::DWORD result = wlanApi.CurrentConnection(nd.s_currentConnectionRecord);
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: wlanApi.CurrentConnection( s_currentConnectionRecord FAILED!");
    return result;
  }

  CNetDetectProfile& current = nd.s_currentConnectionRecord;
  auto [it, inserted] = nd.s_connectionHistory.insert(current);
  if (!inserted) {
    MergeIntoHistory(current, *it);
    nd.s_connectionHistory.erase(it);
    if (!nd.s_connectionHistory.insert(current).second) {
      ZTRACE(TRACE_FAILURE, "ND: Attempt to update Connection History FAILED!");
      return 0;
    }
  }

  ZTRACE(TRACE_PROGRESS, "ND: Captured:(%u,%u)%s(%d):(0x%x,0x%x)", static_cast<unsigned>(current.timestamp.dwHighDateTime),
         static_cast<unsigned>(current.timestamp.dwLowDateTime), SsidText(current.ssid).c_str(),
         static_cast<int>(current.ssid.uSSIDLength), static_cast<unsigned>(current.authAlgorithm),
         static_cast<unsigned>(current.cipherAlgorithm));

  UpdateConnectionHistoryInRegistry();
  return 0;
}

void UpdateConnectionHistoryInRegistry() {
  ZTRACE(TRACE_PROGRESS, "ND: UpdateConnectionHistoryInRegistry");
  CNetDetectLockScope lock;
  CSessionUserScope user;
  if (user.Failed()) {
    ZTRACE(TRACE_FAILURE, "ND: Failed to impersonate logon user");
    return;
  }
  // The new records go over the old ones and the surplus goes last, so a write cut short
  // never leaves the user without a history.
  plat::LONG trimmed = 0;
  const plat::LONG written = WriteConnectionHistoryIntoRegistry(&trimmed);
  if (trimmed != 0) {
    ZTRACE(TRACE_ANOMALY, "ND: Failed DeleteConnectionHistoryFromRegistry:0x%x", static_cast<unsigned>(trimmed));
  }
  if (written != 0) {
    ZTRACE(TRACE_FAILURE, "ND: Failed WriteConnectionHistoryIntoRegistry:0x%x", static_cast<unsigned>(written));
  }
}

plat::LONG WriteConnectionHistoryIntoRegistry(plat::LONG* pTrimResult) {
  CNetDetectLockScope lock;
  const NetDetectState& nd = ND();
  std::vector<CNetDetectProfile> records(nd.s_connectionHistory.begin(), nd.s_connectionHistory.end());
  return WriteIntoRegistry(SortedByTimestamp(std::move(records)), kConnectionHistoryKey, 1, pTrimResult);
}

plat::LONG DeleteConnectionHistoryFromRegistry() {
  CNetDetectLockScope lock;
  return DeleteFromRegistry(kConnectionHistoryKey, 1);
}

void ClearConnectionHistory() {
  ZTRACE(TRACE_PROGRESS, "ND: ClearConnectionHistory");
  CNetDetectLockScope lock;
  ND().s_connectionHistory.clear();
}

plat::DWORD ReadConnectionHistoryFromRegistry() {
  CNetDetectLockScope lock;
  CScopedKey userHive;
  plat::LONG result = plat::RegOpenCurrentUser(plat::KEY_READ, userHive.Put());
  if (result != 0) {
    ZTRACE(TRACE_FAILURE, "ND: Failed to get ROOT HKEY of current user");
    return static_cast<plat::DWORD>(result);
  }
  plat::HKEY hive = userHive.Get();
  const std::string path = std::string(kNetDetectRootKey) + "\\" + kConnectionHistoryKey;
  {
    CRegApi key;
    result = key.OpenKey(hive, path.c_str(), plat::KEY_READ);
    if (result != 0) {
      ZTRACE(TRACE_FAILURE, "ND: OpenKey FAILED:%s:%d", path.c_str(), static_cast<int>(result));
    } else {
      NetDetectState& nd = ND();
      std::string name;
      for (plat::DWORD index = 0; key.EnumKey(index, name) == 0; ++index) {
        CRegApi subkey;
        std::string subPath = path;
        subPath.append("\\").append(name);
        result = subkey.OpenKey(hive, subPath.c_str(), plat::KEY_READ);
        if (result != 0) {
          ZTRACE(TRACE_ANOMALY, "ND: OpenKey subkey FAILED");
          continue;
        }
        CNetDetectProfile record;
        if (!ReadHistoryRecord(subkey, record, result)) continue;
        if (!nd.s_connectionHistory.insert(record).second) {
          ZTRACE(TRACE_ANOMALY, "ND: Duplicated SSID in connection history in the registry");
        }
      }
    }
  }
  userHive.Reset();
  return static_cast<plat::DWORD>(result);
}

plat::DWORD UpdateConnectionHistoryInMiddlewareForCurrentLogonUser() {
  ZTRACE(TRACE_PROGRESS, "ND: UpdateConnectionHistoryInMiddlewareForCurrentLogonUser");
  CNetDetectLockScope lock;
  plat::DWORD result = 0;
  {
    CSessionUserScope user;
    if (user.Failed()) {
      ZTRACE(TRACE_FAILURE, "ND: Failed to impersonate logon user");
      result = plat::ERROR_GEN_FAILURE;
    } else {
      char name[1024] = {};
      plat::DWORD size = sizeof name;
      if (plat::GetUserNameA(name, &size) == 0) name[0] = '\0';
      name[sizeof name - 1] = '\0';
      ZTRACE(TRACE_PROGRESS, "ND: Current user is:%s", name);
      ClearConnectionHistory();
      result = ReadConnectionHistoryFromRegistry();
      if (result != 0) {
        ZTRACE(TRACE_ANOMALY, "ND: Failed ReadConnectionHistoryFromRegistry:0x%x", static_cast<unsigned>(result));
      }
    }
  }
  CaptureConnectionRecord();
  return result;
}

}  // namespace zoro
