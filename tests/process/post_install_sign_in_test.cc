// The post-install mode of a stamped program signs the user in: the code
// exchange against a real HTTPS token endpoint, the protected token handed to
// the stand-in application, which opens it again.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/percent_encode.h"
#include "platform/system_info.h"
#include "support/fake_token_endpoint.h"
#include "support/fake_url_opener.h"
#include "support/process_runner.h"
#include "support/standin_record.h"
#include "support/temp_home.h"
#include "support/test_pki.h"
#include "support/zelvan_reg.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

constexpr char kAccessToken[] = "server-access-token-0042";

class PostInstallSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_ = home_.environment();
    environment_["LANGUAGE"] = "en";
    environment_["STANDIN_APP_RECORD"] = record_;
    environment_["STANDIN_APP_CLEAR_TOKEN"] = clear_token_;
    environment_["PARLEVOX_SETUP_SETTINGS"] = settings_;
    UseOAuthHost(endpoint_.Host());
    // The key k stamped here comes back as code=k in the token request and in the accounts address
    // the tests expect.
    ASSERT_EQ(
        RunProcess({BuiltProgram("zelvan-stamp"), BuiltProgram("ParlevoxSetup"), program_, R"({"key":"k"})"}).exit_code,
        0);
    ASSERT_EQ(
        RunProcess({BuiltProgram("zelvan-stamp"), BuiltProgram("standins/run_setup_probe"), probe_, R"({"key":"k"})"})
            .exit_code,
        0);
    SetString("TargetPath", BuiltProgram("standins/standin_app"));
  }
  // The post-install mode of the stamped probe, whose pauses between polls take no time.
  ProcessResult RunPostInstallWithoutPauses() {
    // A copy, so that the variable does not reach later runs that use environment_ directly.
    std::map<std::string, std::string> environment = environment_;
    environment["RUN_SETUP_PROBE_NO_PAUSE"] = "1";
    return RunProcess({probe_, "-startHarbor"}, environment);
  }

  // Writes the complete settings file, so a test can call it again after SetUp to point the
  // program at another host.
  void UseOAuthHost(const std::string& host) {
    WriteFileText(settings_, "[oauth]\nhost = " + host + "\nclient_id = " + kTestClientId +
                                 "\nclient_secret = " + kTestClientSecret +
                                 "\n[accounts]\nhost_international = accounts.test\n"
                                 "[tls]\npinned_issuer_keys = " +
                                 GetTestPki().Fingerprint("pinned-intermediate") +
                                 "\n[protection]\nentropy = " + kTestEntropy + "\n");
  }
  // The last plan goes on answering once the list is used up: NeverConfirmed gives one plan and
  // expects fifteen requests.
  void Answer(std::vector<ResponsePlan> answers) { endpoint_.Answer(std::move(answers)); }
  ProcessResult Reg(const std::vector<std::string>& arguments) { return RunZelvanReg(arguments, environment_); }
  void SetString(const std::string& name, const std::string& value) {
    ASSERT_EQ(Reg({"add", kProductKey, "/v", name, "/t", "REG_SZ", "/d", value, "/f"}).exit_code, 0);
  }
  // The value's data as zelvan-reg shows it; "<missing>" when there is none.
  std::string Query(const std::string& name) {
    const ProcessResult result = Reg({"query", kProductKey, "/v", name});
    std::smatch match;
    // The dot does not match a line feed, so the group takes the rest of the value's line: "
    // REG_DWORD    0x5" gives 0x5. The match refers into result.out, which therefore has to stay
    // alive until the group is returned as a string.
    if (result.exit_code != 0 || !std::regex_search(result.out, match, std::regex("    REG_\\w+    (.*)\n"))) {
      return "<missing>";
    }
    return match[1];
  }
  ProcessResult RunPostInstall(const std::string& program) {
    return RunProcess({program, "-startHarbor"}, environment_);
  }
  // The application's runs, argv[0] left out.
  std::vector<Arguments> ApplicationRuns(std::size_t expected) {
    std::vector<Arguments> runs;
    for (const Arguments& run : WaitForStandinRuns(record_, expected)) runs.emplace_back(run.begin() + 1, run.end());
    return runs;
  }
  // The bodies are compared as whole strings, so the order of the fields counts. The computer's
  // name differs between machines and may hold characters that have to be encoded in a form body.
  std::string ExpectedBody() const {
    return std::string("grant_type=authorization_code&code=k&client_id=") + kTestClientId +
           "&client_secret=" + kTestClientSecret + "&device_id=" + std::string(32, 'F') +
           "&device_name=" + PercentEncode(ComputerName()) + "&on_limit=error";
  }
  // Every file the run left (logs, records, the opener's calls), the settings file aside.
  std::vector<std::string> FilesToSearch() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(home_.root())) {
      // The settings file holds the client secret and the entropy by design and would fail the
      // search for them. The stamped program is left out as well.
      if (entry.is_regular_file() && entry.path() != settings_ && entry.path() != program_) {
        files.push_back(entry.path().string());
      }
    }
    return files;
  }

  // Has to stay the first member: the opener and the paths below are initialised from its root, in
  // the order of declaration.
  TempHome home_;
  FakeUrlOpener opener_{home_.root() + "/opener"};
  FakeTokenEndpoint endpoint_;
  HttpsServer& server_ = endpoint_.server();
  const std::string program_ = home_.root() + "/ParlevoxSetup";
  const std::string probe_ = home_.root() + "/probe";
  const std::string settings_ = home_.root() + "/settings.ini";
  const std::string record_ = home_.root() + "/app.record";
  const std::string clear_token_ = home_.root() + "/clear.token";
  std::map<std::string, std::string> environment_;
};

