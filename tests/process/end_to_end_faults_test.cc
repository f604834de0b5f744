// The journey's faults through real processes against zelvan-services and its
// knobs: a cut download, a log server and a tracker that fail, and
// ParlevoxSetup killed mid-download.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "support/child_process.h"
#include "support/end_to_end_run.h"
#include "system/registry.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// The same wait is made twice on purpose: each call returns the next matching line, so the first
// sees the full request and the second the one that follows the cut. After 300000 bytes on disk
// the program asks for bytes=300000-, and the 206 shows that the server sent only the rest.
TEST(EndToEndFaultsTest, ACutDownloadResumesWhereItStopped) {
  EndToEndRun run({"--cut-after", "300000", "--auto-confirm", "0"});
  const ProcessResult result = run.Setup({"-silent", "-launchharbor"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(run.services().WaitForLine("distribution GET"),
            "zelvan-services: distribution GET /dist/share/dist/ParlevoxSetup_x64.exe -> 200");
  EXPECT_EQ(run.services().WaitForLine("distribution GET"),
            "zelvan-services: distribution GET /dist/share/dist/ParlevoxSetup_x64.exe [bytes=300000-] -> 206");
  EXPECT_EQ(ReadTargetPath(), run.ApplicationPath());
  std::uint32_t state = 0;
  EXPECT_TRUE(ReadProductDword("ALState", &state));
  EXPECT_EQ(state, 5u);
  // A finished install removes its download folder, including the part that came from the first,
  // cut response.
  EXPECT_FALSE(fs::exists(run.DownloadFolder()));
}

TEST(EndToEndFaultsTest, ALogServerAnsweringFiveHundredFailsTheReportAndKeepsTheArchive) {
  EndToEndRun run({"--errors", "log=100"});
  const std::string data = run.home().data_directory();
  fs::create_directories(data + "logs");
  WriteFileText(data + "desc.txt", "what the user saw");
  const std::string archive = "2024-01-02_03-04_Win_Par_0123abcd_1660_123abc.zip";
  // With -nosendtelemetry the run leaves the tracker alone, so the exit code 1 comes from the
  // report itself.
  EXPECT_EQ(run.Setup({"-nosendtelemetry", "-sendreport", archive}).exit_code, 1);
  // A successful upload deletes the archive; after a 500 it has to stay, or the user's report
  // would be lost.
  EXPECT_TRUE(fs::exists(data + archive));
  EXPECT_NE(ReadFileText(data + "report.log").find("StatusCode [500] check failed"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(run.services().reports_folder()));
}

TEST(EndToEndFaultsTest, ATrackerThatFailsLeavesEveryCountForTheNextRun) {
  EndToEndRun run({"--errors", "tracker=100", "--auto-confirm", "0"});
  // The exit code is 0 even though the tracker refuses the request: a failed send doesn't turn a
  // good install into a failed run.
  ASSERT_EQ(run.Setup({"-silent", "-launchharbor"}).exit_code, 0) << run.RunLog();
  // The setup run's request (with its post-install run's counts) was refused and kept.
  const std::vector<TrackerLine> refused = run.TrackerLines();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status, 500);
  EXPECT_TRUE(fs::exists(run.EventsFile()));
  EXPECT_NE(run.RunLog().find("TelemetrySender::Send: 500."), std::string::npos);

  // The tracker is back: the next run sends what waited with its own counts.
  run.Restart({});
  // The restarted services no longer confirm by themselves, yet this run ends, because the
  // application is already signed in and has nothing to exchange.
  ASSERT_EQ(run.Setup({"-silent", "-launchharbor"}).exit_code, 0) << run.RunLog();
  const std::map<std::string, long> events = run.AcceptedEvents();
  // The refused run left 1 in the events file and this run adds its own 1, so the accepted request
  // carries 2.
  EXPECT_EQ(events.at("78806"), 2) << "once per run that sends";
  EXPECT_EQ(events.at("78406"), 2);
  for (const char* event : {"78361", "78364", "78365"}) EXPECT_EQ(events.at(event), 2) << event;
  EXPECT_EQ(events.at("78862"), 1);
  EXPECT_EQ(events.at("78863"), 1) << "the second post-install run had nothing to exchange";
  EXPECT_FALSE(fs::exists(run.EventsFile()));
}

TEST(EndToEndFaultsTest, AKillMidDownloadLeavesNothingThatStopsTheNextRun) {
  EndToEndRun run({"--rate", "400000"});
  const std::string partial = run.DownloadFolder() + "ParlevoxSetup_x64.exe";
  {
    // The process is started directly, since the test has to act while it is still running.
    ChildProcess setup({run.services().program(), "-silent"}, run.services().RunOptions(run.home()).environment);
    ASSERT_TRUE(setup.started());
    run.services().WaitForLine("distribution GET");
    // Mid-download: some bytes are on disk, most are still to come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code error;
    // On failure file_size returns the largest value, not 0, and sets error; without the second
    // test a file that isn't there yet would end the loop at once.
    while (fs::file_size(partial, error) == 0 || error) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no bytes arrived";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The signal in the result proves that the run was still alive and didn't end by itself first.
    EXPECT_EQ(setup.Stop(SIGKILL).signal, SIGKILL);
  }
  // This file_size throws when the file is missing, so the line also checks that the partial
  // download outlived the kill.
  EXPECT_LT(fs::file_size(partial), fs::file_size(run.services().StatePath("dist/ParlevoxSetup_x64.exe")));
  EXPECT_TRUE(ReadTargetPath().empty());

  run.Restart({"--auto-confirm", "0"});
  const ProcessResult second = run.Setup({"-silent", "-launchharbor"});
  EXPECT_EQ(second.exit_code, 0) << second.err << run.RunLog();
  EXPECT_EQ(ReadTargetPath(), run.ApplicationPath());
  // The partial file left by the killed run goes with the folder once the second install is
  // complete.
  EXPECT_FALSE(fs::exists(run.DownloadFolder()));
}

}  // namespace
}  // namespace parlevox::testing
