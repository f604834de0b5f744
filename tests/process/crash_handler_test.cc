// The crash handlers in a real process: the crash_probe stand-in installs them
// as the program does and crashes; each crash must leave a minidump that lldb
// opens, the run-log line, and the report question asked by a fresh process
// (the probe again, which records being started).
#include "crash/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/minidump_reader.h"
#include "support/process_runner.h"
#include "support/standin_record.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kLogLine[] = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} OnExecuteHandler\(\): unhandled exception)";

struct CrashRun {
  ProcessResult result;
  int crashing_thread = 0;
  std::vector<fs::path> dumps;
  std::string log;
  std::vector<std::vector<std::string>> prompts;  // the probe's records of being started to ask
  std::string prompt_state;
};

class CrashHandlerTest : public ::testing::Test {
 protected:
  CrashRun Crash(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment = {}) {
    environment.insert(home_.environment().begin(), home_.environment().end());
    environment["CRASH_PROBE_RECORD"] = home_.root() + "/prompts";
    environment["CRASH_PROBE_STATE"] = home_.root() + "/prompt-state";
    CrashRun run;
    run.result = RunProcess(arguments, environment);
    std::smatch match;
    if (std::regex_search(run.result.out, match, std::regex("crashing thread (\\d+)"))) {
      run.crashing_thread = std::stoi(match[1]);
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(home_.data_directory(), error)) {
      if (entry.path().extension() == ".dmp") run.dumps.push_back(entry.path());
    }
    run.log = ReadFileText(home_.log_path());
    run.prompts = ReadStandinRecord(home_.root() + "/prompts");
    run.prompt_state = ReadFileText(home_.root() + "/prompt-state");
    return run;
  }

  // What lldb says of the dump: its thread list and backtrace.
  static std::string Lldb(const fs::path& dump, const std::string& backtrace = "bt") {
    const ProcessResult lldb =
        RunProcess({"/usr/bin/lldb", "--batch", "-c", dump.string(), "-o", "thread list", "-o", backtrace});
    EXPECT_EQ(lldb.exit_code, 0) << lldb.err;
    return lldb.out;
  }

  static std::size_t Count(const std::string& text, const std::regex& pattern) {
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
  }

  TempHome home_;
  const std::string probe_ = BuiltProgram("standins/crash_probe");
};

struct CrashCase {
  const char* mode;
  int signal;
  const char* signal_name;
  const char* faulting_frame;  // the probe's own function lldb must name
  const char* backtrace = "bt";
};

class CrashKindTest : public CrashHandlerTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashKindTest, LeavesDumpLogLineAndQuestion) {
  const CrashCase& c = GetParam();
  const auto before = std::chrono::system_clock::now();
  const CrashRun run = Crash({probe_, c.mode});
  const auto after = std::chrono::system_clock::now();

  // The process ends by the signal, after the handler did its work.
  EXPECT_EQ(run.result.signal, c.signal) << run.result.err;
  ASSERT_NE(run.crashing_thread, 0) << run.result.out;

