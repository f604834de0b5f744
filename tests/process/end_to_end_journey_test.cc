// The whole journey through real processes: zelvan-services, the stamped
// ParlevoxSetup, the demo product's installer and application, the user's
// browser on the confirmation page; and a problem report.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>

#include "support/end_to_end_run.h"
#include "support/text_search.h"
#include "system/registry.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr char kSignedIn[] = "Zelvan Parlevox: you are signed in.\n";

// The post-install run keeps its counts for the setup run that started it
// (-nosendtelemetry), which sends both runs' events in one accepted request
// with a valid checksum (78806 counts the sending run alone); nothing is left
// waiting in the events file.
void ExpectTheRunsSentOnce(const EndToEndRun& run, const std::map<std::string, long>& expected) {
  const std::vector<TrackerLine> lines = run.TrackerLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].status, 200);
  EXPECT_TRUE(lines[0].checksum_valid);
  EXPECT_EQ(lines[0].parameters.at("78806"), "1") << "counted by the run that sends";
  const std::map<std::string, long> events = run.AcceptedEvents();
  for (const auto& [event, count] : expected) {
    EXPECT_EQ(events.count(event) ? events.at(event) : 0, count) << event;
  }
  EXPECT_EQ(events.count("78360"), 0u) << "no run failed";
  EXPECT_FALSE(fs::exists(run.EventsFile()));
}

TEST(EndToEndJourneyTest, SilentInstallSignsInOnceTheUserAllowsOnThePageAndASecondRunKeepsIt) {
  EndToEndRun run;
  // The browser: the user allows once the program has begun to poll.
  std::future<void> browser = std::async(std::launch::async, [&run] {
    run.services().WaitForLine("oauth POST /token -> 400");
    run.ConfirmInBrowser();
  });
  const ProcessResult first = run.Setup({"-silent", "-launchharbor"});
  browser.get();
  EXPECT_EQ(first.exit_code, 0) << first.err << run.RunLog();
  EXPECT_EQ(CountOf(first.out, kSignedIn), 2u) << first.out;

  const std::string app = run.ApplicationPath();
  EXPECT_EQ(run.DemoLog(), (Lines{"installed " + app + " (options: 0  -disablestartprogram -silent)",
                                  "started [-settoken \"XXX\" -exit]: signed in", "started [-aftersetup]: signed in"}));
  EXPECT_EQ(ReadTargetPath(), app);
  std::uint32_t state = 0;
  EXPECT_TRUE(ReadProductDword("ALState", &state));
  EXPECT_EQ(state, 5u);
  std::string source;
  EXPECT_TRUE(ReadProductString("SetupSrc", &source));
  EXPECT_EQ(source, "Zelvan.Services");
  EXPECT_TRUE(fs::exists(run.home().data_home() + "/Zelvan/Zelvan.Harbor.2/config.xml"));
  EXPECT_FALSE(fs::exists(run.DownloadFolder()));
  const std::string log = run.RunLog();
  EXPECT_NE(
      log.find("VerifyEmbeddedSignature: The file \"" + run.DownloadFolder() + "ParlevoxSetup_x64.exe\" is signed"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("zelvan-demo-"), std::string::npos) << "the access token never reaches the log";
  ExpectTheRunsSentOnce(run, {{"78406", 1}, {"78361", 1}, {"78364", 1}, {"78365", 1}, {"78862", 1}, {"78863", 1}});

  // The application is set up now: no second exchange, the user stays signed in.
  const ProcessResult second = run.Setup({"-silent", "-launchharbor"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, kSignedIn);
  const Lines entries = run.DemoLog();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[4], "started [-aftersetup]: signed in");
}

TEST(EndToEndJourneyTest, WithoutADisplayTheTerminalShowsTheInstallation) {
  EndToEndRun run({"--auto-confirm", "0"});
  const ProcessResult result = run.Setup({});
  EXPECT_EQ(result.exit_code, 0) << result.err << run.RunLog();
  for (const char* line :
       {"Downloading Zelvan.Parlevox...", "100%", "Installing Zelvan.Parlevox...", "Zelvan.Parlevox is installed."}) {
    EXPECT_NE(result.err.find(line), std::string::npos) << line << "\n" << result.err;
  }
  EXPECT_EQ(CountOf(result.out, kSignedIn), 2u) << result.out;
  EXPECT_EQ(ReadTargetPath(), run.ApplicationPath());
  ExpectTheRunsSentOnce(run, {{"78253", 1}, {"78406", 0}, {"78365", 1}, {"78863", 1}});
}

TEST(EndToEndJourneyTest, ReportModeUploadsTheDiagnosticFilesToTheLogServer) {
  EndToEndRun run;
  const std::string data = run.home().data_directory();
  fs::create_directories(data + "logs");
  WriteFileText(data + "ParlevoxSetup-1660-1700000000.dmp", std::string("MDMP\0\0dump", 10));
  WriteFileText(data + "desc.txt", "what the user saw");
  WriteFileText(data + "notes.txt", "not a diagnostic file");
  const std::string archive = "2024-01-02_03-04_Win_Par_0123abcd0000111122223333aaaa5555_1660_123abc.zip";
  const ProcessResult sent = run.Setup({"-nosendtelemetry", "-sendreport", archive});
  EXPECT_EQ(sent.exit_code, 0) << ReadFileText(data + "report.log");
  EXPECT_FALSE(fs::exists(data + archive));
  EXPECT_FALSE(fs::exists(data + "desc.txt"));
  EXPECT_TRUE(fs::exists(data + "notes.txt"));

  // The archive as the log server stored it, read back entry by entry.
  const ProcessResult entries = RunProcess({"/usr/bin/python3", "-c", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.testzip() is None
    for info in archive.infolist():
        print(info.filename, archive.read(info).hex())
)",
                                            run.services().reports_folder() + "/" + archive});
  ASSERT_EQ(entries.exit_code, 0) << entries.err;
  const std::string folder = archive + "\\";
  EXPECT_NE(entries.out.find(folder + "ParlevoxSetup-1660-1700000000.dmp 4d444d50000064756d70\n"), std::string::npos)
      << entries.out;
  EXPECT_NE(entries.out.find(folder + "desc.txt 7768617420746865207573657220736177\n"), std::string::npos)
      << entries.out;
  EXPECT_NE(entries.out.find(folder + "report.log "), std::string::npos) << entries.out;
  EXPECT_EQ(entries.out.find("notes.txt"), std::string::npos) << entries.out;
}

}  // namespace
}  // namespace parlevox::testing
