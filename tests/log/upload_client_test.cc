// The upload client against HTTPS and plain HTTP test servers: what it sends,
// how it follows redirects, the maker's certificate check, and how the body
// is read back.
#include "network/upload_client.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/logging.h"
#include "https_server/https_server.h"
#include "log/log_file.h"
#include "network/upload_url.h"
#include "support/process_runner.h"
#include "support/scoped_environment.h"
#include "support/scoped_main_logger.h"
#include "support/scoped_settings.h"
#include "support/temp_home.h"
#include "support/test_pki.h"
#include "system/settings.h"

namespace parlevox::testing {
namespace {

constexpr char kHeader[] = "X-Filename: report.zip";

TEST(UploadUrlTest, JoinsBaseAndPathWithOneSlash) {
  const struct {
    const char* base;
    const char* path;
    const char* url;
  } cases[] = {
      {"https://logs.example/", "store_log", "https://logs.example/store_log"},
      {"https://logs.example", "store_log", "https://logs.example/store_log"},
      {"https://logs.example/api/", "\\store_log", "https://logs.example/api/store_log"},
      {"https://logs.example/api", "/a\\b\\c", "https://logs.example/api/a/b/c"},
      {"https://logs.example/", "", "https://logs.example/"},
      {"", "https://other.example/x\\y", "https://other.example/x\\y"},  // absolute: as it is
  };
  for (const auto& c : cases) EXPECT_EQ(JoinRequestUrl(c.base, c.path), c.url) << c.base << " + " << c.path;
}

TEST(UploadUrlTest, CracksOnlyAbsoluteWebAddresses) {
  const std::optional<CrackedUrl> secure = CrackUrl("https://logs.example:8443/a/b?x=1");
  ASSERT_TRUE(secure);
  EXPECT_TRUE(secure->secure);
  EXPECT_EQ(secure->object_path, "/a/b?x=1");
  const std::optional<CrackedUrl> plain = CrackUrl("HTTP://logs.example");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->secure);
  EXPECT_EQ(plain->object_path, "/");
  for (const char* refused : {"/relative", "store_log", "ftp://logs.example/x", "https://", "https://a b.example/",
                              "https://logs.example/\r\nX-Evil: 1", ""}) {
    EXPECT_FALSE(CrackUrl(refused)) << refused;
  }
}

class UploadClientTest : public ::testing::Test {
 protected:
  // The defaults with the test PKI's pinned intermediate for the upload client.
  static Settings PinnedSettings() {
    Settings settings = Settings::Defaults();
    settings.upload_tls_issuer_public_keys = {GetTestPki().SubjectPublicKeyHex("pinned-intermediate")};
    return settings;
  }

  std::string RunLog() const { return ReadFileText(home_.root() + "/run.log"); }

  // A server whose only answer is the plan.
  std::unique_ptr<HttpsServer> Server(const std::string& identity, const ResponsePlan& plan) {
    auto server = std::make_unique<HttpsServer>(GetTestPki().Identity(identity));
    server->SetFallback([plan](const RecordedRequest&) { return plan; });
    return server;
  }

  TempHome home_;
  // The system trust store of these tests: the test root, and the self-signed
  // maker certificate.
  const std::string trust_file_ = [this] {
    const std::string path = home_.root() + "/trust.pem";
    WriteFileText(path, ReadFileText(GetTestPki().CertificatePath("root")) +
                            ReadFileText(GetTestPki().CertificatePath("zelvan-self-signed")));
    return path;
  }();
  ScopedEnvironmentVariable trust_{"SSL_CERT_FILE", trust_file_};
  ScopedEnvironmentVariable no_https_proxy_{"https_proxy", std::nullopt};
  ScopedEnvironmentVariable no_http_proxy_{"http_proxy", std::nullopt};
  ScopedEnvironmentVariable no_all_proxy_{"all_proxy", std::nullopt};
  HttpsServer server_{GetTestPki().Identity("zelvan-llc")};
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
  ScopedSettings settings_{PinnedSettings()};
};

TEST_F(UploadClientTest, PutSendsTheHeaderAndTheBodyAndReadsTheAnswer) {
  server_.Route("/api/store_log", Respond(200, "https://logs.example/stored/1"));
  UploadClient client(server_.Url("/api/"), "", false);
  const std::string body("PK\x03\x04 archive bytes\0 with a zero", 32);
  ASSERT_TRUE(client.Request("\\store_log", "PUT", kHeader, body, "", 0, true)) << client.GetLastErrorText();
  EXPECT_EQ(client.GetStatusCode(), 200u);
  std::string answer;
  EXPECT_TRUE(client.ReadResponse(&answer));
  EXPECT_EQ(answer, "https://logs.example/stored/1");
  EXPECT_EQ(client.GetLastErrorText(), "");

  const RecordedRequest request = server_.Requests().at(0);
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.target, "/api/store_log");
  EXPECT_EQ(request.Header("X-Filename"), "report.zip");
  EXPECT_EQ(request.Header("User-Agent"), "zharbor");
  EXPECT_EQ(request.Header("Content-Length"), std::to_string(body.size()));
  EXPECT_FALSE(request.Header("Expect"));
  EXPECT_EQ(request.body, body);
}