  ASSERT_EQ(run.dumps.size(), 1u);
  std::smatch name;
  const std::string file_name = run.dumps[0].filename().string();
  ASSERT_TRUE(std::regex_match(file_name, name, std::regex(R"(crash_probe-1660-(\d{10})\.dmp)"))) << file_name;
  const long long seconds = std::stoll(name[1]);
  EXPECT_GE(seconds, std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
  EXPECT_LE(seconds, std::chrono::duration_cast<std::chrono::seconds>(after.time_since_epoch()).count());
  struct stat info {};
  ASSERT_EQ(::stat(run.dumps[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // a dump holds memory: the user's eyes only

  // The streams name the crashing thread and the signal.
  const MinidumpReader dump = ReadMinidumpFile(run.dumps[0].string());
  const auto exception = dump.Read<minidump::ExceptionStream>(dump.Stream(minidump::kExceptionStream).rva);
  EXPECT_EQ(exception.thread_id, static_cast<std::uint32_t>(run.crashing_thread));
  EXPECT_EQ(exception.exception_record.exception_code, static_cast<std::uint32_t>(c.signal));
  const auto threads = dump.ReadList<minidump::Thread>(minidump::kThreadListStream);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].thread_id, exception.thread_id);

  const std::string lldb = Lldb(run.dumps[0], c.backtrace);
  EXPECT_NE(lldb.find("tid = " + std::to_string(run.crashing_thread) + ","), std::string::npos) << lldb;
  EXPECT_NE(lldb.find(std::string("stop reason = signal ") + c.signal_name), std::string::npos) << lldb;
  EXPECT_NE(lldb.find(std::string("crash_probe`") + c.faulting_frame), std::string::npos) << lldb;

  EXPECT_EQ(Count(run.log, std::regex(std::string(kLogLine) + "\r\n")), 1u) << run.log;

  // One fresh process of the program asks; it got no arguments, nothing of
  // the crash (blocked signals, descriptors), and its variable was taken.
  EXPECT_EQ(run.prompts, (std::vector<std::vector<std::string>>{{probe_}}));
  EXPECT_NE(run.prompt_state.find("SigBlk:\t0000000000000000\n"), std::string::npos) << run.prompt_state;
  EXPECT_NE(run.prompt_state.find("descriptors 0\n"), std::string::npos) << run.prompt_state;
  EXPECT_NE(run.prompt_state.find("variable unset\n"), std::string::npos) << run.prompt_state;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashKindTest,
    ::testing::Values(CrashCase{"null", SIGSEGV, "SIGSEGV", "(anonymous namespace)::CrashByNullDereference()"},
                      CrashCase{"abort", SIGABRT, "SIGABRT", "(anonymous namespace)::CrashByAbort()"},
                      CrashCase{"throw", SIGABRT, "SIGABRT", "(anonymous namespace)::CrashByUncaughtException()"},
                      CrashCase{"purevirtual", SIGABRT, "SIGABRT", "probe::PureBase::CallHook("},
                      CrashCase{"thread", SIGSEGV, "SIGSEGV", "(anonymous namespace)::CrashByNullDereference()"},
                      // Only the alternate stack of the worker lets the handler run at all.
                      CrashCase{"overflow", SIGSEGV, "SIGSEGV", "(anonymous namespace)::OverflowStack(", "bt 3"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.mode); });

TEST_F(CrashHandlerTest, AWorkerThreadsCrashIsNotTheMainThreads) {
  const CrashRun run = Crash({probe_, "thread"});
  ASSERT_EQ(run.dumps.size(), 1u);
  const MinidumpReader dump = ReadMinidumpFile(run.dumps[0].string());
  const auto misc = dump.Read<minidump::MiscInfo>(dump.Stream(minidump::kMiscInfoStream).rva);
  EXPECT_NE(misc.process_id, 0u);
  EXPECT_NE(static_cast<int>(misc.process_id), run.crashing_thread);
  EXPECT_EQ(dump.ReadList<minidump::Thread>(minidump::kThreadListStream)[0].thread_id,
            static_cast<std::uint32_t>(run.crashing_thread));
}

TEST_F(CrashHandlerTest, ReportProcessCrashAsksNothing) {
  const CrashRun run = Crash({probe_, "null", "report"});
  EXPECT_EQ(run.result.signal, SIGSEGV);
  EXPECT_EQ(run.dumps.size(), 1u);
  EXPECT_EQ(Count(run.log, std::regex(kLogLine)), 1u) << run.log;
  EXPECT_TRUE(run.prompts.empty());
  EXPECT_FALSE(fs::exists(home_.root() + "/prompts"));
}

TEST_F(CrashHandlerTest, TwoThreadsCrashingTogetherAreHandledOnce) {
  const CrashRun run = Crash({probe_, "twothreads"});
  EXPECT_EQ(run.result.signal, SIGSEGV);
  std::vector<int> threads;
  const std::regex said("crashing thread (\\d+)");
  for (auto it = std::sregex_iterator(run.result.out.begin(), run.result.out.end(), said); it != std::sregex_iterator();
       ++it) {
    threads.push_back(std::stoi((*it)[1]));
  }
  ASSERT_EQ(threads.size(), 2u) << run.result.out;
  ASSERT_EQ(run.dumps.size(), 1u);
  const MinidumpReader dump = ReadMinidumpFile(run.dumps[0].string());
  const auto crashed = static_cast<int>(dump.ReadList<minidump::Thread>(minidump::kThreadListStream)[0].thread_id);
  EXPECT_TRUE(crashed == threads[0] || crashed == threads[1]) << crashed;
  EXPECT_EQ(Count(run.log, std::regex(kLogLine)), 1u) << run.log;
  EXPECT_EQ(run.prompts.size(), 1u);
}

TEST_F(CrashHandlerTest, TheDumpIsNamedByTheCompiledInBuild) {
  // A copy whose version text is spoilt: the build number is not read from the file.
  std::string program = ReadFileText(probe_);
  const std::string version = std::string("ZelvanFileVersion:") + "2.0.0.1660";
  std::size_t patched = 0;
  for (std::size_t at = program.find(version); at != std::string::npos; at = program.find(version, at + 1)) {
    program.replace(at + version.size() - 10, 10, "x.x.x.xxxx");
    ++patched;
  }
  ASSERT_GT(patched, 0u);
  const std::string copy = home_.root() + "/Parlevox Copy";
  WriteFileText(copy, program);
  fs::permissions(copy, fs::perms::owner_all);

  const CrashRun run = Crash({copy, "null"});
  EXPECT_EQ(run.result.signal, SIGSEGV);
  ASSERT_EQ(run.dumps.size(), 1u);
  const std::string file_name = run.dumps[0].filename().string();
  EXPECT_TRUE(std::regex_match(file_name, std::regex(R"(Parlevox Copy-1660-\d{10}\.dmp)"))) << file_name;
  EXPECT_NO_THROW(ReadMinidumpFile(run.dumps[0].string()));
  // The question is asked by the copy itself, under its path with a blank.
  EXPECT_EQ(run.prompts, (std::vector<std::vector<std::string>>{{copy}}));
}

TEST_F(CrashHandlerTest, ANameTooLongForAFileGivesAUuidName) {
  // With the build and the time the dump's name would pass 255 bytes.
  const std::string copy = home_.root() + "/" + std::string(240, 'p');
  fs::copy_file(probe_, copy);

  const CrashRun run = Crash({copy, "null"});
  EXPECT_EQ(run.result.signal, SIGSEGV);
  ASSERT_EQ(run.dumps.size(), 1u);
  const std::string file_name = run.dumps[0].filename().string();
  EXPECT_TRUE(std::regex_match(file_name, std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}\.dmp)")))
      << file_name;
  EXPECT_NO_THROW(ReadMinidumpFile(run.dumps[0].string()));
  EXPECT_EQ(run.prompts, (std::vector<std::vector<std::string>>{{copy}}));
}

TEST_F(CrashHandlerTest, ADumpOfTheSameSecondIsKept) {
  // Dumps of another crash under every name this one could take.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  fs::create_directories(home_.data_directory());
  for (long long second = now; second < now + 60; ++second) {
    WriteFileText(home_.data_directory() + "crash_probe-1660-" + std::to_string(second) + ".dmp", "earlier");
  }
  const CrashRun run = Crash({probe_, "null"});
  EXPECT_EQ(run.result.signal, SIGSEGV);
  std::vector<fs::path> fresh;
  for (const fs::path& dump : run.dumps) {
    if (ReadFileText(dump.string()) != "earlier") fresh.push_back(dump);
  }
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].filename().string().front(), '{') << fresh[0];
  EXPECT_EQ(run.dumps.size(), 61u);
}

