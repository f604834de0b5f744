// The system's proxy, through a real one: Debian's tinyproxy started by the
// test on 127.0.0.1 in front of the test's HTTPS servers. The built program
// downloads through the proxy the variables or GNOME's settings name, passes
// no_proxy and GNOME's ignored hosts by, and offers the credentials of the
// settings file, of the proxy's address, or typed on the terminal; the HTTP
// session (the tracker, the token exchange) and the upload client (the
// report) go through it in the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "base/logging.h"
#include "log/log_file.h"
#include "network/http_session.h"
#include "network/proxy_login.h"
#include "network/upload_client.h"
#include "support/child_process.h"
#include "support/installation_environment.h"
#include "support/process_runner.h"
#include "support/scoped_environment.h"
#include "support/scoped_main_logger.h"
#include "support/scoped_settings.h"
#include "support/test_pki.h"
#include "support/test_proxy.h"
#include "support/text_search.h"
#include "system/settings.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr char kUser[] = "alice";

TestProxy::Options Authenticating() {
  TestProxy::Options options;
  options.user = kUser;
  options.password = "s3cret";
  return options;
}

// Waits at most a minute until the running program has written text count times.
bool WaitForOutputTimes(const ChildProcess& process, const std::string& text, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (CountOf(process.Output(), text) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ProxyProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_ = installation_.environment();
    WriteSettings();
    installation_.server().ServeFile(installation_.installer());
  }

  // The tracker is the test's server too (answering 404), so that nothing
  // leaves the machine through the proxy.
  void WriteSettings(const std::string& sections = {}) {
    DistributionTestServer& server = installation_.server();
    WriteFileText(environment_["PARLEVOX_SETUP_SETTINGS"],
                  server.SettingsText() + "[tracker]\nbase_url = " + server.server().Url("/click/dtype=zharbor3") +
                      "\n" + sections);
  }
  // The proxy variables of a user behind the proxy (the temporary HOME's say "nowhere").
  void UseProxyVariables(const std::string& https_proxy) {
    environment_["https_proxy"] = https_proxy;
    environment_["no_proxy"] = "";
  }
  // GNOME's proxy settings in the keyfile of this HOME's configuration, read
  // by the program's GSettings as a GNOME session would.
  void UseGnomeProxy(const std::string& host_and_port, const std::string& ignore_hosts = "[]") {
    const std::size_t colon = host_and_port.rfind(':');
    const std::string folder = installation_.home().config_home() + "/glib-2.0/settings";
    fs::create_directories(folder);
    WriteFileText(folder + "/keyfile", "[system/proxy]\nmode='manual'\nignore-hosts=" + ignore_hosts +
                                           "\n\n[system/proxy/https]\nhost='" + host_and_port.substr(0, colon) +
                                           "'\nport=" + host_and_port.substr(colon + 1) + "\n");
    environment_["GSETTINGS_BACKEND"] = "keyfile";
    environment_["XDG_CURRENT_DESKTOP"] = "GNOME";
  }

  // The program started on a terminal of its own and without a display: the terminal face.
  ProcessOptions OnTerminalWithoutDisplay() const {
    ProcessOptions options;
    options.environment = environment_;
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.terminal_input = true;
    return options;
  }

  ProcessResult RunSilent() {
    ProcessOptions options;
    options.environment = environment_;
    return RunProcess({BuiltProgram("ParlevoxSetup"), "-silent"}, options);
  }
  std::string Log() { return ReadFileText(installation_.home().log_path()); }
  // Every connection the server accepted came through the proxy, and it got some.
  void ExpectEverythingThrough(const TestProxy& proxy) {
    const std::uint64_t connections = installation_.server().server().ConnectionCount();
    EXPECT_GT(connections, 0u);
    EXPECT_EQ(static_cast<std::uint64_t>(proxy.Tunnels()), connections) << proxy.Log();
  }
  void ExpectInstalled(const ProcessResult& run) {
    EXPECT_EQ(run.exit_code, 0) << run.err << Log();
    EXPECT_EQ(installation_.InstallerRuns().size(), 1u);
    const std::vector<RecordedRequest> requests = installation_.server().Requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const RecordedRequest& r) { return r.path.starts_with("/click/dtype=zharbor3/"); }));
  }

  InstallationEnvironment installation_;
  std::map<std::string, std::string> environment_;
};

