// The vendor service's apply, disconnect and event delivery.
#include <cstdio>
#include <cstring>

#include "sim/world/Wireless.h"
#if !defined(_WIN32)
#include "sim/world/FreeRunning.h"
#endif

namespace sim {

namespace {
// Deliveries on the calling thread: a callback that unregisters must not wait for itself.
thread_local int t_delivering = 0;
}  // namespace

// Clears the count of the calling thread only; other threads keep theirs.
void ResetWifiThreadLocals() { t_delivering = 0; }

using namespace wifirec;

namespace {
constexpr std::int32_t kLinkUp = 0x100;
constexpr std::int32_t kLinkDown = 0x101;
constexpr std::uint32_t kInvalidParameter = 87;
constexpr std::uint32_t kNotFound = 1168;

std::string Hex(std::uint32_t v) {
  char s[16];
  // The longest result, "0xFFFFFFFF", takes 10 characters and a NUL, so 16 bytes are enough.
  std::snprintf(s, sizeof s, "0x%X", v);
  return s;
}
}  // namespace

void Wireless::SetApplyBehaviour(const std::string& profileName, ApplyBehaviour behaviour) {
  std::lock_guard lock(mu_);
  behaviours_[profileName] = behaviour;
}

void Wireless::SetDefaultApplyBehaviour(ApplyBehaviour behaviour) {
  std::lock_guard lock(mu_);
  defaultBehaviour_ = behaviour;
}

// A profile without its own entry gets the default behaviour. This takes the lock itself, so
// StartApply calls it before opening its own locked block.
ApplyBehaviour Wireless::BehaviourFor(const std::string& profileName) const {
  std::lock_guard lock(mu_);
  auto it = behaviours_.find(profileName);
  return it != behaviours_.end() ? it->second : defaultBehaviour_;
}

std::vector<AppliedProfile> Wireless::Applied() const {
  std::lock_guard lock(mu_);
  return applied_.Snapshot();
}

std::uint32_t Wireless::Apply(std::uint32_t adapterId, const Bytes& record) {
  AppliedProfile a;
  a.adapterId = adapterId;
  a.record = record;
  // A short record is filled up with zeros and a long one is cut to 3660 bytes, so the field
  // offsets used from here on lie inside it.
  a.record.resize(kProfileRecordSize, 0);
  a.name = GetText(a.record, profile::kName, profile::kNameSize);
  a.type = Get32(a.record, profile::kProfileType);
  return StartApply(adapterId, std::move(a));
}

std::uint32_t Wireless::ApplyByName(std::uint32_t adapterId, const std::string& name, std::uint32_t type) {
  AppliedProfile a;
  a.adapterId = adapterId;
  a.name = name;
  a.type = type;
  a.byName = true;
  {
    std::lock_guard lock(mu_);
    const WifiProfileStore::Stored* s = native_.Find(name, type);
    // The native store wins when both stores hold the name. The type works as a mask in Find, so 0
    // accepts a profile of any type.
    if (s == nullptr) s = suite_.Find(name, type);
    if (s != nullptr) a.record = s->record;
  }
  // When no stored record was found, a blank one is built with just the name and type. Its SSID
  // stays empty, and AnswerApply later reads that empty text.
  if (a.record.empty()) {
    a.record.assign(kProfileRecordSize, 0);
    PutText(a.record, profile::kName, profile::kNameSize, name);
    Put32(a.record, profile::kProfileType, type);
  }
  return StartApply(adapterId, std::move(a));
}

// Common end of both apply calls. A refusal is returned at once, while an accepted apply returns 0
// and gets its link result later from the scheduled AnswerApply. Refused attempts are logged in
// applied_ too.
std::uint32_t Wireless::StartApply(std::uint32_t adapterId, AppliedProfile a) {
  WirelessHost& host = Host();
  a.t = host.NowMs();
  ApplyBehaviour b = BehaviourFor(a.name);
  std::uint64_t seq = 0, gen = 0;
  {
    std::lock_guard lock(mu_);
    if (FindAdapter(adapterId) == nullptr)
      a.result = kInvalidParameter;
    else if (b.outcome == ApplyOutcome::Fail)
      a.result = b.error;
    else
      a.result = 0;
    // Numbers the accepted applies of each adapter so that only the latest is answered. If one
    // apply gets 1 and a second gets 2 before the first is answered, the first finds 2 in
    // AnswerApply and stops. An apply with outcome Nothing also takes a number, so it silences an
    // earlier one although it brings no answer itself.
    if (a.result == 0) seq = ++applySeq_[adapterId];
    gen = generation_;
    // The log takes a full copy here, because the record is moved out of this object below.
    applied_.push_back(a);
  }
  if (a.result != 0 || b.outcome == ApplyOutcome::Nothing) return a.result;
  Bytes record = std::move(a.record);
  host.Schedule(b.delayMs, [this, adapterId, seq, gen, outcome = b.outcome, record = std::move(record)]() mutable {
    {
      std::lock_guard lock(mu_);
      // The generation was noted when the work was scheduled; if it has changed since, the answer
      // belongs to an earlier state and is dropped.
      if (gen != generation_) return;
    }
    AnswerApply(adapterId, seq, outcome, std::move(record));
  });
  return 0;
}

void Wireless::AnswerApply(std::uint32_t adapterId, std::uint64_t seq, ApplyOutcome outcome, Bytes record) {
  // Both texts must be read now, since the record is moved into the adapter further down.
  std::string name = GetText(record, profile::kName, profile::kNameSize);
  std::string ssid = GetText(record, profile::kSsid, profile::kSsidSize);
  bool up = outcome == ApplyOutcome::LinkUp || (outcome == ApplyOutcome::ByRange && InRange(ssid));
  {
    std::lock_guard lock(mu_);
    WifiAdapter* a = FindAdapter(adapterId);
    // A later apply or a disconnect took over: this one is never answered.
    if (a == nullptr || applySeq_[adapterId] != seq) return;
    if (up) {
      a->connection.connected = true;
      a->connection.profileName = name;
      a->connection.ssid = ssid;
      a->currentProfile = std::move(record);
    } else {
      a->connection.connected = false;
      a->connection.profileName.clear();
      a->connection.ssid.clear();
      a->currentProfile.reset();
    }
  }
  // The note and the delivery come after the locked block: Deliver takes the lock itself, and the
  // callbacks it runs may call back into this object.
  Host().Note("note", "KestoApi: apply of " + name + (up ? " connected" : " failed"));
  Deliver(adapterId, up ? kLinkUp : kLinkDown, {});
}

// The connection state is cleared before the call returns, but the link-down event is scheduled
// with delay 0 instead of being delivered from inside the call. The event is sent even if the
// adapter was not connected.
std::uint32_t Wireless::Disconnect(std::uint32_t adapterId) {
  std::uint64_t gen;
  {
    std::lock_guard lock(mu_);
    WifiAdapter* a = FindAdapter(adapterId);
    if (a == nullptr) return kInvalidParameter;
    // Makes the number of a pending apply stale, so its answer cannot bring the link up again
    // after this disconnect.
    ++applySeq_[adapterId];
    a->connection.connected = false;
    a->connection.profileName.clear();
    a->connection.ssid.clear();
    a->currentProfile.reset();
    gen = generation_;
  }
  Host().Schedule(0, [this, adapterId, gen] {
    {
      std::lock_guard lock(mu_);
      if (gen != generation_) return;
    }
    Deliver(adapterId, kLinkDown, {});
  });
  return 0;
}

// ---- events -----------------------------------------------------------------------------

std::uint32_t Wireless::RegisterEventCallback(VendorEventCallback callback, std::uint64_t context) {
  if (callback == nullptr) return kInvalidParameter;
#if !defined(_WIN32)
  SyncRelease(&callbacks_);  // the registrar's work happens before the callbacks'
#endif
  std::lock_guard lock(mu_);
  for (auto& c : callbacks_) {
    // The function pointer is the identity: registering it again replaces its context and adds no
    // second entry, so it runs once per event.
    if (c.callback == callback) {
      c.context = context;
      return 0;
    }
  }
  callbacks_.push_back(Callback{callback, context});
  return 0;
}

std::uint32_t Wireless::UnregisterEventCallback(VendorEventCallback callback) {
  bool found = false;
  {
    std::lock_guard lock(mu_);
    for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
      if (it->callback == callback) {
        // Deliveries that copy the list after this no longer see the callback. One that copied it
        // earlier has already raised delivering_, which the wait below covers.
        callbacks_.erase(it);
        found = true;
        break;
      }
    }
  }
  if (!found) return kNotFound;
  // A delivery in progress may still call it: wait until it has returned (not from inside
  // a callback, which would wait for itself).
  if (t_delivering == 0) {
    // The lock must be free here. A delivery raises delivering_ before it takes the lock to copy
    // its targets, so waiting with the lock held could block both threads.
    Host().WaitUntil([this] { return delivering_.load() == 0; }, "vendor event callbacks in progress");
#if !defined(_WIN32)
    SyncAcquire(&delivering_);  // what the callbacks did happens before what the caller does next
#endif
  }
  return 0;
}