TEST_F(UploadClientTest, AnyStatusIsAResponseAndRequestsShareTheConnection) {
  server_.Route("/created", Respond(201));
  server_.Route("/broken", Respond(500, "no"));
  UploadClient client(server_.Url("/"), "", true);
  ASSERT_TRUE(client.Request("created", "PUT", "", "x", "?attempt=1", 5000, true)) << client.GetLastErrorText();
  EXPECT_EQ(client.GetStatusCode(), 201u);
  EXPECT_TRUE(client.ReadResponse(nullptr));
  ASSERT_TRUE(client.Request("broken", "GET", "", "", "", 0, false));
  EXPECT_EQ(client.GetStatusCode(), 500u);
  std::string answer;
  EXPECT_TRUE(client.ReadResponse(&answer));  // a body left unread would close the connection
  EXPECT_EQ(answer, "no");
  ASSERT_TRUE(client.Request("missing", "HEAD", "", "", "", 0, false)) << client.GetLastErrorText();
  EXPECT_EQ(client.GetStatusCode(), 404u);
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/created?attempt=1");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[2].method, "HEAD");
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  EXPECT_EQ(requests[2].connection, requests[0].connection);
  EXPECT_EQ(client.GetLastErrorText(), "");
}

TEST_F(UploadClientTest, RedirectsKeepOrChangeTheVerbByStatus) {
  const struct {
    int status;
    const char* method;
    bool body;
  } cases[] = {{303, "GET", false}, {307, "PUT", true}, {301, "PUT", true}, {302, "PUT", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto target = Server("zelvan-llc", Respond(200, "stored"));
    const auto first = Server("zelvan-llc", Redirect(c.status, target->Url("/next")));
    UploadClient client(first->Url("/"), "", false);
    ASSERT_TRUE(client.Request("store_log", "PUT", kHeader, "archive", "", 0, true)) << client.GetLastErrorText();
    EXPECT_EQ(client.GetStatusCode(), 200u);
    std::string answer;
    EXPECT_TRUE(client.ReadResponse(&answer));
    EXPECT_EQ(answer, "stored");
    ASSERT_EQ(target->RequestCount(), 1u);
    const RecordedRequest followed = target->Requests().at(0);
    EXPECT_EQ(followed.method, c.method);
    EXPECT_EQ(followed.target, "/next");
    EXPECT_EQ(followed.body, c.body ? "archive" : "");
    EXPECT_EQ(followed.Header("X-Filename"), "report.zip");
    EXPECT_NE(RunLog().find("Redirect " + std::to_string(c.status) + " to " + target->Url("/next") + "\r\n"),
              std::string::npos);
  }
}

TEST_F(UploadClientTest, FiveRedirectsAreFollowedAndTheSixthIsReturned) {
  server_.Route("/done", Respond(200, "end"));
  for (int step = 1; step <= 6; ++step) {
    server_.Route("/hop/" + std::to_string(step),
                  Redirect(302, server_.Url(step == 1 ? "/done" : "/hop/" + std::to_string(step - 1))));
  }
  UploadClient five(server_.Url("/"), "", false);
  ASSERT_TRUE(five.Request("hop/5", "PUT", "", "b", "", 0, true));
  EXPECT_EQ(five.GetStatusCode(), 200u);
  UploadClient six(server_.Url("/"), "", false);
  ASSERT_TRUE(six.Request("hop/6", "PUT", "", "b", "", 0, true));
  EXPECT_EQ(six.GetStatusCode(), 302u);
  UploadClient unfollowed(server_.Url("/"), "", false);
  ASSERT_TRUE(unfollowed.Request("hop/1", "PUT", "", "b", "", 0, false));
  EXPECT_EQ(unfollowed.GetStatusCode(), 302u);
}

TEST_F(UploadClientTest, RedirectTargetsAreCheckedEvenWhenTheFirstServerIsNot) {
  const std::string send_failed =
      "WinHttpSendRequest requestHeaders [X-Filename: report.zip] requestBodyLength [7] "
      "failed with error [42]. Previous error: ";
  const struct {
    const char* identity;
    std::string error;
  } cases[] = {
      {"no-org", send_failed + "Certificate subject name is not Zelvan."},
      {"unpinned-issuer", send_failed + "CheckPublicKeys for for Zelvan CA certificate return False."},
      {"zelvan-self-signed", send_failed + "Cannot retrive issuer's certificate for validation."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity);
    const auto target = Server(c.identity, Respond(200, "stored"));
    const auto first = Server("no-org", Redirect(307, target->Url("/next")));
    UploadClient client(first->Url("/"), "", false);
    EXPECT_FALSE(client.Request("store_log", "PUT", kHeader, "archive", "", 0, true));
    EXPECT_EQ(client.GetLastErrorText(), c.error);
    EXPECT_EQ(target->RequestCount(), 0u);  // refused before the request went out
  }
}

TEST_F(UploadClientTest, RedirectsToAnythingButHttpsAreRefusedBeforeAByteGoesOut) {
  HttpsServer plain(std::nullopt);
  plain.SetFallback([](const RecordedRequest&) { return Respond(200, "stored in the clear"); });
  const std::string plain_url = plain.Url("/store_log");
  const std::string upper_case = "HTTP://127.0.0.1:" + std::to_string(plain.port()) + "/store_log";
  const struct {
    int status;
    std::string location;
  } cases[] = {{307, plain_url}, {301, plain_url}, {302, plain_url}, {303, plain_url}, {307, upper_case}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.location);
    const auto first = Server("zelvan-llc", Redirect(c.status, c.location));
    UploadClient client(first->Url("/"), "", false);
    EXPECT_FALSE(client.Request("store_log", "PUT", kHeader, "archive", "", 0, true));
    EXPECT_EQ(client.GetLastErrorText(), "Redirect to [" + c.location + "] refused: not an https address.");
    EXPECT_EQ(first->RequestCount(), 1u);
  }
  EXPECT_EQ(plain.ConnectionCount(), 0u);
  EXPECT_EQ(plain.RequestCount(), 0u);
  // The hop is logged before it is refused.
  EXPECT_NE(RunLog().find("Redirect 307 to " + plain_url + "\r\n"), std::string::npos);
}