TEST_F(PostInstallSignInTest, ConfirmedCodeStartsTheApplicationSignedIn) {
  // Five refusals and then the token make the six requests expected below. This test runs the
  // program itself, not the probe without pauses, so the polling takes real seconds.
  std::vector<ResponsePlan> answers(5, CodeNotActivated());
  answers.push_back(Respond(200, std::string(R"({"access_token":")") + kAccessToken + R"(","expires_in":3600})"));
  Answer(answers);

  const ProcessResult run = RunPostInstall(program_);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Query("ALState"), "0x5");

  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 6u);
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, ExpectedBody());
  }

  const std::vector<Arguments> runs = ApplicationRuns(2);
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_EQ(runs[0].size(), 3u);
  EXPECT_EQ(runs[0][0], "-settoken");
  EXPECT_EQ(runs[0][2], "-exit");
  // The argument after -settoken is the protected form, so the clear token must not be found in
  // it. That the application could open it shows in the clear token file.
  EXPECT_EQ(runs[0][1].find(kAccessToken), std::string::npos);
  EXPECT_EQ(runs[1], Arguments{"-aftersetup"});
  EXPECT_EQ(ReadFileText(clear_token_), std::string("token ") + kAccessToken + "\n");

  const std::vector<OpenerCall> calls = opener_.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "xdg-open");
  EXPECT_EQ(calls[0].arguments, Arguments{"https://accounts.test/auth/token?code=k&from=win_parlevox_autologin"});

  // The secrets reach no log, record or command line; the clear token only the application's own record.
  const std::vector<std::string> files = FilesToSearch();
  // Without this check the search below would also pass if the run had written no log at all.
  EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const std::string& f) { return f.ends_with(".log"); }));
  for (const std::string& file : files) {
    const std::string content = ReadFileText(file);
    EXPECT_EQ(content.find(kTestClientSecret), std::string::npos) << file;
    EXPECT_EQ(content.find(kTestEntropy), std::string::npos) << file;
    if (file != clear_token_) {
      EXPECT_EQ(content.find(kAccessToken), std::string::npos) << file;
    }
  }
}

struct FailureCase {
  const char* name;
  std::vector<ResponsePlan> answers;  // none: no server at all
  const char* al_state;
  // Counted at the endpoint, while pauses are counted in the program: with no server, fifteen
  // attempts fail and pause, yet 0 requests arrive.
  std::size_t requests;
  int pauses;  // each a second in the program
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the bytes of the structure.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class PostInstallFailureTest : public PostInstallSignInTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PostInstallFailureTest, EndsWithTheApplicationStartedWithoutAToken) {
  const FailureCase& c = GetParam();
  if (c.answers.empty()) {
    std::uint16_t closed_port = 0;
    {
      // Lives only to obtain a port number. The end of the block destroys it, so that nothing
      // listens on that port when the program connects.
      HttpsServer gone(std::nullopt);
      closed_port = gone.port();
    }
    UseOAuthHost("127.0.0.1:" + std::to_string(closed_port));
  } else {
    Answer(c.answers);
  }
  const ProcessResult run = RunPostInstallWithoutPauses();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Query("ALState"), c.al_state);
  EXPECT_EQ(server_.RequestCount(), c.requests);
  EXPECT_NE(run.out.find("pauses=" + std::to_string(c.pauses) + "\npause_ms=" + std::to_string(c.pauses * 1000)),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ApplicationRuns(1), std::vector<Arguments>{Arguments{"-aftersetup"}});
  EXPECT_FALSE(fs::exists(clear_token_));
}