std::size_t Wireless::EventCallbackCount() const {
  std::lock_guard lock(mu_);
  return callbacks_.size();
}

// The data moves into the scheduled work, so the caller's buffer need not outlive the call. As
// with applies, an event from an older generation is dropped.
void Wireless::RaiseEvent(std::int32_t id, Bytes data, std::uint64_t delayMs, std::uint32_t adapterId) {
  std::uint64_t gen;
  {
    std::lock_guard lock(mu_);
    gen = generation_;
  }
  Host().Schedule(delayMs, [this, id, adapterId, gen, data = std::move(data)] {
    {
      std::lock_guard lock(mu_);
      if (gen != generation_) return;
    }
    Deliver(adapterId, id, data);
  });
}

std::vector<RaisedEvent> Wireless::RaisedEvents() const {
  std::lock_guard lock(mu_);
  return raised_.Snapshot();
}

void Wireless::Deliver(std::uint32_t adapterId, std::int32_t id, const Bytes& data) {
  // Counted across the callbacks: unregistering waits until they have returned.
  const std::uint64_t epoch = deliveryEpoch_.load();
  // Must come before the targets are copied. Otherwise UnregisterEventCallback could remove a
  // callback, see a count of 0 and return while this delivery still holds a copy of it.
  ++delivering_;
  ++t_delivering;
  std::vector<Callback> targets;
  {
    std::lock_guard lock(mu_);
    // The calls run over a copy without the lock, so a callback can register or unregister without
    // disturbing the loop. A callback removed after this point is still called for this event.
    targets = callbacks_;
  }
#if !defined(_WIN32)
  SyncAcquire(&callbacks_);
#endif
  // The record and its data live only during the calls, as the vendor service's do.
  Bytes copy = data;
  // Aligned to 8 because the callbacks see these bytes as a struct with a pointer at offset 24.
  alignas(8) std::uint8_t record[kVendorEventSize] = {};
  Put32(record, kVendorEventSize, event::kAdapterId, adapterId);
  std::memcpy(record + event::kId, &id, 4);
  Put32(record, kVendorEventSize, event::kDataSize, static_cast<std::uint32_t>(copy.size()));
  // An event without data carries size 0 and a null pointer.
  std::uint8_t* dataPtr = copy.empty() ? nullptr : copy.data();
  std::memcpy(record + event::kData, &dataPtr, sizeof dataPtr);
  for (const auto& c : targets) c.callback(reinterpret_cast<const vendor::VendorEvent*>(record), c.context);
  // The bytes are zeroed once the last callback has returned, so a callback that needs the data
  // later must copy it during its call.
  Wipe(copy.data(), copy.size());
#if !defined(_WIN32)
  SyncRelease(&delivering_);
#endif
  --t_delivering;
  // The shared count is lowered only if the epoch is the one read at the start; the thread's own
  // count is lowered in either case.
  if (deliveryEpoch_.load() == epoch) --delivering_;

  WirelessHost& host = Host();
  // Comes after the count was lowered, so whatever reacts to the change sees the new value.
  host.Changed();
  {
    std::lock_guard lock(mu_);
    // Logged after the calls, so a callback that asks for RaisedEvents does not find its own event
    // yet. An event with no callbacks is logged too, with a count of 0.
    raised_.push_back(RaisedEvent{host.NowMs(), adapterId, id, data, static_cast<int>(targets.size())});
  }
  host.Note("note", "KestoApi: event " + Hex(static_cast<std::uint32_t>(id)) + " to " + std::to_string(targets.size()) +
                        " callback(s)");
}

}  // namespace sim
