// Every cause of a failed installation made to happen against the test's own
// servers, a real proxy and real files, and what the built program says about
// it: one run-log line per failed attempt, the end's line in the run log and
// the report log, the silent run's stderr line, and the terminal face's last
// lines (the cause and what to do).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>

#include "installation/failure_cause.h"
#include "support/installation_environment.h"
#include "support/loopback_port.h"
#include "support/process_runner.h"
#include "support/test_pki.h"
#include "support/test_proxy.h"
#include "support/test_signing.h"
#include "support/text_search.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// A cause as the log writes it, '*' standing for a number that the run decides.
bool MatchesCause(const std::string& text, const std::string& pattern) {
  std::string expression;
  for (char c : pattern) {
    if (c == '*') {
      expression += "[0-9]+";
    } else {
      if (std::string("\\^$.|?+()[]{}").find(c) != std::string::npos) expression += '\\';
      expression += c;
    }
  }
  return std::regex_match(text, std::regex(expression));
}

// The log lines that begin with prefix, without their time and without prefix.
std::vector<std::string> LogLinesAfter(const std::string& log, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : SplitLines(log)) {
    const std::size_t at = line.find(prefix);
    if (at != std::string::npos) found.push_back(line.substr(at + prefix.size()));
  }
  return found;
}

class InstallationFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_ = installation_.environment();
    environment_["LANGUAGE"] = "en";
    fs::create_directories(installation_.home().cache_home());
    WriteSettings(installation_.server().BaseUrl());
  }

  // The settings file with the distribution at base_url (and the lines given
  // for its section), the test PKI's keys and the sections given.
  void WriteSettings(const std::string& base_url, const std::string& distribution_lines = {},
                     const std::string& sections = {}) {
    WriteFileText(environment_["PARLEVOX_SETUP_SETTINGS"],
                  "[distribution]\nbase_url = " + base_url + "\n" + distribution_lines +
                      "[tls]\npinned_issuer_keys = " + GetTestPki().Fingerprint("pinned-intermediate") +
                      "\n[signature]\ntrusted_roots = " + TestSigningRoots() + "\n" + sections);
  }
  DistributionTestServer& server() { return installation_.server(); }
  std::string Installer() const { return installation_.installer(); }
  std::string DownloadedFile() const { return installation_.DownloadFolder() + "ParlevoxSetup_x64.exe"; }

  ProcessResult Run(bool silent, const std::map<std::string, std::string>& more_environment = {}) {
    std::vector<std::string> argv = wrapper_;
    argv.push_back(BuiltProgram("ParlevoxSetup"));
    if (silent) argv.push_back("-silent");
    ProcessOptions options;
    options.environment = environment_;
    for (const auto& [name, value] : more_environment) options.environment[name] = value;
    options.unset = unset_;
    options.unset.insert(options.unset.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
    return RunProcess(argv, options);
  }

  // Runs the program silently and with its terminal face, and checks what
  // each says about the cause; attempts: the download attempts that fail
  // before the end (none for a failure after the download).
  void ExpectCause(const std::string& cause, int attempts, const std::string& advice) {
    const std::string log_path = installation_.home().log_path();
    const std::string report_log = installation_.home().data_directory() + "report.log";
    fs::remove(log_path);
    fs::remove(report_log);

    const ProcessResult silent = Run(true);
    EXPECT_EQ(silent.exit_code, 1) << silent.err;
    const std::vector<std::string> err = SplitLines(silent.err);
    ASSERT_FALSE(err.empty());
    EXPECT_TRUE(MatchesCause(err.back(), "ParlevoxSetup: installation failed: " + cause)) << silent.err;
    const std::string log = ReadFileText(log_path);
    for (int attempt = 1; attempt <= 4; ++attempt) {
      const std::vector<std::string> lines =
          LogLinesAfter(log, "SetupManager: attempt " + std::to_string(attempt) + " of 4 failed: ");
      EXPECT_EQ(lines.size(), attempt <= attempts ? 1u : 0u) << attempt << "\n" << log;
      if (attempt == attempts && !lines.empty()) {
        EXPECT_TRUE(MatchesCause(lines.front(), cause)) << lines.front();
      }
    }
    const std::vector<std::string> ends = LogLinesAfter(log, "SetupManager: installation failed: ");
    ASSERT_EQ(ends.size(), 1u) << log;
    EXPECT_TRUE(MatchesCause(ends.front(), cause)) << ends.front();
    const std::vector<std::string> reported = LogLinesAfter(ReadFileText(report_log), "installation failed: ");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front(), ends.front());
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_FALSE(fs::exists(DownloadedFile()));

    const ProcessResult face = Run(false);
    EXPECT_EQ(face.exit_code, 1) << face.err;
    const std::vector<std::string> shown = SplitLines(face.err);
    ASSERT_GE(shown.size(), 3u) << face.err;
    EXPECT_TRUE(MatchesCause(shown[shown.size() - 2], cause)) << face.err;
    EXPECT_TRUE(shown.back().starts_with(advice)) << face.err;
    const std::string& box = shown[shown.size() - 3];
    EXPECT_TRUE(box.find("Unable to download Zelvan.Parlevox.") != std::string::npos ||
                box == "Would you like to send a bug report to Zelvan?")
        << face.err;
  }

  InstallationEnvironment installation_;
  std::map<std::string, std::string> environment_;
  std::vector<std::string> unset_;
  std::vector<std::string> wrapper_;  // what the program is started through (a namespace of its own)
};