// A 400 with another description and a 200 that is not JSON end the polling after one request; a
// code not yet activated and a 503 are asked again up to fifteen times. ALState tells the endings
// apart: 0x2 for a code never confirmed, 0x3 for a refusal or no usable reply, 0x0 for the 200
// that cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PostInstallFailureTest,
    ::testing::Values(FailureCase{"OtherDescription",
                                  {Respond(400, R"({"error":"invalid_grant","error_description":"Code expired"})")},
                                  "0x3",
                                  1,
                                  1},
                      FailureCase{"NotJson", {Respond(200, "<html>not JSON</html>")}, "0x0", 1, 1},
                      FailureCase{"NeverConfirmed", {CodeNotActivated()}, "0x2", 15, 15},
                      FailureCase{"NeverAnAnswer", {Respond(503)}, "0x3", 15, 15},
                      FailureCase{"NoServer", {}, "0x3", 0, 15}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The token endpoint drops a connection and is busy once before the user
// confirms: the sign-in still succeeds.
TEST_F(PostInstallSignInTest, ALostConnectionAndABusyServerDoNotCostTheSignIn) {
  ResponsePlan dropped = Respond(200);
  dropped.drop_connection = true;
  // One answer for each of the five polls. The dropped connection counts as a request at the
  // server and costs a pause like the others, so both totals are 5.
  Answer({CodeNotActivated(), dropped, Respond(503, "busy"), CodeNotActivated(), AccessToken(kAccessToken)});
  const ProcessResult run = RunPostInstallWithoutPauses();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("pauses=5\n"), std::string::npos) << run.out;
  EXPECT_EQ(Query("ALState"), "0x5");
  EXPECT_EQ(server_.RequestCount(), 5u);
  const std::vector<Arguments> runs = ApplicationRuns(2);
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_EQ(runs[0].size(), 3u);
  EXPECT_EQ(runs[0][0], "-settoken");
  EXPECT_EQ(runs[1], Arguments{"-aftersetup"});
  EXPECT_EQ(ReadFileText(clear_token_), std::string("token ") + kAccessToken + "\n");
}

// A token so long that its protected form cannot be one argument of the
// application's command line (the kernel refuses it with E2BIG) is a refused
// answer, not a sign-in.
TEST_F(PostInstallSignInTest, ATokenTooLongToHandOverIsRefused) {
  // The clear token's 102400 bytes would still fit in one argument, which Linux limits to 131072
  // bytes with 4 KiB pages; it is the longer protected form that goes over.
  Answer({AccessToken(std::string(100 * 1024, 't'))});
  const ProcessResult run = RunPostInstall(program_);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Query("ALState"), "0x3");
  EXPECT_EQ(ApplicationRuns(1), std::vector<Arguments>{Arguments{"-aftersetup"}});
  EXPECT_FALSE(fs::exists(clear_token_));
  const std::string log = ReadFileText(home_.log_path());
  EXPECT_NE(log.find("ExchangeAuthorizationCode: refused: the protected token is too long to hand over ["),
            std::string::npos)
      << log;
  // The refusal is an ordinary result, not an exception, which is why the run goes on to start the
  // application and exits with 0.
  EXPECT_EQ(log.find("RunSetup exception"), std::string::npos);
}