// The floor of one byte a second over the time-out ends a silent peer; the
// total time ends one that sends just enough to stay above it.
TEST_F(UploadClientTest, ATricklingPeerEndsAtTheTotalTime) {
  ResponsePlan trickled_body = Respond(200);
  trickled_body.body = PatternBody(1000);
  trickled_body.bytes_per_second = 2;
  ResponsePlan late_answer = Respond(200, "late");
  late_answer.delay = std::chrono::milliseconds(8000);  // under the floor's ten seconds
  server_.Route("/trickle", trickled_body);
  server_.Route("/late", late_answer);
  server_.Route("/to-trickle", Redirect(307, server_.Url("/trickle")));
  const struct {
    const char* path;
    bool answered;  // the status came in time; the body did not
    const char* error;
  } cases[] = {
      {"trickle", true, "WinHttpQueryDataAvailable failed with error [28]."},
      {"late", false, "WinHttpReceiveResponse failed with error [28]."},
      {"to-trickle", true, "WinHttpQueryDataAvailable failed with error [28]."},  // the time spans the redirect
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    UploadClient client(server_.Url("/"), "", false);
    // Well under the late answer's delay, and long enough for a handshake on a loaded machine.
    client.SetTotalTimeout(std::chrono::milliseconds(4000));
    const bool answered = client.Request(c.path, "PUT", kHeader, "archive", "", 0, true);
    EXPECT_EQ(answered, c.answered);
    std::string body;
    if (answered) {
      EXPECT_EQ(client.GetStatusCode(), 200u);
      EXPECT_FALSE(client.ReadResponse(&body));
      EXPECT_LT(body.size(), 1000u);
    }
    EXPECT_EQ(client.GetLastErrorText(), c.error);
  }
}