constexpr char kConnectionAdvice[] = "Check your Internet connection and proxy settings";
constexpr char kTlsAdvice[] = "The secure connection to the download server could not be trusted";
constexpr char kServerAdvice[] = "The download server cannot deliver the file right now";
constexpr char kSignatureAdvice[] = "The downloaded file is not the genuine installer";
constexpr char kRunAgainAdvice[] = "Run the installation again";

// A machine without a name service (a network namespace with nothing in it),
// a port where nothing listens, and a redirect loop.
TEST_F(InstallationFailureTest, TheConnectionsThatCannotBeMade) {
  {
    SCOPED_TRACE("name not resolved");
    WriteSettings("https://download.invalid/dist/");
    wrapper_ = {"/usr/bin/unshare", "-rn"};
    unset_ = {"https_proxy", "http_proxy", "no_proxy"};
    ExpectCause("name not resolved [download.invalid]", 4, kConnectionAdvice);
    wrapper_.clear();
    unset_.clear();
  }
  {
    SCOPED_TRACE("connection refused");
    const std::string port = std::to_string(UnusedLoopbackPort());
    WriteSettings("https://127.0.0.1:" + port + "/dist/");
    ExpectCause("connection refused or unreachable [127.0.0.1:" + port + "]", 4, kConnectionAdvice);
  }
  {
    SCOPED_TRACE("redirect loop");
    WriteSettings(server().BaseUrl());
    const std::string self = server().BaseUrl() + kInstallerPath;
    server().Serve([self](const RecordedRequest&, std::size_t) { return Redirect(302, self); });
    ExpectCause("transfer failed [curl 47: Maximum (50) redirects followed]", 4, kConnectionAdvice);
  }
}