TEST_F(ProxyProcessTest, DownloadsAndCountsThroughTheProxyTheVariablesName) {
  TestProxy proxy(installation_.home().root() + "/proxy", {});
  UseProxyVariables(proxy.Url());
  ExpectInstalled(RunSilent());
  ExpectEverythingThrough(proxy);
  const std::string log = Log();
  const std::string line = "HttpSession: proxy [" + proxy.Url() + "] from [https_proxy] for [" +
                           installation_.server().server().Url("") + "]";
  EXPECT_GE(CountOf(log, line), 2u) << log;  // the download and the tracker
}

TEST_F(ProxyProcessTest, CredentialsFromTheSettingsOrTheProxysAddress) {
  TestProxy proxy(installation_.home().root() + "/proxy", Authenticating());
  struct Case {
    const char* name;
    std::string https_proxy;
    std::string sections;
  };
  const Case cases[] = {
      {"the settings file", proxy.Url(), "[proxy]\nuser = alice\npassword = s3cret\n"},
      {"the address", "http://alice:s3cret@" + proxy.HostAndPort(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(installation_.home().log_path());
    fs::remove(installation_.home().root() + "/installer.record");
    UseProxyVariables(c.https_proxy);
    WriteSettings(c.sections);
    ExpectInstalled(RunSilent());
    const std::string log = Log();
    EXPECT_NE(
        log.find("from [https_proxy] for [" + installation_.server().server().Url("") + "] [credentials offered]"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("SetupManager: attempt"), std::string::npos) << log;
  }
  ExpectEverythingThrough(proxy);
}

// The proxy refuses the first password typed: the terminal face asks again,
// offering the name, and the attempt repeats without counting.
TEST_F(ProxyProcessTest, TheTerminalFaceAsksForTheCredentialsUntilTheyAreRight) {
  TestProxy proxy(installation_.home().root() + "/proxy", Authenticating());
  UseProxyVariables(proxy.Url());
  ChildProcess setup({BuiltProgram("ParlevoxSetup")}, OnTerminalWithoutDisplay());
  const std::string question = "The proxy " + proxy.Url() + " asks for a user name and password.";
  ASSERT_TRUE(setup.WaitForOutput(question + "\r\nUser name: ", seconds(60))) << setup.Output();
  setup.Write("alice\n");
  ASSERT_TRUE(setup.WaitForOutput("Password: ", seconds(60))) << setup.Output();
  setup.Write("wrong password\n");
  ASSERT_TRUE(setup.WaitForOutput("User name: [alice] ", seconds(60))) << setup.Output();
  setup.Write("\n");  // the name offered
  ASSERT_TRUE(WaitForOutputTimes(setup, "Password: ", 2)) << setup.Output();
  setup.Write("s3cret\n");
  const ProcessResult result = setup.Wait(seconds(120));
  EXPECT_EQ(result.exit_code, 0) << setup.Output() << Log();
  EXPECT_EQ(installation_.InstallerRuns().size(), 1u);
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "SetupManager: the attempt repeats with the proxy credentials given"), 2u) << log;
  EXPECT_EQ(log.find("SetupManager: attempt"), std::string::npos) << log;
  for (const char* secret : {"s3cret", "wrong password"}) {
    EXPECT_EQ(log.find(secret), std::string::npos);
    EXPECT_EQ(setup.Output().find(secret), std::string::npos);
  }
  ExpectEverythingThrough(proxy);
}

// A user who types the name and the password before the password's prompt
// appears loses neither: hiding the echo keeps what was typed ahead.
TEST_F(ProxyProcessTest, CredentialsTypedAheadOnTheTerminalAreKept) {
  TestProxy proxy(installation_.home().root() + "/proxy", Authenticating());
  UseProxyVariables(proxy.Url());
  ChildProcess setup({BuiltProgram("ParlevoxSetup")}, OnTerminalWithoutDisplay());
  ASSERT_TRUE(setup.WaitForOutput("User name: ", seconds(60))) << setup.Output();
  setup.Write("alice\ns3cret\n");
  const ProcessResult result = setup.Wait(seconds(120));
  EXPECT_EQ(result.exit_code, 0) << setup.Output() << Log();
  EXPECT_EQ(installation_.InstallerRuns().size(), 1u);
  EXPECT_EQ(CountOf(Log(), "SetupManager: the attempt repeats with the proxy credentials given"), 1u) << Log();
}

TEST_F(ProxyProcessTest, NoProxyIsHonoured) {
  TestProxy proxy(installation_.home().root() + "/proxy", {});
  UseProxyVariables(proxy.Url());
  environment_["no_proxy"] = "localhost,127.0.0.1";
  ExpectInstalled(RunSilent());
  EXPECT_EQ(proxy.Tunnels(), 0) << proxy.Log();
  EXPECT_NE(Log().find("HttpSession: no proxy for [" + installation_.server().server().Url("") + "]"),
            std::string::npos)
      << Log();
}

// GNOME's own setting names the proxy, whatever the variables say, and its
// ignored hosts go directly; with credentials from the settings file.
TEST_F(ProxyProcessTest, GnomesProxySettingIsHonoured) {
  TestProxy proxy(installation_.home().root() + "/proxy", Authenticating());
  WriteSettings("[proxy]\nuser = alice\npassword = s3cret\n");
  UseGnomeProxy(proxy.HostAndPort());
  ExpectInstalled(RunSilent());
  ExpectEverythingThrough(proxy);
  EXPECT_NE(Log().find("HttpSession: proxy [" + proxy.Url() + "] from [desktop settings] for [" +
                       installation_.server().server().Url("") + "] [credentials offered]"),
            std::string::npos)
      << Log();

  const int tunnels = proxy.Tunnels();
  fs::remove(installation_.home().root() + "/installer.record");
  UseGnomeProxy(proxy.HostAndPort(), "['localhost', '127.0.0.0/8']");
  ExpectInstalled(RunSilent());
  EXPECT_EQ(proxy.Tunnels(), tunnels) << proxy.Log();
}

// In the program's own process: the HTTP session (the tracker's and the
// token exchange's) and the upload client (the report's) choose the proxy
// the same way and offer this run's credentials.
class ProxyInProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.SetFallback([](const RecordedRequest& request) { return Respond(200, "seen " + request.method); });
  }
  void TearDown() override { ClearRunProxyLogins(); }
  // The defaults with the test PKI's pinned intermediate for both clients.
  static Settings PinnedSettings() {
    Settings settings = Settings::Defaults();
    settings.tls_pinned_issuer_keys = {GetTestPki().Fingerprint("pinned-intermediate")};
    settings.upload_tls_issuer_public_keys = {GetTestPki().SubjectPublicKeyHex("pinned-intermediate")};
    return settings;
  }

  TempHome home_;
  TestProxy proxy_{home_.root() + "/proxy", Authenticating()};
  ScopedEnvironmentVariable https_proxy_{"https_proxy", proxy_.Url()};
  ScopedEnvironmentVariable no_proxy_{"no_proxy", std::nullopt};
  ScopedEnvironmentVariable trust_{"SSL_CERT_FILE", GetTestPki().CertificatePath("root")};
  DistributionTestServer distribution_;  // the verifier trusts the test PKI while it lives
  HttpsServer& server_ = distribution_.server();
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
  ScopedSettings settings_{PinnedSettings()};
};

