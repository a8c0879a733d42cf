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

// The latest channel plus up to three older ones.
constexpr std::size_t kMaxChannelHints = 4;
constexpr std::size_t kChannelHintsBuffer = 260;

// Impersonates the logged-on user while a session is active; the service's own account
// otherwise. Ends the impersonation it began.
class CSessionUserScope {
 public:
  CSessionUserScope() : m_bWanted(GetActiveSessionId() != 0), m_scope(m_bWanted) {}
  // Having no active session is not a failure: nothing was to be impersonated and work goes on
  // under the service's account.
  bool Failed() const { return m_bWanted && m_scope.Impersonated() == 0; }

 private:
  // Must stay declared before m_scope, whose initializer reads it; members are initialized in
  // declaration order.
  const bool m_bWanted;
  CImpersonationScope m_scope;
};

// Folds the stored entry into the fresh capture. A band of 0 counts as unset and takes the other
// value; two different non-zero bands become 3. So 0 with a known 2 gives 2, and 1 with a known 2
// gives 3.
void MergeIntoHistory(CNetDetectProfile& current, const CNetDetectProfile& known) {
  if (current.dwBandType == 0) current.dwBandType = known.dwBandType;
  if (known.dwBandType != 0 && known.dwBandType != current.dwBandType) current.dwBandType = 3;

  if (current.channelHints.empty()) {
    current.channelHints = known.channelHints;
  } else {
    // The newest hint is the last of the current list but goes first in the merged one. A latest
    // of 6 with known 1, 6, 11, 36 gives 6, 1, 11, 36; with known 1, 11, 36, 40 the 40 is dropped.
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

// Results of reading one stored record that say the record itself is unusable (a value
// missing, as a rewrite stopped short leaves it, or malformed), not that the read may
// succeed another time.
bool IsRecordUnusable(plat::LONG result) {
  switch (result) {
    case plat::ERROR_FILE_NOT_FOUND:
    case plat::ERROR_INVALID_PARAMETER:
    case plat::ERROR_MORE_DATA:
      return true;
    default:
      return false;
  }
}

// The name the registry steps run as now (the impersonated user, or the service's own
// account); false when it cannot be told.
bool CurrentHiveUser(std::string& user) {
  char name[1024] = {};
  plat::DWORD size = sizeof name;
  if (plat::GetUserNameA(name, &size) == 0) return false;
  name[sizeof name - 1] = '\0';
  user = name;
  return true;
}

// One stored record; false (traced) when a value is missing or unreadable.
bool ReadHistoryRecord(CRegApi& key, CNetDetectProfile& record, plat::LONG& result) {
  // Each value in its order; the first that cannot be read ends the record.
  auto read = [&](const char* name, plat::DWORD& value, const char* failure) {
    // Stores the code in the caller's result, so the value that ends the chain of reads below also
    // supplies the error returned.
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
  // A stored length of 33 is rejected here, before it can be used as the size of the read into the
  // 32-byte array.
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
  // The stored bytes may be fewer than the stored length claims; the smaller count keeps padding
  // out of the SSID.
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
  // Built with an explicit size, limited to the buffer, so the text does not depend on a
  // terminator in the registry value.
  ParseChannelHints(std::string(hints, std::min<std::size_t>(hintsSize, sizeof hints)), list);
  // Assigned only after all values were read, so a failed read leaves the caller's record
  // untouched. FILETIME takes the low half first.
  record = CNetDetectProfile(ssid, static_cast<plat::DOT11_AUTH_ALGORITHM>(auth),
                             static_cast<plat::DOT11_CIPHER_ALGORITHM>(cipher), plat::FILETIME{low, high}, list, band,
                             nullptr, 1, 0);
  return true;
}

}  // namespace

// Returns the first active session other than 0, the services session. 0 therefore stands for no
// user as well as for a failed enumeration.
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

  {
    // The history the capture joins must be the one of the hive it is stored in: after a
    // log-off that is the service account's own, not the last user's.
    CSessionUserScope user;
    if (!user.Failed()) (void)ConnectionHistoryMatchesHive(1);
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

  ZTRACE(TRACE_PROGRESS, "ND: Captured:(%u,%u)%s(%d):(0x%x,0x%x)",
         static_cast<unsigned>(current.timestamp.dwHighDateTime),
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
  // Written back only over the stored history it was read from: a history that is another
  // hive's, or not read completely, would take records from the stored one.
  if (ConnectionHistoryMatchesHive(0) == 0) {
    ZTRACE(TRACE_ANOMALY, "ND: Connection history of this hive not read; UpdateConnectionHistoryInRegistry SKIPPED");
    return;
  }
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
  // Copied because the container keeps its own order, while the registry records are written by
  // timestamp.
  std::vector<CNetDetectProfile> records(nd.s_connectionHistory.begin(), nd.s_connectionHistory.end());
  return WriteIntoRegistry(SortedByTimestamp(std::move(records)), kConnectionHistoryKey, 1, pTrimResult);
}

plat::LONG DeleteConnectionHistoryFromRegistry() {
  CNetDetectLockScope lock;
  return DeleteFromRegistry(kConnectionHistoryKey, 1);
}

// Empties the memory copy only; the registry and s_currentConnectionRecord keep their contents.
void ClearConnectionHistory() {
  ZTRACE(TRACE_PROGRESS, "ND: ClearConnectionHistory");
  CNetDetectLockScope lock;
  ND().s_connectionHistory.clear();
}

namespace {

plat::DWORD ReadStoredHistory(bool& complete) REQUIRES(NetDetectLock()) {
  complete = false;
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
      // No key is a history without records.
      complete = result == static_cast<plat::LONG>(plat::ERROR_FILE_NOT_FOUND);
    } else {
      NetDetectState& nd = ND();
      bool allRead = true;
      std::string name;
      plat::DWORD index = 0;
      plat::LONG enumerated = 0;
      for (; (enumerated = key.EnumKey(index, name)) == 0; ++index) {
        CRegApi subkey;
        std::string subPath = path;
        subPath.append("\\").append(name);
        result = subkey.OpenKey(hive, subPath.c_str(), plat::KEY_READ);
        if (result != 0) {
          ZTRACE(TRACE_ANOMALY, "ND: OpenKey subkey FAILED");
          if (!IsRecordUnusable(result)) allRead = false;
          continue;
        }
        CNetDetectProfile record;
        if (!ReadHistoryRecord(subkey, record, result)) {
          if (!IsRecordUnusable(result)) allRead = false;
          continue;
        }
        auto [it, inserted] = nd.s_connectionHistory.insert(record);
        if (!inserted) {
          ZTRACE(TRACE_ANOMALY, "ND: Duplicated SSID in connection history in the registry");
          // Two copies are what a rewrite stopped short leaves: the later capture is the newer.
          if (it->Timestamp64() < record.Timestamp64()) {
            nd.s_connectionHistory.erase(it);
            nd.s_connectionHistory.insert(record);
          }
        }
      }
      complete = allRead && enumerated == static_cast<plat::LONG>(plat::ERROR_NO_MORE_ITEMS);
    }
  }
  userHive.Reset();
  return static_cast<plat::DWORD>(result);
}

}  // namespace

plat::DWORD ReadConnectionHistoryFromRegistry(plat::BOOL* pbComplete) {
  CNetDetectLockScope lock;
  bool complete = false;
  const plat::DWORD result = ReadStoredHistory(complete);
  if (pbComplete != nullptr) *pbComplete = complete ? 1 : 0;
  return result;
}

plat::BOOL ConnectionHistoryMatchesHive(plat::BOOL bAdoptHive) {
  CNetDetectLockScope lock;
  NetDetectState& nd = ND();
  std::string user;
  if (!CurrentHiveUser(user)) return 0;
  if (user != nd.m_strHistoryUser) {
    if (bAdoptHive == 0) return 0;
    ZTRACE(TRACE_PROGRESS, "ND: Current user is:%s", user.c_str());
    ClearConnectionHistory();
    nd.m_strHistoryUser = user;
    nd.m_bHistoryRead = 0;
  }
  if (nd.m_bHistoryRead == 0) {
    // What is in memory stays (it is newer); the stored records join it.
    const plat::DWORD result = ReadConnectionHistoryFromRegistry(&nd.m_bHistoryRead);
    if (result != 0) {
      ZTRACE(TRACE_ANOMALY, "ND: Failed ReadConnectionHistoryFromRegistry:0x%x", static_cast<unsigned>(result));
    }
  }
  return nd.m_bHistoryRead;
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
      NetDetectState& nd = ND();
      nd.m_strHistoryUser = name;
      result = ReadConnectionHistoryFromRegistry(&nd.m_bHistoryRead);
      if (result != 0) {
        ZTRACE(TRACE_ANOMALY, "ND: Failed ReadConnectionHistoryFromRegistry:0x%x", static_cast<unsigned>(result));
      }
    }
  }
  CaptureConnectionRecord();
  return result;
}

}  // namespace zoro
