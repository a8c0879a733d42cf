// A world test whose threads may impersonate: the per-thread records of the module's
// impersonation exist, as the module's load hook makes them for the module itself.
#pragma once

#include "runtime/UserImpersonation.h"
#include "support/ModuleFixture.h"

namespace testsupport {

class ImpersonationTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    zoro::InitImpersonationState();
  }
  void TearDown() override {
    zoro::ReleaseImpersonationState();
    WorldTest::TearDown();
  }
};

}  // namespace testsupport