// The token came, but the application it is for cannot be started: the user
// is not signed in, the run says why and ends there, before the registry
// values are copied and the final start.
TEST_F(PostInstallSignInTest, AnApplicationThatCannotTakeTheTokenIsNoSignIn) {
  const std::string not_executable = home_.root() + "/app.txt";
  WriteFileText(not_executable, "#!/bin/sh\n");
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  const std::string not_a_program = home_.root() + "/app.bin";
  WriteFileText(not_a_program, std::string("\x01\x02not a program", 15));
  fs::permissions(not_a_program, fs::perms::owner_all);
  // The first three paths fail the same check before any start is tried: one is relative, one does
  // not exist, one lacks the execute permission. The fourth passes it, but its content is neither
  // a binary nor a script, so the kernel answers ENOEXEC, which is error 8.
  const struct {
    std::string target_path;
    std::string reason;
  } cases[] = {
      {"standins/standin_app", "StartApplication: TargetPath is not an absolute path to an executable file"},
      {home_.root() + "/missing", "StartApplication: TargetPath is not an absolute path to an executable file"},
      {not_executable, "StartApplication: TargetPath is not an absolute path to an executable file"},
      {not_a_program, "ACTION CreateProcessW(...) failed with error 8: Exec format error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target_path);
    Answer({AccessToken(kAccessToken)});
    SetString("TargetPath", c.target_path);
    // These values would change if the run got as far as copying them, so finding them as they
    // were shows that it stopped earlier. The stale ALState is the opposite check: it must have
    // been overwritten with 0x0.
    SetString("ParentBrowserPath", home_.root() + "/uninstalled/firefox");
    SetString("SetupID", "kept");
    SetString("ALState", "stale");
    const ProcessResult run = RunPostInstall(program_);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(Query("ALState"), "0x0");
    EXPECT_EQ(Query("ParentBrowserPath"), home_.root() + "/uninstalled/firefox");
    EXPECT_EQ(Query("SetupID"), "kept");
    const std::string log = ReadFileText(home_.log_path());
    // The runs of all cases share one log and three cases share a reason, so the last occurrence
    // is taken, and the exception is looked for only after it.
    const std::size_t at = log.rfind(c.reason);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(" RunSetup exception: LauncherException\r\n", at), std::string::npos) << log;
  }
  EXPECT_FALSE(fs::exists(record_));
  // The failed start counts as every launcher failure does.
  Answer({AccessToken(kAccessToken)});
  // TargetPath still names the last case's file, so this start fails too. Counter 78863 appears as
  // it does after a successful exchange, because the token did arrive; 78351 comes with the failed
  // start.
  const ProcessResult probed = RunPostInstallWithoutPauses();
  EXPECT_EQ(probed.exit_code, 1);
  EXPECT_NE(probed.out.find("78351=1\n"), std::string::npos) << probed.out;
  EXPECT_NE(probed.out.find("78863=1\n"), std::string::npos) << probed.out;
}

TEST_F(PostInstallSignInTest, RecordedBrowserOpensThePageWhileItExists) {
  Answer({AccessToken(kAccessToken)});
  const std::string browser = opener_.MakeBrowser("Parent Browser");
  SetString("ParentBrowserPath", browser);
  ASSERT_EQ(RunPostInstall(program_).exit_code, 0);
  EXPECT_EQ(Query("ParentBrowserPath"), "<missing>");
  // The value has to be set again because the first run removed it. This path does not exist, so
  // the page goes to xdg-open instead of failing to open.
  SetString("ParentBrowserPath", home_.root() + "/uninstalled browser/firefox");
  ASSERT_EQ(RunPostInstall(program_).exit_code, 0);

  const std::vector<OpenerCall> calls = opener_.WaitForCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  const Arguments address{"https://accounts.test/auth/token?code=k&from=win_parlevox_autologin"};
  EXPECT_EQ(calls[0].program, "Parent Browser");
  EXPECT_EQ(calls[0].arguments, address);
  EXPECT_EQ(calls[1].program, "xdg-open");
  EXPECT_EQ(calls[1].arguments, address);
}

TEST_F(PostInstallSignInTest, CountsTheExchangeAndItsResult) {
  const std::string& probe = probe_;
  Answer({AccessToken(kAccessToken)});
  ProcessResult run = RunPostInstall(probe);
  EXPECT_NE(run.out.find("78862=1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("78863=1\n"), std::string::npos) << run.out;
  // Exactly one of 78863 and 78864 may appear after an exchange: the first when a token came, the
  // second when the answer was a refusal.
  EXPECT_EQ(run.out.find("78864="), std::string::npos) << run.out;

  Answer({Respond(400, "{}")});
  run = RunPostInstall(probe);
  EXPECT_NE(run.out.find("78862=1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("78864=1\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("78863="), std::string::npos) << run.out;

  // A token given on the command line needs no exchange.
  const std::size_t requests = server_.RequestCount();
  run = RunProcess({probe, "-startHarbor", "-settoken", "given"}, environment_);
  EXPECT_EQ(run.out.find("78862="), std::string::npos) << run.out;
  // The server's count is a running total over the whole test, so it is compared with the count
  // taken just before this run.
  EXPECT_EQ(server_.RequestCount(), requests);
}

}  // namespace
}  // namespace parlevox::testing
