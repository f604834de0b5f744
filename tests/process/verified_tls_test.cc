// Real TLS handshakes between verified sessions and the test server.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "https_server/https_server.h"
#include "network/http_session.h"
#include "support/process_runner.h"
#include "support/scoped_settings.h"
#include "support/temp_home.h"
#include "support/test_pki.h"
#include "system/settings.h"
#include "tls/ssl_support.h"

namespace parlevox::testing {
namespace {

// Collects refusals for the tests to read. The mutex is needed because handshakes can run on
// several threads at once, as in the concurrent test.
class RecordingObserver : public CertificateRefusalObserver {
 public:
  void OnCertificateRefused(const std::string& description) override {
    std::lock_guard guard(mutex_);
    descriptions_.push_back(description);
  }
  // Returns a copy made under the lock, so the caller can go through it while new refusals come
  // in.
  std::vector<std::string> descriptions() const {
    std::lock_guard guard(mutex_);
    return descriptions_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> descriptions_;
};

// SslSupport is shared by the whole process, so the observer is registered for one test and taken
// out again; otherwise later tests would still report to it. The pinned keys are a member and are
// therefore in place before SetUp runs.
class VerifiedTlsTest : public ::testing::Test {
 protected:
  void SetUp() override { SslSupport::Instance().AddObserver(observer_); }
  void TearDown() override { SslSupport::Instance().RemoveObserver(observer_.get()); }
  // Pins one intermediate and one server key, so that a certificate can be accepted through its
  // issuer or through its own key.
  static PinnedKeys IntermediateAndServerPinned() {
    PinnedKeys keys = PinnedIntermediate();
    keys.server_key = Key("pinned-server");
    return keys;
  }

  // Uses a new session for each request, so each call makes its own connection and handshake
  // instead of reusing a verified one.
  static HttpResponse VerifiedGet(const std::string& url) {
    HttpSession session;
    session.SetUrl(url);
    session.SetVerifiedTls();
    return session.Get();
  }

