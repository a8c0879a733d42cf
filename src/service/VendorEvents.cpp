#include "service/VendorEvents.h"

#include <atomic>
#include <cstring>
#include <new>

#include "assettracking/AssetTracking.h"
#include "core/MessageIds.h"
#include "core/OperatingMode.h"
#include "core/ServiceRequests.h"
#include "netdetect/NetDetect.h"
#include "runtime/Trace.h"
#include "service/OperatingModes.h"
#include "service/ServiceModule.h"
#include "vendorapi/KestoApi.h"

namespace zoro {

namespace {

// The four-byte sequence number takes up bytes 44 to 47 of network-found data, so the data must be
// at least 48 bytes long to hold it.
constexpr std::size_t kSequenceNumberOffset = 44;

// The callback's thread writes these while the main thread may read them.
// Bind and resume: re-arm the pending indication timer, or resume automatic connection.
void BindAndResumeSteps() {
  ZTRACE(TRACE_PROGRESS, "IC: Rcvd BIND/VARNEL_WIFI_RESUME_EVENT");
  NetDetectState& nd = ND();
  if (nd.s_bICIndicationPending.load() != 0) {
    ZTRACE(TRACE_PROGRESS, "ICP: SetQueryICIndicationPendingTimer:%d", static_cast<int>(plat::GetTickCount()));
    if (SetQueryICIndicationPendingTimer(GetICPendingTimeMs()) == 0) {
      ZTRACE(TRACE_FAILURE, "ICP: SetQueryICIndicationPendingTimer FAILED");
    }
  } else if (IsSolvane7Mode() != 0) {
    SetAutoApplyTimer(nd.s_bICEnabled.load() != 0 ? 10000 : 0, 60000);
  }
  ZTRACE(TRACE_PROGRESS, "IC: BIND/VARNEL_WIFI_RESUME_EVENT - processed");
}

void SignalIfPresent(plat::HANDLE event) {
  if (event != nullptr) plat::SetEvent(event);
}

}  // namespace

void DorvexEventCallback(const vendor::VendorEvent* event, std::uint64_t context) {
  if (event == nullptr) return;
  ZTRACE(TRACE_PROGRESS, "DORVEXEventCallback - Evt ID: 0x%X", static_cast<unsigned>(event->eventId));

  auto* copy = new (std::nothrow) vendor::VendorEvent;
  if (copy == nullptr) return;
  std::memcpy(copy, event, sizeof(*copy));
  copy->data = nullptr;

  // Data of an absurd size is dropped: the record still travels, without data. A block one
  // byte longer than the data keeps text data nul-terminated.
  const std::size_t size = event->dataSize;
  if (size != 0 && size <= kMaxVendorEventData && event->data != nullptr) {
    auto* block = new (std::nothrow) std::uint8_t[size + 1]();
    if (block != nullptr) {
      std::memcpy(block, event->data, size);
      copy->data = block;
    }
  }

  if (copy->eventId == VARNEL_WIFI_NETWORK_FOUND && copy->data != nullptr) {
    CServiceModule* module = ServiceModuleObject();
    if (module != nullptr) {
      const std::uint32_t sequence = vendor::ReadU32(copy->data, size, kSequenceNumberOffset);
      const std::uint32_t now = plat::GetTickCount();
      NetDetectState& nd = ND();
      nd.m_dwZOroProcessedSeqNum.store(sequence);
      nd.m_dwNetworkFoundTimestamp.store(now);
      ZTRACE(TRACE_PROGRESS, "ICP: m_dwNetworkFoundTimestamp(%d): %d", static_cast<int>(sequence),
             static_cast<int>(now));
    }
  }

  // A main thread that has ended may have left its id to another thread.
  const auto threadId = static_cast<plat::DWORD>(context);
  CServiceModule* module = ServiceModuleObject();
  const bool mainThreadAlive = module != nullptr && module->m_dwThreadId == threadId;
  if (context == 0 || !mainThreadAlive ||
      plat::PostThreadMessageA(threadId, WM_VENDOR_EVENT_MSG,
                               static_cast<plat::WPARAM>(static_cast<std::intptr_t>(copy->eventId)),
                               reinterpret_cast<plat::LPARAM>(copy)) == 0) {
    // Nobody will take it: the event is lost, its copy is released here.
    FreeVendorEventCopy(copy);
  }
}

// Only for copies from the callback, since both blocks must come from new. The data goes first,
// while the record that points to it still exists.
void FreeVendorEventCopy(vendor::VendorEvent* copy) {
  if (copy == nullptr) return;
  delete[] copy->data;
  delete copy;
}

void CServiceModule::HandleEvent(std::int32_t eventId, vendor::VendorEvent* record) {
  ZFUNC_SCOPE("CServiceModule::HandleEvent");
  switch (eventId) {
    case VARNEL_WIFI_LINK_UP_EVENT:
      ZTRACE(TRACE_PROGRESS, "Rcvd VARNEL_WIFI_LINK_UP_EVENT");
      SignalIfPresent(m_hLinkUpApplyEvent.Get());
      break;
    case VARNEL_WIFI_LINK_DOWN_EVENT:
      ZTRACE(TRACE_PROGRESS, "Rcvd VARNEL_WIFI_LINK_DOWN_EVENT");
      SignalIfPresent(m_hProfileFailApplyEvent.Get());
      break;
    case VARNEL_WIFI_BIND_EVENT:
      ZTRACE(TRACE_PROGRESS, "ASTK: VARNEL_WIFI_BIND_EVENT");
      RefreshAdapter();
      UpdateProfilesInDriver(1);
      CAssetTracking::SetAssetTrackingCfgData();
      BindAndResumeSteps();
      break;
    case VARNEL_WIFI_UNBIND_EVENT: {
      ZTRACE(TRACE_PROGRESS, "ND: VARNEL_WIFI_UNBIND_EVENT");
      NetDetectState& nd = ND();
      if (nd.s_bICEnabled.load() != 0) CancelICPendingTimer();
      ClearDriverContentCache();
      nd.s_bICIndicationPending.store(0);
      nd.s_bICAdapterIdle.store(1);
      RefreshAdapter();
      SetAutoApplyTimer(-1, 0);
      break;
    }
    case PROFILE_FAIL_EVENT:
      ZTRACE(TRACE_FAILURE, "Rcvd PROFILE_FAIL_EVENT");
      break;
    case VARNEL_WIFI_NETWORK_FOUND:
      ZTRACE(TRACE_PROGRESS, "ICP: VARNEL_WIFI_NETWORK_FOUND handler: %d", static_cast<int>(plat::GetTickCount()));
      ProcessNetworkFoundMessage(record);
      StopICScanInDriver();
      RearmIC(0, 1);
      break;
    case VARNEL_WIFI_AUTH_SUCCESS:
      ZTRACE(TRACE_PROGRESS, "Rcvd VARNEL_WIFI_AUTH_SUCCESS");
      break;
    case VARNEL_WIFI_AUTH_FAILED:
      ZTRACE(TRACE_FAILURE, "Rcvd VARNEL_WIFI_AUTH_FAILED");
      break;
    case VARNEL_WIFI_CONNECTION_CHECK_EVENT:
      // Queued behind what is already waiting, handled in this order.
      plat::PostThreadMessageA(m_dwThreadId, WM_CERT_EXPIRY_MSG, 0, 0);
      plat::PostThreadMessageA(m_dwThreadId, WM_VERIFY_ITADMIN_POLICIES, 0, 0);
      break;
    case VARNEL_WIFI_RESUME_EVENT:
      BindAndResumeSteps();
      break;
    default:
      break;
  }
}

}  // namespace zoro
