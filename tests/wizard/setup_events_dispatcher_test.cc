// The dispatcher without a window: a main context of the test's own stands
// for the window's loop, and a worker thread raises the events.
#include "wizard/setup_events_dispatcher.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace parlevox::testing {
namespace {

// Records each call with the main-loop source that delivered it.
class RecordingTarget : public SetupEvents {
 public:
  void OnStateChanged(SetupState state) override { Record("state " + std::to_string(static_cast<int>(state))); }
  void OnProgress(std::int32_t progress) override { Record("progress " + std::to_string(progress)); }
  void OnError(SetupError error) override { Record("error " + std::to_string(static_cast<int>(error))); }
  void OnNotify() override { Record("notify"); }
  void OnProxyCredentials(const std::string& proxy, const std::string& user, const std::string& password,
                          bool save) override {
    Record("proxy " + proxy + " " + user + " " + password + (save ? " save" : ""));
  }

  std::vector<std::string> calls;
  std::vector<GSource*> sources;
  // Runs after the call has been recorded, so a hook can use calls.size() to tell which call it is
  // in. Left empty, it does nothing.
  std::function<void()> on_call;

 private:
  void Record(std::string call) {
    calls.push_back(std::move(call));
    // GLib gives the source being dispatched on this thread. The pointer is kept without a
    // reference, so it serves for comparing wake-ups and must not be dereferenced later.
    sources.push_back(g_main_current_source());
    if (on_call) on_call();
  }
};

class SetupEventsDispatcherTest : public ::testing::Test {
 protected:
  SetupEventsDispatcherTest() : context_(g_main_context_new()) {}
  // Detaching first keeps the remaining wake-ups from calling the target. They are then run off
  // while the context still exists, and the context is released last.
  ~SetupEventsDispatcherTest() override {
    dispatcher_.Detach();
    RunLoop();
    g_main_context_unref(context_);
  }

  // Runs everything ready in the context; how many iterations dispatched something.
  int RunLoop() {
    // FALSE means the iteration does not block: when nothing is ready it returns false and the
    // loop ends.
    int iterations = 0;
    while (g_main_context_iteration(context_, FALSE)) ++iterations;
    return iterations;
  }

  // Joins before returning, so everything the worker raised is queued by the time the test goes
  // on. This also keeps the references captured by the caller's lambda valid.
  void OnWorker(const std::function<void()>& work) { std::thread(work).join(); }