TEST_F(CrashHandlerTest, RunSetupInstallsTheHandlers) {
  // The report mode keeps the crash from asking; its upload goes nowhere beyond loopback.
  const std::string settings = home_.root() + "/settings.ini";
  WriteFileText(settings, "[log_server]\nbase_url = https://127.0.0.1:9/\n");
  const CrashRun run = Crash({BuiltProgram("standins/run_setup_probe"), "-sendreport", "report.zip"},
                             {{"RUN_SETUP_PROBE_ABORT", "1"}, {"PARLEVOX_SETUP_SETTINGS", settings}});
  EXPECT_EQ(run.result.signal, SIGABRT) << run.result.err;
  ASSERT_EQ(run.dumps.size(), 1u);
  EXPECT_TRUE(std::regex_match(run.dumps[0].filename().string(), std::regex(R"(run_setup_probe-1660-\d{10}\.dmp)")));
  EXPECT_TRUE(run.prompts.empty());
}

TEST_F(CrashHandlerTest, TheProgramStartedToAskNeverInstalls) {
  std::map<std::string, std::string> environment = home_.environment();
  environment["PARLEVOX_REPORT_PROMPT"] = "2";
  const ProcessResult result = RunProcess({BuiltProgram("ParlevoxSetup")}, environment);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string log = ReadFileText(home_.log_path());
  EXPECT_NE(log.find("started: []"), std::string::npos) << log;
  EXPECT_EQ(log.find("RunSetup"), std::string::npos) << log;
  // It asks the question (no display and no terminal here: the default No).
  EXPECT_NE(log.find("AskForReport: code = 2"), std::string::npos) << log;
  EXPECT_NE(log.find("default answer [No]"), std::string::npos) << log;
  EXPECT_EQ(log.find("TelemetrySender"), std::string::npos) << log;  // the next run sends
}

TEST_F(CrashHandlerTest, OnlyTheCrashValueMakesAPromptRun) {
  const CrashRun run = Crash({probe_, "null"}, {{"PARLEVOX_REPORT_PROMPT", "1"}});
  EXPECT_EQ(run.result.signal, SIGSEGV);
  EXPECT_EQ(run.dumps.size(), 1u);
  EXPECT_EQ(run.prompts.size(), 1u);  // the crash's own prompt process, started with the crash value
}

}  // namespace
}  // namespace parlevox::testing
