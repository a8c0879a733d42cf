// The world's logs: the journal (with its observer), the call log of the suite stand-ins,
// the named-event history and the posted thread messages.
#include "sim/world/WorldImpl.h"

namespace sim {

namespace {
// Set while this thread delivers entries to the observer, whose own notes then wait for
// the delivery loop instead of starting another.
thread_local bool t_delivering = false;
}  // namespace

std::string Call::Arg(const std::string& name) const {
  for (const auto& [n, v] : args)
    if (n == name) return v;
  return {};
}

void World::Impl::NoteLocked(const std::string& kind, const std::string& text) {
  ThreadRec* me = Known();
  journal.push_back(JournalEntry{NowLocked(), me ? me->tid : 0, kind, text});
}

void World::Impl::VerifierLocked(const std::string& text) {
  NoteLocked("verifier", text);
  verifierReports.push_back(journal.back());
}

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
  if (object.name.empty()) return;
  ThreadRec* me = Known();
  eventHistory.push_back(World::EventOp{NowLocked(), me ? me->tid : 0, object.name, op});
  NoteLocked("event", std::string(op) + " " + object.name);
}

void World::Impl::FlushObserver() {
  if (!hasObserver.load() || t_delivering) return;
  std::lock_guard<std::mutex> delivery(observerMu);
  t_delivering = true;
  for (;;) {
    std::vector<JournalEntry> batch;
    World::JournalObserver deliver;
    {
      Lock lk(mu);
      if (observed >= journal.size() || !observer) {
        observed = journal.size();
        break;
      }
      batch.assign(journal.begin() + static_cast<std::ptrdiff_t>(observed), journal.end());
      observed = journal.size();
      deliver = observer;
    }
    for (const JournalEntry& entry : batch) deliver(entry);
  }
  t_delivering = false;
}

void World::RecordCall(Call call) {
  {
    Lock lk(impl_->mu);
    ThreadRec* me = impl_->Known();
    if (call.t == 0) call.t = impl_->NowLocked();
    if (call.tid == 0 && me != nullptr) call.tid = me->tid;
    std::string text = call.library + "!" + call.function + "(";
    for (std::size_t i = 0; i < call.args.size(); ++i)
      text += (i ? ", " : "") + call.args[i].first + "=" + call.args[i].second;
    text += ")";
    if (!call.result.empty()) text += " = " + call.result;
    if (!call.identity.empty() && call.identity != "service") text += " as " + call.identity;
    impl_->journal.push_back(JournalEntry{call.t, call.tid, "call", text});
    impl_->calls.push_back(std::move(call));
  }
  impl_->FlushObserver();
}

std::vector<Call> World::Calls() const {
  Lock lk(impl_->mu);
  return impl_->calls;
}

std::vector<Call> World::CallsTo(const std::string& function) const {
  Lock lk(impl_->mu);
  std::vector<Call> out;
  for (const Call& call : impl_->calls)
    if (call.function == function) out.push_back(call);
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
  return impl_->journal;
}

void World::SetJournalObserver(JournalObserver observer) {
  {
    Lock lk(impl_->mu);
    impl_->observer = std::move(observer);
    impl_->observed = impl_->journal.size();  // from now on
    impl_->hasObserver.store(static_cast<bool>(impl_->observer));
  }
}

std::vector<World::EventOp> World::EventHistory() const {
  Lock lk(impl_->mu);
  return impl_->eventHistory;
}

std::vector<PostedMessage> World::PostedMessages() const {
  Lock lk(impl_->mu);
  return impl_->posted;
}

}  // namespace sim