TEST_F(UploadClientTest, TheFirstServerIsCheckedOnlyWhenAsked) {
  const auto unrelated = Server("no-org", Respond(200));
  UploadClient unchecked(unrelated->Url("/"), "", false);
  EXPECT_TRUE(unchecked.Request("x", "PUT", "", "b", "", 0, true)) << unchecked.GetLastErrorText();
  UploadClient checked(unrelated->Url("/"), "", true);
  EXPECT_FALSE(checked.Request("x", "PUT", "", "b", "", 0, true));
  EXPECT_NE(checked.GetLastErrorText().find("Previous error: Certificate subject name is not Zelvan."),
            std::string::npos)
      << checked.GetLastErrorText();

  SetSettingsForTesting(Settings::Defaults());  // no pinned issuer key at all
  UploadClient unpinned(server_.Url("/"), "", true);
  EXPECT_FALSE(unpinned.Request("x", "PUT", "", "b", "", 0, true));
  EXPECT_NE(unpinned.GetLastErrorText().find("CheckPublicKeys for for Zelvan CA certificate return False."),
            std::string::npos);

  HttpsServer plain(std::nullopt);  // nothing to check without TLS
  UploadClient plain_client(plain.Url("/"), "", true);
  EXPECT_TRUE(plain_client.Request("x", "PUT", "", "b", "", 0, true)) << plain_client.GetLastErrorText();
}

