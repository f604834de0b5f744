// The end of a run of the built program: its events go to a real HTTPS test
// tracker, or to the events file when sending fails or is switched off.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "https_server/https_server.h"
#include "support/child_process.h"
#include "support/process_runner.h"
#include "support/stored_events.h"
#include "support/temp_home.h"
#include "support/test_digest.h"
#include "support/test_pki.h"
#include "system/registry.h"
#include "telemetry/event_store.h"
#include "telemetry/events_archive.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kTrackerPath[] = "/click/dtype=zharbor3";

class EndOfRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tracker_.SetFallback([this](const RecordedRequest&) {
      ResponsePlan plan = Respond(status_, "ok");
      if (stall_) plan.delay = std::chrono::minutes(10);  // ends with the server
      return plan;
    });
    // An install run must not reach anything but this folder's servers.
    distribution_.SetFallback([](const RecordedRequest&) { return Respond(404); });
    settings_ = home_.root() + "/settings.ini";
    WriteFileText(settings_, "[tracker]\nbase_url = " + tracker_.Url(kTrackerPath) +
                                 "\n[distribution]\nbase_url = " + distribution_.Url("/parlevox") +
                                 "\n[tls]\npinned_issuer_keys = " + GetTestPki().Fingerprint("pinned-intermediate") +
                                 "\n");
    ASSERT_TRUE(StoreEvents(
        events_, {{"78806", std::make_shared<ActivityItem>(ActivityItem{"78806", ActivityItem::kCounter, 2, {}})}}));
  }

  ProcessResult Setup(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{BuiltProgram("ParlevoxSetup")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::map<std::string, std::string> environment = home_.environment();
    environment["PARLEVOX_SETUP_SETTINGS"] = settings_;
    environment["XDG_SESSION_ID"] = "end-of-run";
    return RunProcess(argv, environment);
  }
  std::string Stored() const { return DescribeEventsFile(events_); }
  bool Logged(const std::string& text) const { return ReadFileText(home_.log_path()).find(text) != std::string::npos; }

  TempHome home_;
  const std::string events_ = GetEventsFilePath();
  HttpsServer tracker_{GetTestPki().Identity("zelvan-llc")};
  HttpsServer distribution_{GetTestPki().Identity("zelvan-llc")};
  std::atomic<int> status_{200};
  std::atomic<bool> stall_{false};
  std::string settings_;
};

TEST_F(EndOfRunTest, FailedRunSendsStoredAndNewEventsAndTheFileGoesAfter200) {
  WriteProductString("SetupSrc", "Zelvan.Browser");
  // A token hand-over with nothing installed to start: a failed run that counts nothing itself.
  EXPECT_EQ(Setup({"-retranslate"}).exit_code, 1);

  ASSERT_EQ(tracker_.RequestCount(), 1u);
  const RecordedRequest request = tracker_.Requests()[0];
  EXPECT_EQ(request.method, "GET");
  ASSERT_EQ(request.target.rfind(std::string(kTrackerPath) + "/", 0), 0u) << request.target;
  const std::string path = request.target.substr(std::strlen(kTrackerPath));
  std::vector<std::string> segments;
  for (std::size_t start = 1, end; start <= path.size(); start = end + 1) {
    end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    segments.push_back(path.substr(start, end - start));
  }
  ASSERT_EQ(segments.size(), 11u) << path;
  EXPECT_TRUE(segments[0].starts_with("tid=")) << segments[0];
  EXPECT_EQ(segments[0].size(), 30u);
  EXPECT_TRUE(segments[1].starts_with("t=")) << segments[1];
  EXPECT_EQ(segments[2], "ver=2.0.0.1660");
  // No identity files: the fallbacks stand in. The short hash of MD5 of the 32 "F".
  EXPECT_EQ(segments[3], "iid=aj55d3ca41nvnc6jabid0mnll4");
  EXPECT_EQ(segments[4], "iid2=" + std::string(32, 'F'));
  EXPECT_EQ(segments[5], "iidzh2=" + std::string(32, 'E'));
  EXPECT_EQ(segments[6], "78360=1");
  EXPECT_EQ(segments[7], "78806=3");
  EXPECT_EQ(segments[8], "src=Zelvan.Browser");
  const std::size_t checksum_at = path.find("/cs=");
  EXPECT_EQ(segments[9], "cs=" + Md5HexForTest(path.substr(0, checksum_at)));
  EXPECT_EQ(segments[10], "*");

  EXPECT_FALSE(fs::exists(events_));
  EXPECT_FALSE(fs::exists(events_ + ".lock"));
  EXPECT_TRUE(Logged("TelemetrySender::Send: 200."));
}

