// A fresh world for every test, the test's thread its driver.
#pragma once

#include <gtest/gtest.h>

#include "platform/Kernel.h"
#include "sim/world/World.h"

class BareWorldTest : public ::testing::Test {
 protected:
  // These tests pin the world's own order: no seeded preemption, whatever ran before.
  void SetUp() override {
    sim::W().SetScheduleSeed(std::nullopt);
    sim::W().Reset();
    sim::W().AttachDriver("test");
  }
  void TearDown() override {
    sim::W().RunUntilIdle();
    sim::W().Reset();
  }
  sim::World& w = sim::W();
};

// Whether CreateEventA fails on the calling thread now (a planned fault); the event it made
// otherwise is closed again.
inline bool CreateEventFails() {
  plat::HANDLE h = plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, nullptr);
  if (h == nullptr) return true;
  plat::CloseHandle(h);
  return false;
}
