// The unit tests run the module's code without its service object: the environment composes
// the module's parts as the load hook does, so that trace lines go to the event-trace library
// as the loaded module's do (tests see them in the call log).
#include <gtest/gtest.h>

#include "service/Module.h"

namespace {

class TraceSinkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { zoro::LoadModuleParts(); }
};

[[maybe_unused]] ::testing::Environment* const s_traceSinkEnvironment =
    ::testing::AddGlobalTestEnvironment(new TraceSinkEnvironment);

}  // namespace