TEST_F(UploadClientTest, FailuresChainTheirTextsNewestFirst) {
  server_.Route("/moved", Redirect(302, "/relative/place"));
  UploadClient client(server_.Url("/"), "", false);
  EXPECT_FALSE(client.Request("moved", "PUT", "", "b", "", 0, true));
  EXPECT_EQ(client.GetLastErrorText(), "CrackUrl remotePath [/relative/place] failed.");

  UploadClient absolute("", "", false);
  EXPECT_FALSE(absolute.Request("store_log", "PUT", "", "", "", 0, false));
  EXPECT_FALSE(absolute.Request("ftp://h/x", "PUT", "", "", "", 0, false));
  EXPECT_EQ(absolute.GetLastErrorText(),
            "CrackUrl remotePath [ftp://h/x] failed. Previous error: CrackUrl remotePath [store_log] failed.");

  UploadClient bad_header(server_.Url("/"), "", false);
  EXPECT_FALSE(bad_header.Request("x", "PUT", "Bad Name: 1", "abc", "", 0, false));
  EXPECT_EQ(bad_header.GetLastErrorText(),
            "WinHttpSendRequest requestHeaders [Bad Name: 1] requestBodyLength [3] failed with error [43].");
  UploadClient bad_verb(server_.Url("/"), "", false);
  EXPECT_FALSE(bad_verb.Request("x", "PUT /y", "", "", "", 0, false));
  EXPECT_EQ(bad_verb.GetLastErrorText(),
            "WinHttpOpenRequest method [PUT /y] resourcePath [/x] failed with error [43].");
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(UploadClientTest, UnreachableAndSilentServersFailWithTheirStep) {
  std::string closed_url;
  {
    HttpsServer gone(std::nullopt);
    closed_url = gone.Url("/");
  }
  UploadClient refused(closed_url, "", false);
  EXPECT_FALSE(refused.Request("x", "PUT", "", "abc", "", 1000, false));
  EXPECT_EQ(refused.GetLastErrorText(),
            "WinHttpSendRequest requestHeaders [] requestBodyLength [3] failed with error [7].");

  ResponsePlan slow = Respond(200);
  slow.delay = std::chrono::milliseconds(10000);  // the client gives up after a second or a few more
  server_.Route("/slow", slow);
  server_.Route("/fast", Respond(200));
  UploadClient waiting(server_.Url("/"), "", false);
  // Connected first, so that only the wait for the answer counts against the second.
  ASSERT_TRUE(waiting.Request("fast", "PUT", "", "abc", "", 0, false)) << waiting.GetLastErrorText();
  ASSERT_TRUE(waiting.ReadResponse(nullptr));
  EXPECT_FALSE(waiting.Request("slow", "PUT", "", "abc", "", 1000, false));
  EXPECT_EQ(waiting.GetLastErrorText(), "WinHttpReceiveResponse failed with error [28].");
}

TEST_F(UploadClientTest, ReadsBodiesOfEverySizeWhole) {
  const struct {
    std::uint64_t size;
    Framing framing;
  } cases[] = {{0, Framing::kContentLength},      {1, Framing::kChunked},
               {102400, Framing::kContentLength}, {102401, Framing::kChunked},
               {300000, Framing::kUntilClose},    {UploadClient::kMaxResponseBytes, Framing::kContentLength}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ResponsePlan plan = Respond(200);
    plan.body = PatternBody(c.size);
    plan.framing = c.framing;
    server_.Route("/body", plan);
    UploadClient client(server_.Url("/"), "", false);
    ASSERT_TRUE(client.Request("body", "GET", "", "", "", 0, true));
    std::string body = "kept:";
    EXPECT_TRUE(client.ReadResponse(&body)) << client.GetLastErrorText();
    EXPECT_EQ(body, "kept:" + PatternText(0, c.size));
    EXPECT_TRUE(client.ReadResponse(&body));  // already at the end
    EXPECT_EQ(body.size(), 5 + c.size);
  }
}

TEST_F(UploadClientTest, ABodyTooLargeOrCutShortFailsTheRead) {
  ResponsePlan large = Respond(200);
  large.body = PatternBody(UploadClient::kMaxResponseBytes + 1);
  server_.Route("/large", large);
  UploadClient client(server_.Url("/"), "", false);
  ASSERT_TRUE(client.Request("large", "GET", "", "", "", 0, true));
  std::string body;
  EXPECT_FALSE(client.ReadResponse(&body));
  EXPECT_EQ(client.GetLastErrorText(), "ReadResponse: response body larger than the maximum [4194304 bytes].");
  ASSERT_TRUE(client.Request("large", "GET", "", "", "", 0, true));
  EXPECT_TRUE(client.ReadResponse(nullptr));  // discarded, so not held

  ResponsePlan cut = Respond(200);
  cut.body = PatternBody(500000);
  cut.close_after_body_bytes = 200000;
  server_.Route("/cut", cut);
  UploadClient cut_client(server_.Url("/"), "", false);
  ASSERT_TRUE(cut_client.Request("cut", "GET", "", "", "", 0, true));
  EXPECT_FALSE(cut_client.ReadResponse(&body));
  EXPECT_EQ(cut_client.GetLastErrorText(), "WinHttpQueryDataAvailable failed with error [18].");

  UploadClient unused(server_.Url("/"), "", false);
  EXPECT_FALSE(unused.ReadResponse(&body));
}

TEST_F(UploadClientTest, ProxiesFromTheSettingOrTheEnvironment) {
  HttpsServer proxy(std::nullopt);
  proxy.SetFallback([](const RecordedRequest&) { return Respond(200, "via proxy"); });
  UploadClient named("http://logs.invalid/", "127.0.0.1:" + std::to_string(proxy.port()), false);
  ASSERT_TRUE(named.Request("store_log", "PUT", "", "abc", "", 0, true)) << named.GetLastErrorText();
  {
    ScopedEnvironmentVariable environment("http_proxy", proxy.Url("/"));
    UploadClient system("http://logs.invalid/", "", false);
    ASSERT_TRUE(system.Request("store_log", "PUT", "", "abc", "", 0, true)) << system.GetLastErrorText();
    std::string answer;
    EXPECT_TRUE(system.ReadResponse(&answer));
    EXPECT_EQ(answer, "via proxy");
  }
  const std::vector<RecordedRequest> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.target, "http://logs.invalid/store_log");
    EXPECT_EQ(request.body, "abc");
  }
}

}  // namespace
}  // namespace parlevox::testing