TEST_F(EndOfRunTest, TrackerFailureKeepsEverythingThatWasToBeSent) {
  status_ = 500;
  EXPECT_EQ(Setup({"-retranslate"}).exit_code, 1);
  ASSERT_EQ(tracker_.RequestCount(), 1u);
  // No "SetupSrc": no "src" parameter.
  EXPECT_EQ(tracker_.Requests()[0].target.find("/src="), std::string::npos);
  EXPECT_EQ(Stored(), "78360=1 78806=3");
  EXPECT_TRUE(Logged("TelemetrySender::Send: 500."));

  // The next run sends the kept events with its own.
  status_ = 200;
  EXPECT_EQ(Setup({"-retranslate"}).exit_code, 1);
  ASSERT_EQ(tracker_.RequestCount(), 2u);
  EXPECT_NE(tracker_.Requests()[1].target.find("/78360=2/78806=4/cs="), std::string::npos);
  EXPECT_FALSE(fs::exists(events_));
}

// The tracker takes the request and answers nothing; the run is killed (or
// stopped by its user) while it waits. The counts stored by earlier runs are
// still stored, and the next run sends them.
TEST_F(EndOfRunTest, ARunKilledDuringAStalledSendKeepsTheStoredCounts) {
  stall_ = true;
  std::map<std::string, std::string> environment{{"PARLEVOX_SETUP_SETTINGS", settings_},
                                                 {"XDG_SESSION_ID", "end-of-run"}};
  for (const int signal_number : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const std::size_t before = tracker_.RequestCount();
    ChildProcess run({BuiltProgram("ParlevoxSetup"), "-retranslate"}, environment);
    ASSERT_TRUE(run.started());
    // Polls for the request's arrival; the limit only keeps a broken run from hanging the test.
    for (int waited = 0; tracker_.RequestCount() == before && waited < 600; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(tracker_.RequestCount(), before + 1);
    EXPECT_NE(tracker_.Requests().back().target.find("/78806=3/"), std::string::npos);
    run.Stop(signal_number);
    EXPECT_EQ(Stored(), "78806=2");
  }

  stall_ = false;
  EXPECT_EQ(Setup({"-retranslate"}).exit_code, 1);
  EXPECT_NE(tracker_.Requests().back().target.find("/78360=1/78806=3/cs="), std::string::npos);
  EXPECT_FALSE(fs::exists(events_));
}

TEST_F(EndOfRunTest, NoSendRunOnlyAddsItsOwnCountsToTheFile) {
  WriteProductString("SetupSrc", "Zelvan.Browser");
  EXPECT_NE(Setup({"-silent", "-nosendtelemetry"}).exit_code, 0);
  EXPECT_NE(Setup({"-nosendtelemetry", "-silent"}).exit_code, 0);
  EXPECT_EQ(tracker_.RequestCount(), 0u);
  TelemetryChunk stored;
  ASSERT_TRUE(ReadEventsArchive(ReadFileText(events_), &stored));
  // Counted by the install runs themselves; nothing of the end of a sending run.
  EXPECT_EQ(stored.at("78253")->count, 2u);
  EXPECT_EQ(stored.at("78406")->count, 2u);
  EXPECT_EQ(stored.at("78806")->count, 2u);
  EXPECT_EQ(stored.count("78360"), 0u);
  EXPECT_EQ(stored.count("src"), 0u);
  EXPECT_FALSE(Logged("TelemetrySender::Send"));
}

}  // namespace
}  // namespace parlevox::testing
