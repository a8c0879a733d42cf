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