// Servers whose certificates the verifier refuses, each for one of its rules.
TEST_F(InstallationFailureTest, TlsRefusedWithTheRuleThatRefusedIt) {
  struct Case {
    const char* identity;
    const char* cause;
  };
  const Case cases[] = {
      {"expired", "TLS refused: untrusted chain [certificate has expired]"},
      {"no-org", "TLS refused: organisation not Zelvan"},
      {"unpinned-issuer", "TLS refused: key not pinned"},
      {"wrong-host", "TLS refused: host name mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity);
    HttpsServer refused(GetTestPki().Identity(c.identity));
    refused.SetFallback([this](const RecordedRequest&) { return FilePlan(Installer()); });
    WriteSettings(refused.Url("/dist/"));
    ExpectCause(c.cause, 4, kTlsAdvice);
    EXPECT_EQ(refused.RequestCount(), 0u);
  }
}

// A real proxy in front of the server: one that refuses the tunnel, one that
// asks for credentials nobody gave, and one given the wrong ones.
TEST_F(InstallationFailureTest, TheProxyRefusesOrAsksForCredentials) {
  server().ServeFile(Installer());
  environment_["no_proxy"] = "";
  {
    SCOPED_TRACE("tunnels to port 443 only");
    TestProxy::Options refusing;
    refusing.tunnel_to_443_only = true;
    TestProxy proxy(installation_.home().root() + "/refusing-proxy", refusing);
    environment_["https_proxy"] = proxy.Url();
    ExpectCause("proxy refused the connection [" + proxy.Url() + " answered 403]", 4, kConnectionAdvice);
  }
  TestProxy proxy(installation_.home().root() + "/proxy", {.user = "alice", .password = "s3cret"});
  environment_["https_proxy"] = proxy.Url();
  {
    SCOPED_TRACE("no credentials");
    ExpectCause("proxy asks for credentials [" + proxy.Url() + "]", 1, "Check the user name and password");
  }
  {
    SCOPED_TRACE("wrong credentials in the settings");
    WriteSettings(server().BaseUrl(), {}, "[proxy]\nuser = alice\npassword = s3cre\n");
    ExpectCause("proxy refused the credentials [" + proxy.Url() + "]", 1, "Check the user name and password");
  }
  EXPECT_TRUE(server().Requests().empty());
}

// Transfers that end short, stall, or bring what the server should not send.
TEST_F(InstallationFailureTest, TransfersThatDoNotBringTheWholeFile) {
  const std::string size = std::to_string(Installer().size());
  {
    SCOPED_TRACE("every transfer cut");
    server().Serve([this](const RecordedRequest&, std::size_t) {
      ResponsePlan plan = FilePlan(Installer());
      plan.close_after_body_bytes = Installer().size() / 8;
      return plan;
    });
    ExpectCause("connection cut [received * of " + size + " bytes]", 4, kConnectionAdvice);
  }
  {
    SCOPED_TRACE("stalled");
    WriteSettings(server().BaseUrl(), "stall_seconds = 1\n");
    server().Serve([this](const RecordedRequest&, std::size_t) {
      ResponsePlan plan = FilePlan(Installer());
      plan.hold_after_body_bytes = 1000;
      return plan;
    });
    ExpectCause("stalled, no data for 1 s [received * of " + size + " bytes]", 4, kConnectionAdvice);
    WriteSettings(server().BaseUrl());
  }
  {
    SCOPED_TRACE("HTTP status 404");
    server().Serve([](const RecordedRequest&, std::size_t) { return Respond(404, "gone"); });
    ExpectCause("HTTP status 404", 4, kServerAdvice);
  }
  {
    SCOPED_TRACE("size mismatch: ten bytes for every range asked");
    server().Serve([this](const RecordedRequest& request, std::size_t) {
      const std::optional<std::string> range = request.Header("Range");
      if (!range) {
        ResponsePlan plan = FilePlan(Installer());
        plan.close_after_body_bytes = Installer().size() / 3;
        return plan;
      }
      const std::uint64_t from = std::stoull(range->substr(6));
      ResponsePlan plan = Respond(206, Installer().substr(from, 10));
      plan.headers = {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(from + 9) + "/" +
                                            std::to_string(Installer().size())}};
      return plan;
    });
    ExpectCause("size mismatch [received * of " + size + " bytes]", 4, kServerAdvice);
  }
}

// Whole files whose signature the check refuses, each for its reason.
TEST_F(InstallationFailureTest, SignaturesRefusedForTheirReason) {
  const std::string payload = installation_.home().root() + "/payload";
  fs::copy_file(BuiltProgram("standins/standin_installer"), payload);
  const auto signed_by = [&](const char* signer) {
    SignWithTestPki(payload, installation_.home().root() + "/other", signer);
    return ReadFileText(installation_.home().root() + "/other");
  };
  std::string altered = Installer();
  altered[altered.size() / 4] = static_cast<char>(altered[altered.size() / 4] ^ 0x01);
  const std::pair<std::string, const char*> cases[] = {
      {ReadFileText(payload), "signature refused: unsigned"},
      {altered, "signature refused: digest mismatch"},
      {signed_by("untrusted-signer"), "signature refused: untrusted signer"},
      {signed_by("expired-signer"), "signature refused: expired signer"},
      {signed_by("zelvan-llc"), "signature refused: wrong usage"},
  };
  for (const auto& [file, cause] : cases) {
    SCOPED_TRACE(cause);
    server().ServeFile(file);
    ExpectCause(cause, 4, kSignatureAdvice);
  }
}

