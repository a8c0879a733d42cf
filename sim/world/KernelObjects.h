// The kernel's own objects: events, waitable timers, threads and the process. Their state
// is read and changed only under the world lock.
#pragma once

#include <cstdint>
#include <string>

#include "sim/world/World.h"

namespace sim {

// Names live in two namespaces, "Global\" and "Local\"; a name without prefix is Local.
// Gives the full name ("Local\X") or "" for an unnamed object (null or empty name).
std::string FullObjectName(const char* name);

class NamedObject : public KernelObject {
 public:
  std::string name;        // full name, "" when unnamed
  std::string sddl;        // "" for default security
  std::string defaultAcl;  // what guards it when sddl is "": its creator's default
  // The access list the object's opens are checked against.
  const std::string& AccessList() const { return sddl.empty() ? defaultAcl : sddl; }
};

class EventObject final : public NamedObject {
 public:
  EventObject(bool manual, bool initial) : manualReset(manual), signalled(initial) {}
  const char* Type() const override { return "event"; }
  bool Waitable() const override { return true; }
  bool Signalled() const override { return signalled; }
  void Acquire() override {
    if (!manualReset) signalled = false;
  }
  bool manualReset;
  bool signalled;
};

class TimerObject final : public NamedObject {
 public:
  explicit TimerObject(bool manual) : manualReset(manual) {}
  const char* Type() const override { return "timer"; }
  bool Waitable() const override { return true; }
  bool Signalled() const override { return signalled; }
  void Acquire() override {
    if (!manualReset) signalled = false;
  }
  bool manualReset;
  bool signalled = false;
  bool armed = false;
  Ms dueAt = 0;
  Ms periodMs = 0;
  std::uint64_t seq = 0;  // orders expiries due at the same time
  std::uint64_t expiries = 0;
};

class ThreadObject final : public KernelObject {
 public:
  explicit ThreadObject(std::uint32_t id) : tid(id) {}
  const char* Type() const override { return "thread"; }
  bool Waitable() const override { return true; }
  bool Signalled() const override { return ended; }
  std::uint32_t tid;
  bool ended = false;
  std::uint32_t exitCode = 259;  // STILL_ACTIVE
  int priority = 0;
  bool tidFreed = false;  // its id may belong to another thread now
};

// The current process: waitable, never signalled while anyone can wait on it.
class ProcessObject final : public KernelObject {
 public:
  const char* Type() const override { return "process"; }
  bool Waitable() const override { return true; }
};

}  // namespace sim
