/*
 * Holds one observer pointer and passes journal lines to it; the pointer is loaded once per line,
 * so the one tested is the one called.
 */
#include "sim/suite/win32/JournalObserver.h"

#include <atomic>

namespace sim::win32host {

namespace {
std::atomic<JournalObserver> g_observer{nullptr};
}  // namespace

void SetJournalObserver(JournalObserver observer) { g_observer.store(observer); }

void TellJournalObserver(const JournalLine& line, const suitehost::CallRecord* call) {
  if (JournalObserver observer = g_observer.load(); observer != nullptr) observer(line, call);
}

}  // namespace sim::win32host
