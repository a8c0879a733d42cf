// The unit tests run the module's code without its load hook: its trace lines go to the
// event-trace library as the loaded module's do, so tests see them in the call log.
#include <gtest/gtest.h>

#include "runtime/Trace.h"
#include "vendorapi/LumbrixTraceSink.h"

namespace {

class TraceSinkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { zoro::SetTraceSink(&vendor::LumbrixTraceSink()); }
};

[[maybe_unused]] ::testing::Environment* const s_traceSinkEnvironment =
    ::testing::AddGlobalTestEnvironment(new TraceSinkEnvironment);

}  // namespace