TEST_F(ProxyInProcessTest, TheSessionAndTheUploadGoThroughTheProxyWithThisRunsCredentials) {
  const auto session_get = [this] {
    HttpSession session;
    session.SetUrl(server_.Url("/tracker"));
    session.SetVerifiedTls();
    return session.Get();
  };
  const auto upload = [this](std::string* error) {
    UploadClient client(server_.Url("/logs/"), "", false);
    const bool sent = client.Request("store_log", "PUT", "X-Filename: r.zip", "bytes", "", 0, true);
    *error = client.GetLastErrorText();
    return sent ? client.GetStatusCode() : 0u;
  };
  const HttpResponse refused = session_get();
  EXPECT_EQ(refused.proxy, proxy_.Url());
  EXPECT_EQ(refused.proxy_status, 407);
  EXPECT_NE(refused.error_code, CURLE_OK);
  std::string error;
  EXPECT_EQ(upload(&error), 0u);
  EXPECT_NE(error.find("Proxy [" + proxy_.Url() + "] answered [407]."), std::string::npos) << error;
  EXPECT_EQ(server_.RequestCount(), 0u);

  SetRunProxyLogin(proxy_.Url(), {kUser, "s3cret"});
  const HttpResponse answered = session_get();
  EXPECT_EQ(answered.error_code, CURLE_OK) << answered.error_message;
  EXPECT_EQ(answered.body, "seen GET");
  EXPECT_TRUE(answered.proxy_login_sent);
  EXPECT_EQ(upload(&error), 200u) << error;
  EXPECT_EQ(proxy_.Tunnels(), 2);
  EXPECT_EQ(server_.RequestCount(), 2u);
  FlushLog();
  const std::string log = ReadFileText(home_.root() + "/run.log");
  EXPECT_NE(log.find("UploadClient: proxy [" + proxy_.Url() + "] from [https_proxy] for [" + server_.Url("") +
                     "] [credentials offered]"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace parlevox::testing
