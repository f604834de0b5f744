#include "crash/crash_prompt_run.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/scoped_environment.h"

namespace parlevox::testing {
namespace {

// The answer is taken once per process, so one test holds the whole story.
TEST(CrashPromptRunTest, TheVariableIsRecognisedAndTaken) {
  ScopedEnvironmentVariable variable(kCrashPromptVariable, std::string(kCrashPromptValue));
  EXPECT_TRUE(IsCrashPromptRun(0));
  EXPECT_EQ(std::getenv(kCrashPromptVariable), nullptr);  // no child of the prompt inherits it
  EXPECT_TRUE(IsCrashPromptRun(0));
  // Only the program without arguments asks; with any argument the run is what they say.
  EXPECT_FALSE(IsCrashPromptRun(1));
  EXPECT_FALSE(IsCrashPromptRun(3));
}

}  // namespace
}  // namespace parlevox::testing
