/*
 * Checks that a Thread hands back the number its Run() returns, and that an Event holds its
 * waiters until it is set, then stays set until Reset(). The Thread subclasses here wait in their
 * own destructors, because Run() uses their members, which are gone by the time the base
 * destructor runs.
 */
#include "system/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace parlevox {
namespace {

class ReturningThread : public Thread {
 public:
  explicit ReturningThread(std::uint32_t code) : code_(code) {}
  ~ReturningThread() override { Wait(); }

 protected:
  std::uint32_t Run() override { return code_; }

 private:
  std::uint32_t code_;
};

TEST(ThreadTest, WaitReportsTheExitCodeOfRun) {
  // The largest value is an ordinary exit code too: "no result" is the empty optional, not a
  // reserved number.
  for (std::uint32_t code : {0u, 1u, 0xFFFFFFFFu}) {
    ReturningThread thread(code);
    EXPECT_FALSE(thread.Wait().has_value());  // not started yet
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start());
    EXPECT_EQ(thread.Wait(), code);
    EXPECT_EQ(thread.Wait(), code);  // a second wait returns the same result
  }
}

class GatedThread : public Thread {
 public:
  GatedThread(Event& gate, std::atomic<int>& passed) : gate_(gate), passed_(passed) {}
  ~GatedThread() override { Wait(); }

 protected:
  std::uint32_t Run() override {
    gate_.Wait();
    ++passed_;
    return 0;
  }

 private:
  Event& gate_;
  std::atomic<int>& passed_;
};

TEST(EventTest, ManualResetReleasesAllWaitersAndStaysSet) {
  // The gate and the counter are declared before the threads, which hold references to them, and
  // so are destroyed after them.
  Event gate;
  std::atomic<int> passed{0};
  std::vector<std::unique_ptr<GatedThread>> threads;
  for (int i = 0; i < 4; ++i) {
    threads.push_back(std::make_unique<GatedThread>(gate, passed));
    threads.back()->Start();
  }
  // The wait must time out, and its 20 ms also give the threads time to slip through a gate that
  // does not hold.
  EXPECT_FALSE(gate.WaitFor(std::chrono::milliseconds(20)));
  EXPECT_EQ(passed.load(), 0);
  gate.Set();
  for (auto& thread : threads) thread->Wait();
  EXPECT_EQ(passed.load(), 4);
  EXPECT_TRUE(gate.IsSet());
  EXPECT_TRUE(gate.WaitFor(std::chrono::milliseconds(0)));
  gate.Reset();
  EXPECT_FALSE(gate.IsSet());
}

TEST(EventTest, InitiallySignalledGateLetsThrough) {
  Event gate(true);
  EXPECT_TRUE(gate.WaitFor(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace parlevox