  ScopedPinnedKeys pinned_keys_{IntermediateAndServerPinned()};
  std::shared_ptr<RecordingObserver> observer_ = std::make_shared<RecordingObserver>();
};

// One server certificate, the host name used to reach it, and the expected outcome.
struct HandshakeCase {
  const char* server;
  // Whether the server sends the intermediate certificate along with its own; this changes what
  // the verifier has to judge.
  bool send_issuer;
  const char* host;
  bool accepted;
  // Null also for a refusal that comes from libcurl's host-name check, which the observers do not
  // hear.
  const char* refusal;  // what the observers hear, when refused by the verifier
};

TEST_F(VerifiedTlsTest, AcceptsOrRefusesEachServerCertificate) {
  // In the refusal texts depth 0 is the server's certificate and depth 1 its issuer. So
  // "unpinned-issuer" is refused at depth 1 under the intermediate's name, while "no-org" is
  // refused at depth 0 under the server's own.
  const HandshakeCase cases[] = {
      {"zelvan-llc", true, "127.0.0.1", true, nullptr},
      {"zelvan-llc", true, "localhost", true, nullptr},
      {"zelvan-ru", true, "127.0.0.1", true, nullptr},
      {"zelvancorp", true, "127.0.0.1", false, "depth:0; subj:127.0.0.1"},
      {"zelvan-dot-corp", true, "127.0.0.1", false, "depth:0; subj:127.0.0.1"},
      {"no-org", true, "127.0.0.1", false, "depth:0; subj:127.0.0.1"},
      {"expired", true, "127.0.0.1", false, "depth:0; subj:127.0.0.1"},
      {"unpinned-issuer", true, "127.0.0.1", false, "depth:1; subj:Parlevox Test Unpinned Intermediate"},
      {"pinned-key-self-signed", true, "127.0.0.1", true, nullptr},
      {"pinned-key-unpinned-issuer", false, "127.0.0.1", true, nullptr},
      // The pinned server key does not excuse an unpinned intermediate that is sent along.
      {"pinned-key-unpinned-issuer", true, "127.0.0.1", false, "depth:1; subj:Parlevox Test Unpinned Intermediate"},
      // Without its issuer, a maker's certificate has nothing pinned to stand on.
      {"zelvan-llc", false, "127.0.0.1", false, "depth:0; subj:127.0.0.1"},
      // Passes the verifier, fails libcurl's host-name check.
      {"wrong-host", true, "127.0.0.1", false, nullptr},
      {"zelvan-llc", true, "127.0.0.2", false, nullptr},
  };
  for (const HandshakeCase& c : cases) {
    SCOPED_TRACE(std::string(c.server) + (c.send_issuer ? " with issuer" : " alone") + " at " + c.host);
    HttpsServer server(GetTestPki().Identity(c.server, c.send_issuer));
    server.Route("/hello", Respond(200, "hello"));
    // The observer keeps its entries over the whole loop, so a refusal counts for this case only
    // if the list has grown.
    const std::size_t heard_before = observer_->descriptions().size();
    const HttpResponse response = VerifiedGet(server.Url("/hello", c.host));
    if (c.accepted) {
      EXPECT_EQ(response.error_code, CURLE_OK) << response.error_message;
      EXPECT_EQ(response.status_code, 200);
      EXPECT_EQ(response.body, "hello");
      continue;
    }
    EXPECT_NE(response.error_code, CURLE_OK);
    EXPECT_FALSE(response.error_message.empty());
    EXPECT_EQ(response.status_code, 0);
    EXPECT_TRUE(response.body.empty());
    // The refusal must come during the handshake, before any request has been sent; status 0 and
    // the empty body fit that.
    EXPECT_EQ(server.RequestCount(), 0u);
    const std::vector<std::string> heard = observer_->descriptions();
    if (c.refusal != nullptr) {
      ASSERT_GT(heard.size(), heard_before);
      // One handshake may report more than once; the last report is compared.
      EXPECT_EQ(heard.back(), c.refusal);
    }
  }
}

TEST_F(VerifiedTlsTest, RefusalsSayWhy) {
  {
    HttpsServer server(GetTestPki().Identity("zelvancorp"));
    const HttpResponse response = VerifiedGet(server.Url("/"));
    // A refusal by the verifier and a wrong host name give the same error code, so only the
    // message tells them apart.
    EXPECT_EQ(response.error_code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_NE(response.error_message.find("certificate not trusted"), std::string::npos) << response.error_message;
  }
  {
    // OpenSSL reports the expiry before it names the issuer, so the server
    // certificate is judged by its own key, which is not pinned.
    HttpsServer server(GetTestPki().Identity("expired"));
    const HttpResponse response = VerifiedGet(server.Url("/"));
    EXPECT_EQ(response.error_code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_NE(response.error_message.find("certificate not trusted"), std::string::npos) << response.error_message;
  }
  {
    HttpsServer server(GetTestPki().Identity("wrong-host"));
    const HttpResponse response = VerifiedGet(server.Url("/"));
    EXPECT_EQ(response.error_code, CURLE_PEER_FAILED_VERIFICATION);
    // The certificate itself is accepted here; the message has to name the host that was asked
    // for.
    EXPECT_NE(response.error_message.find("127.0.0.1"), std::string::npos) << response.error_message;
  }
}

TEST_F(VerifiedTlsTest, NothingPinnedRefusesEveryServer) {
  // Replaces the fixture's keys with an empty set.
  SslSupport::Instance().SetPinnedKeys(PinnedKeys());
  // These two servers are accepted under the fixture's keys, one through its issuer and one
  // through its own key, so both ways are shown to close.
  for (const char* name : {"zelvan-llc", "pinned-key-self-signed"}) {
    HttpsServer server(GetTestPki().Identity(name));
    const HttpResponse response = VerifiedGet(server.Url("/"));
    EXPECT_NE(response.error_code, CURLE_OK) << name;
    EXPECT_EQ(response.status_code, 0) << name;
  }
}

TEST_F(VerifiedTlsTest, WithoutVerifiedModeLibcurlChecksAgainstTheSystemStore) {
  // The test root is in no system store: an ordinary session refuses the server
  // that the verified session accepts.
  HttpsServer server(GetTestPki().Identity("zelvan-llc"));
  // Built by hand because VerifiedGet would switch on verified mode.
  HttpSession session;
  session.SetUrl(server.Url("/"));
  const HttpResponse response = session.Get();
  EXPECT_NE(response.error_code, CURLE_OK);
  // The same server is accepted in verified mode, so the refusal above is due to the mode and not
  // to a broken server.
  EXPECT_EQ(VerifiedGet(server.Url("/")).error_code, CURLE_OK);
}

TEST_F(VerifiedTlsTest, ConcurrentRequestsFromEightThreadsAllSucceed) {
  HttpsServer server(GetTestPki().Identity("zelvan-llc"));
  // Echoing the path shows whether answers get mixed up between threads: request 2 of thread 3
  // must receive "echo /t3/2".
  server.SetFallback([](const RecordedRequest& request) { return Respond(200, "echo " + request.path); });
  constexpr int kThreads = 8;
  constexpr int kRequestsPerThread = 5;
  // Sized before the threads start, so the outer vector does not move and each thread appends only
  // to its own entry without a lock.
  std::vector<std::vector<HttpResponse>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequestsPerThread; ++i) {
        results[t].push_back(VerifiedGet(server.Url("/t" + std::to_string(t) + "/" + std::to_string(i))));
      }
    });
  }
  // All threads must have ended before the results are read.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[t].size(), static_cast<std::size_t>(kRequestsPerThread));
    for (int i = 0; i < kRequestsPerThread; ++i) {
      EXPECT_EQ(results[t][i].error_code, CURLE_OK) << results[t][i].error_message;
      EXPECT_EQ(results[t][i].body, "echo /t" + std::to_string(t) + "/" + std::to_string(i));
    }
  }
  // Every session made its own connection, so every one went through the verifier.
  EXPECT_EQ(server.ConnectionCount(), static_cast<std::uint64_t>(kThreads * kRequestsPerThread));
  // No handshake may have been refused, not even one whose request succeeded in the end.
  EXPECT_TRUE(observer_->descriptions().empty());
}

