#include "diagnostics/crash_prompt_run.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/scoped_environment.h"

namespace parlevox::testing {
namespace {

// The answer is taken once per process, so one test holds the whole story.
TEST(CrashPromptRunTest, TheVariableIsRecognisedAndTaken) {
  ScopedEnvironmentVariable variable(kCrashPromptVariable, std::string(kCrashPromptValue));
  EXPECT_TRUE(IsCrashPromptRun());
  EXPECT_EQ(std::getenv(kCrashPromptVariable), nullptr);  // no child of the prompt inherits it
  EXPECT_TRUE(IsCrashPromptRun());
}

}  // namespace
}  // namespace parlevox::testing