// A cache folder on a file system that is full, and on one that is read-only
// (each a mount of the program's own namespace).
TEST_F(InstallationFailureTest, TheDownloadHasNowhereToGo) {
  server().ServeFile(Installer());
  {
    SCOPED_TRACE("disk full");
    wrapper_ = {"/usr/bin/unshare", "-rm", "sh", "-c",
                "mount -t tmpfs -o size=64k tmpfs \"$XDG_CACHE_HOME\" && exec \"$0\" \"$@\""};
    ExpectCause("disk full [" + DownloadedFile() + "]", 4, "Free some disk space");
  }
  {
    SCOPED_TRACE("read-only");
    wrapper_ = {"/usr/bin/unshare", "-rm", "sh", "-c",
                "mount --bind \"$XDG_CACHE_HOME\" \"$XDG_CACHE_HOME\" && "
                "mount -o remount,bind,ro \"$XDG_CACHE_HOME\" && exec \"$0\" \"$@\""};
    ExpectCause("not writable [" + installation_.DownloadFolder() + "]", 0, "Make sure that your cache folder");
  }
}

TEST_F(InstallationFailureTest, TheInstallerFails) {
  server().ServeFile(Installer());
  environment_["STANDIN_INSTALLER_EXIT_CODE"] = "3";
  ExpectCause("installer exited with 3", 0, kRunAgainAdvice);
  environment_.erase("STANDIN_INSTALLER_EXIT_CODE");
  environment_["STANDIN_INSTALLER_SIGNAL"] = "9";
  ExpectCause("installer ended by signal 9", 0, kRunAgainAdvice);
}

// The terminal face speaks the user's language; the logs keep their words.
TEST_F(InstallationFailureTest, TheTerminalFaceSaysItInTheUsersLanguage) {
  server().Serve([](const RecordedRequest&, std::size_t) { return Respond(404, "gone"); });
  FailureCause cause;
  cause.kind = FailureKind::kHttpStatus;
  cause.number = 404;
  for (const char* language : {"ru", "tr", "uk"}) {
    SCOPED_TRACE(language);
    const ProcessResult face = Run(false, {{"LANGUAGE", language}});
    EXPECT_EQ(face.exit_code, 1);
    const std::vector<std::string> shown = SplitLines(face.err);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], DescribeFailure(cause, language));
    EXPECT_EQ(shown.back(), FailureAdvice(cause, language));
    EXPECT_NE(shown.back(), FailureAdvice(cause, "en"));
  }
  EXPECT_NE(ReadFileText(installation_.home().log_path()).find("SetupManager: installation failed: HTTP status 404"),
            std::string::npos);
}

// A busy server's pause: 503 with "Retry-After: 2" twice, then the file. The
// run waits as asked before each next attempt, says so on the terminal, and
// installs.
TEST_F(InstallationFailureTest, ABusyServersPauseIsWaitedForAndTheInstallationGoesOn) {
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "terminal face");
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> asked;
    const ResponsePlan file = FilePlan(Installer());
    server().Serve([&](const RecordedRequest&, std::size_t) {
      std::lock_guard<std::mutex> lock(mutex);
      asked.push_back(std::chrono::steady_clock::now());
      if (asked.size() > 2) return file;
      ResponsePlan busy = Respond(503, "busy");
      busy.headers.emplace_back("Retry-After", "2");
      return busy;
    });
    const ProcessResult run = Run(silent);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    if (!silent) {
      EXPECT_NE(run.err.find("The server is busy; trying again in 2 s"), std::string::npos) << run.err;
    }
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_GE(asked[1] - asked[0], std::chrono::seconds(2));
    EXPECT_GE(asked[2] - asked[1], std::chrono::seconds(2));
  }
  const std::string log = ReadFileText(installation_.home().log_path());
  EXPECT_EQ(LogLinesAfter(log, "SetupManager: the server is busy; the next attempt in 2 s").size(), 4u) << log;
}

}  // namespace
}  // namespace parlevox::testing
