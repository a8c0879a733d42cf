// The world's logs: the journal (with its observer), the call log of the suite stand-ins,
// the named-event history and the posted thread messages, each kept in a bounded window.
#include "sim/world/WorldImpl.h"

namespace sim {

namespace {
// Set while this thread delivers entries to the observer, whose own notes then wait for
// the delivery loop instead of starting another.
thread_local bool t_delivering = false;
}  // namespace

// Clears the flag for the calling thread only. A thread on which it stayed set would return from
// FlushObserver at once and deliver nothing.
void ResetJournalThreadLocals() { t_delivering = false; }

// The first argument with that name wins. An absent name gives "", the same as an argument
// recorded with an empty value.
std::string Call::Arg(const std::string& name) const {
  for (const auto& [n, v] : args)
    if (n == name) return v;
  return {};
}

// Runs under the world lock, so the entry is only queued here. The caller must release the lock
// and then call FlushObserver, which takes it again. A thread unknown to the world is noted with
// id 0.
void World::Impl::NoteLocked(const std::string& kind, const std::string& text) {
  ThreadRec* me = Known();
  journal.push_back(JournalEntry{NowLocked(), me ? me->tid : 0, kind, text});
  if (hasObserver.load(std::memory_order_relaxed)) undelivered.push_back(journal.back());
}

void World::Impl::VerifierLocked(const std::string& text) {
  NoteLocked("verifier", text);
  // Copies the entry just made, so the report carries the same time and thread id as the journal.
  verifierReports.push_back(journal.back());
}

// Joins the sections owned by the thread with ", " and gives "" when it owns none.
std::string World::Impl::HeldBy(std::uint32_t tid) const {
  std::string held;
  for (const auto& [section, owner] : heldSections)
    if (owner == tid) held += (held.empty() ? "" : ", ") + HandleText(section);
  return held;
}

std::vector<JournalEntry> World::VerifierReports() const {
  Lock lk(impl_->mu);
  return impl_->verifierReports;
}

void World::Report(const std::string& text) {
  {
    Lock lk(impl_->mu);
    impl_->VerifierLocked(text);
  }
  impl_->FlushObserver();
}

void World::Impl::NamedEventOp(const NamedObject& object, const char* op) {
  // Unnamed objects leave no trace in either log. Setting "Local\Ready" adds a history record and
  // the journal text "set Local\Ready".
  if (object.name.empty()) return;
  ThreadRec* me = Known();
  eventHistory.push_back(World::EventOp{NowLocked(), me ? me->tid : 0, object.name, op});
  NoteLocked("event", std::string(op) + " " + object.name);
}

void World::Impl::FlushObserver() {
  // A note made by the observer itself ends here, because locking observerMu a second time on this
  // thread would hang. The outer loop picks that note up in its next round.
  if (!hasObserver.load() || t_delivering) return;
  QuietScope quiet;  // the delivery's lock orders no threads of a free-running world
  // Held over all rounds, so batches taken by different threads reach the observer one after
  // another, in queue order.
  std::lock_guard<std::mutex> delivery(observerMu);
  t_delivering = true;
  std::vector<JournalEntry> batch;
  for (;;) {
    World::JournalObserver deliver;
    batch.clear();
    {
      Lock lk(mu);
      // The loop ends only when a look under the lock finds nothing queued. With the observer
      // gone, the waiting entries are dropped.
      if (undelivered.empty() || !observer) {
        undelivered.clear();
        break;
      }
      batch.swap(undelivered);
      // The copy keeps the function alive if another thread replaces the observer during the
      // batch, which then still goes to the old one.
      deliver = observer;
    }
    // Called without the world lock, so the observer may use the world's methods.
    for (const JournalEntry& entry : batch) deliver(entry);
  }
  t_delivering = false;
}

void World::SetLogWindow(std::size_t entries) { sim::SetLogWindow(entries); }

// A time or thread id already given is kept; only zeros are filled in. Library "net", function
// "Open", argument h=4, result "0" and identity "user" give the text "net!Open(h=4) = 0 as user".
void World::RecordCall(Call call) {
  {
    Lock lk(impl_->mu);
    ThreadRec* me = impl_->Known();
    if (call.t == 0) call.t = impl_->NowLocked();
    if (call.tid == 0 && me != nullptr) call.tid = me->tid;
    // One string grown in place: a call is recorded at every step of a run.
    std::size_t size = call.library.size() + call.function.size() + call.result.size() + call.identity.size() + 16;
    // The 3 covers ", " and "=". The fixed pieces of the text come to 10 characters, within the 16
    // allowed above.
    for (const auto& [name, value] : call.args) size += name.size() + value.size() + 3;
    std::string text;
    text.reserve(size);
    text.append(call.library).append("!").append(call.function).append("(");
    for (std::size_t i = 0; i < call.args.size(); ++i) {
      if (i != 0) text.append(", ");
      text.append(call.args[i].first).append("=").append(call.args[i].second);
    }
    text.append(")");
    if (!call.result.empty()) text.append(" = ").append(call.result);
    if (!call.identity.empty() && call.identity != "service") text.append(" as ").append(call.identity);
    // The text had to be built first, since the call is moved from here. Journal and call log
    // share one object, which lives until both have dropped it.
    auto kept = std::make_shared<const Call>(std::move(call));
    impl_->journal.push_back(JournalEntry{kept->t, kept->tid, "call", std::move(text), kept});
    if (impl_->hasObserver.load(std::memory_order_relaxed)) impl_->undelivered.push_back(impl_->journal.back());
    impl_->calls.push_back(std::move(kept));
  }
  impl_->FlushObserver();
}

std::vector<Call> World::Calls() const {
  Lock lk(impl_->mu);
  std::vector<Call> out;
  out.reserve(impl_->calls.size());
  for (const auto& call : impl_->calls) out.push_back(*call);
  return out;
}

std::vector<Call> World::CallsTo(const std::string& function) const {
  Lock lk(impl_->mu);
  std::vector<Call> out;
  for (const auto& call : impl_->calls)
    if (call->function == function) out.push_back(*call);
  return out;
}

// With 10 calls made, a window of 4 and a cursor of 3, it returns the 4 kept calls and leaves the
// cursor at 10.
std::vector<Call> World::CallsSince(std::uint64_t* cursor) const {
  Lock lk(impl_->mu);
  std::vector<Call> out;
  impl_->calls.ForEachSince(cursor, [&](const std::shared_ptr<const Call>& call) { out.push_back(*call); });
  return out;
}

void World::Note(const std::string& kind, const std::string& text) {
  {
    Lock lk(impl_->mu);
    impl_->NoteLocked(kind, text);
  }
  impl_->FlushObserver();
}

std::vector<JournalEntry> World::Journal() const {
  Lock lk(impl_->mu);
  return impl_->journal.Snapshot();
}

void World::SetJournalObserver(JournalObserver observer) {
  {
    Lock lk(impl_->mu);
    impl_->observer = std::move(observer);
    impl_->undelivered.clear();  // from now on
    // An empty function stores false, which stops both the queueing and the delivery.
    impl_->hasObserver.store(static_cast<bool>(impl_->observer));
  }
}

std::vector<World::EventOp> World::EventHistory() const {
  Lock lk(impl_->mu);
  return impl_->eventHistory.Snapshot();
}

std::vector<PostedMessage> World::PostedMessages() const {
  Lock lk(impl_->mu);
  return impl_->posted.Snapshot();
}

}  // namespace sim