TEST_F(VerifiedTlsTest, RedirectsAreVerifiedAndStayOnHttps) {
  HttpsServer trusted(GetTestPki().Identity("zelvan-llc"));
  HttpsServer untrusted(GetTestPki().Identity("zelvancorp"));
  HttpsServer other_trusted(GetTestPki().Identity("zelvan-ru"));
  // Without an identity this server speaks plain HTTP.
  HttpsServer plain(std::nullopt);
  // Each target has its own body, so the text received shows which server answered.
  plain.Route("/final", Respond(200, "plain"));
  untrusted.Route("/final", Respond(200, "untrusted"));
  other_trusted.Route("/final", Respond(200, "trusted"));
  trusted.Route("/to-plain", Redirect(302, plain.Url("/final")));
  trusted.Route("/to-untrusted", Redirect(302, untrusted.Url("/final")));
  trusted.Route("/to-trusted", Redirect(302, other_trusted.Url("/final")));

  HttpResponse response = VerifiedGet(trusted.Url("/to-trusted"));
  EXPECT_EQ(response.error_code, CURLE_OK) << response.error_message;
  EXPECT_EQ(response.body, "trusted");

  response = VerifiedGet(trusted.Url("/to-untrusted"));
  EXPECT_EQ(response.error_code, CURLE_PEER_FAILED_VERIFICATION);
  // The redirect was followed as far as the handshake, and the target was refused before it saw a
  // request.
  EXPECT_EQ(untrusted.RequestCount(), 0u);

  response = VerifiedGet(trusted.Url("/to-plain"));
  EXPECT_NE(response.error_code, CURLE_OK);
  EXPECT_EQ(plain.RequestCount(), 0u);

  // Asks the plain server directly, to show that verified mode refuses plain HTTP for the first
  // address too and not just after a redirect.
  response = VerifiedGet(plain.Url("/final"));
  EXPECT_EQ(response.error_code, CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(response.status_code, 0);
}

TEST(VerifiedTlsSettings, TheProcessVerifierTakesItsKeysFromTheSettingsFile) {
  TempHome home;
  const std::string settings = home.root() + "/settings.ini";
  HttpsServer maker(GetTestPki().Identity("zelvan-llc"));
  HttpsServer pinned_key(GetTestPki().Identity("pinned-key-self-signed"));
  maker.Route("/", Respond(200, "maker"));
  pinned_key.Route("/", Respond(200, "pinned"));
  // Writes the settings and fetches in a new process, so that each call starts with a verifier
  // that has read exactly these keys. The program's printed output is the result.
  const auto fetch = [&](const std::string& url, const std::string& ini) {
    WriteFileText(settings, ini);
    std::map<std::string, std::string> environment = home.environment();
    environment["PARLEVOX_SETUP_SETTINGS"] = settings;
    return RunProcess({BuiltProgram("standins/verified_get"), url}, environment).out;
  };
  const std::string issuer = GetTestPki().Fingerprint("pinned-intermediate");
  const std::string server_key = GetTestPki().Fingerprint("pinned-server");
  const std::string accepted_maker = "status=200\nerror=0\nbody=maker\n";
  const std::string accepted_pinned = "status=200\nerror=0\nbody=pinned\n";
  // Error 60 is CURLE_PEER_FAILED_VERIFICATION.
  const std::string refused = "status=0\nerror=60\nbody=\n";

  // The list starts with an entry that matches nothing, so the second one has to be read and the
  // space after the comma ignored.
  EXPECT_EQ(fetch(maker.Url("/"), "[tls]\npinned_issuer_keys = 00ff, " + issuer + "\n"), accepted_maker);
  // The certificate is self-signed, so a pinned issuer does not help it; the next line pins its
  // own key and it is accepted.
  EXPECT_EQ(fetch(pinned_key.Url("/"), "[tls]\npinned_issuer_keys = " + issuer + "\n"), refused);
  EXPECT_EQ(fetch(pinned_key.Url("/"), "[tls]\npinned_server_key = " + server_key + "\n"), accepted_pinned);
  // The reverse: the pinned server key is not the key of this certificate, and its issuer is no
  // longer pinned.
  EXPECT_EQ(fetch(maker.Url("/"), "[tls]\npinned_server_key = " + server_key + "\n"), refused);
  // With no key in the section nothing is accepted.
  EXPECT_EQ(fetch(maker.Url("/"), "[tls]\n"), refused);
}

}  // namespace
}  // namespace parlevox::testing