  GMainContext* context_;
  RecordingTarget target_;
  SetupEventsDispatcher dispatcher_;
};

TEST_F(SetupEventsDispatcherTest, ABurstRunsInOrderAllFromTheFirstWakeUp) {
  dispatcher_.Attach(context_, &target_);
  OnWorker([this] {
    dispatcher_.OnProgress(-1);
    dispatcher_.OnStateChanged(SetupState::kDownloading);
    for (int value : {0, 100, 5000, 30000, 65535}) dispatcher_.OnProgress(value);
    dispatcher_.OnStateChanged(SetupState::kInstalling);
    dispatcher_.OnNotify();
    dispatcher_.OnError(SetupError::kInstallFailedCode2);
  });
  // The worker has finished, yet nothing has been delivered: the calls wait until the thread that
  // runs the context gets its turn.
  EXPECT_TRUE(target_.calls.empty()) << "nothing runs on the worker";
  RunLoop();
  EXPECT_EQ(target_.calls,
            (std::vector<std::string>{"progress -1", "state 1", "progress 0", "progress 100", "progress 5000",
                                      "progress 30000", "progress 65535", "state 3", "notify", "error 3"}));
  // One source delivered all ten; the other nine wake-ups found the queue empty.
  ASSERT_EQ(target_.sources.size(), 10u);
  // Without this check, ten calls made outside any source would all record null and still compare
  // equal below.
  EXPECT_NE(target_.sources.front(), nullptr);
  for (GSource* source : target_.sources) EXPECT_EQ(source, target_.sources.front());
  EXPECT_FALSE(g_main_context_pending(context_));
}

TEST_F(SetupEventsDispatcherTest, CallsBeforeAttachAndAfterDetachAreDroppedAndNeverRun) {
  dispatcher_.OnStateChanged(SetupState::kDownloading);
  EXPECT_FALSE(g_main_context_pending(context_)) << "no wake-up before Attach";

  dispatcher_.Attach(context_, &target_);
  OnWorker([this] {
    dispatcher_.OnProgress(1);
    dispatcher_.OnProgress(2);
  });
  // Two calls are already queued here and a third follows. Detaching has to discard the first two
  // as well as refuse the third, although a wake-up for them may still be pending.
  dispatcher_.Detach();
  OnWorker([this] { dispatcher_.OnProgress(3); });
  RunLoop();
  EXPECT_TRUE(target_.calls.empty()) << ::testing::PrintToString(target_.calls);

  // Attached again, only what comes from now on is delivered.
  dispatcher_.Attach(context_, &target_);
  dispatcher_.OnProgress(4);
  RunLoop();
  EXPECT_EQ(target_.calls, std::vector<std::string>{"progress 4"});
}

TEST_F(SetupEventsDispatcherTest, ADetachByARunningCallDiscardsTheRestOfTheDrain) {
  dispatcher_.Attach(context_, &target_);
  // Detaches from inside the second of five queued calls. The dispatcher must notice this between
  // two calls, because a target that has detached may not expect to be called again.
  target_.on_call = [this] {
    if (target_.calls.size() == 2) dispatcher_.Detach();
  };
  for (int value = 1; value <= 5; ++value) dispatcher_.OnProgress(value);
  RunLoop();
  EXPECT_EQ(target_.calls, (std::vector<std::string>{"progress 1", "progress 2"}));
}

TEST_F(SetupEventsDispatcherTest, CallsMadeByARunningCallRunAfterTheDrainInOrder) {
  dispatcher_.Attach(context_, &target_);
  // The condition limits the hook to the first call. Without it the notification would raise
  // another one when it runs, and the loop would not end.
  target_.on_call = [this] {
    if (target_.calls.size() == 1) dispatcher_.OnNotify();
  };
  dispatcher_.OnProgress(1);
  dispatcher_.OnProgress(2);
  RunLoop();
  // The notification was raised during "progress 1" but comes after "progress 2", which was
  // already waiting. A direct call to the target would have put it second.
  EXPECT_EQ(target_.calls, (std::vector<std::string>{"progress 1", "progress 2", "notify"}));
}

TEST_F(SetupEventsDispatcherTest, StringsAreCopiedWhenTheCallIsMade) {
  dispatcher_.Attach(context_, &target_);
  OnWorker([this] {
    // The strings are changed right after the call and destroyed when the worker ends, before the
    // loop runs. References kept in the queue would dangle by then.
    std::string proxy = "proxy.example:3128", user = "someone", password = "secret";
    dispatcher_.OnProxyCredentials(proxy, user, password, true);
    proxy.assign(100, 'x');
    user.clear();
    password = "changed";
  });
  RunLoop();
  EXPECT_EQ(target_.calls, std::vector<std::string>{"proxy proxy.example:3128 someone secret save"});
}

TEST_F(SetupEventsDispatcherTest, AWakeUpAfterTheDispatcherIsGoneFindsNothing) {
  auto dispatcher = std::make_unique<SetupEventsDispatcher>();
  dispatcher->Attach(context_, &target_);
  dispatcher->OnProgress(7);
  dispatcher.reset();
  // The wake-up is still in the context after its dispatcher has been destroyed. Running it must
  // not touch the freed object or reach the target, which is still alive here.
  EXPECT_TRUE(g_main_context_pending(context_));
  RunLoop();
  EXPECT_TRUE(target_.calls.empty());
}

}  // namespace
}  // namespace parlevox::testing
