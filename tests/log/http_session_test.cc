// The request session against the test server over plain HTTP: what it sends,
// how it follows redirects, and what callers read back.
#include "network/http_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "base/logging.h"
#include "https_server/https_server.h"
#include "log/log_file.h"
#include "support/process_runner.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

class HttpSessionTest : public ::testing::Test {
 protected:
  HttpResponse GetUrl(const std::string& url) {
    HttpSession session;
    session.SetUrl(url);
    return session.Get();
  }

  HttpsServer server_{std::nullopt};
};

TEST_F(HttpSessionTest, GetReadsBackTheLastResponse) {
  ResponsePlan first = Redirect(302, "/page");
  first.headers.emplace_back("X-Step", "first");
  server_.Route("/start", first);
  ResponsePlan page = Respond(200, "page body");
  page.headers = {{"X-Step", "second"}, {"Content-Type", "text/plain"}};
  server_.Route("/page", page);

  const HttpResponse response = GetUrl(server_.Url("/start"));
  EXPECT_EQ(response.error_code, CURLE_OK);
  EXPECT_EQ(response.error_message, "");
  EXPECT_EQ(response.status_code, 200);
  EXPECT_EQ(response.body, "page body");
  EXPECT_EQ(response.headers.at("x-step"), "second");
  EXPECT_EQ(response.headers.at("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(response.headers.at("Content-Length"), "9");
  EXPECT_EQ(response.effective_url, server_.Url("/page"));
  EXPECT_EQ(response.redirect_count, 1);
}

TEST_F(HttpSessionTest, DefaultsCallersRelyOn) {
  ResponsePlan encoded = Respond(200, "\x1f\x8b not really gzip");
  encoded.headers.emplace_back("Content-Encoding", "gzip");
  server_.Route("/encoded", encoded);

  const HttpResponse response = GetUrl(server_.Url("/encoded"));
  // No content encoding was asked for, and the body is left as the server sent it.
  EXPECT_EQ(response.error_code, CURLE_OK);
  EXPECT_EQ(response.body, "\x1f\x8b not really gzip");
  const RecordedRequest request = server_.Requests().at(0);
  EXPECT_EQ(request.Header("User-Agent"), std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version);
  EXPECT_FALSE(request.Header("Accept-Encoding").has_value());
  EXPECT_FALSE(request.Header("Cookie").has_value());
}

TEST_F(HttpSessionTest, RequestHeadersAreSentAsGiven) {
  HttpSession session;
  session.SetUrl(server_.Url("/"));
  session.SetHeaders({{"User-Agent", "ParlevoxSetup/2.0"}, {"Range", "bytes=5-"}, {"X-Empty", ""}});
  EXPECT_EQ(session.Get().status_code, 404);
  const RecordedRequest request = server_.Requests().at(0);
  EXPECT_EQ(request.Header("User-Agent"), "ParlevoxSetup/2.0");
  EXPECT_EQ(request.Header("Range"), "bytes=5-");
  EXPECT_EQ(request.Header("X-Empty"), "");
}

TEST_F(HttpSessionTest, HeadersThatWouldAddLinesNeverReachTheWire) {
  const std::pair<std::string, std::string> refused[] = {
      {"X-Bad", "a\r\nInjected: 1"},     {"X-Bad", "a\nb"}, {"Bad Name", "v"}, {"X:Colon", "v"}, {"", "v"},
      {"X-Nul", std::string("a\0b", 3)},
  };
  for (const auto& [name, value] : refused) {
    HttpSession session;
    session.SetUrl(server_.Url("/"));
    session.SetHeaders({{"X-Good", "fine"}, {name, value}});
    const HttpResponse response = session.Get();
    EXPECT_EQ(response.error_code, CURLE_BAD_FUNCTION_ARGUMENT) << name;
    EXPECT_FALSE(response.error_message.empty());
    EXPECT_EQ(response.status_code, 0);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(HttpSessionTest, FiftyRedirectsSucceedAndFiftyOneFail) {
  server_.Route("/final", Respond(200, "arrived"));
  const std::string fifty = server_.AddRedirectChain("/fifty", 50, "/final");
  const std::string fifty_one = server_.AddRedirectChain("/fifty-one", 51, "/final");

  const HttpResponse arrived = GetUrl(server_.Url(fifty));
  EXPECT_EQ(arrived.error_code, CURLE_OK) << arrived.error_message;
  EXPECT_EQ(arrived.status_code, 200);
  EXPECT_EQ(arrived.body, "arrived");
  EXPECT_EQ(arrived.redirect_count, 50);

  const std::size_t before = server_.RequestCount();
  const HttpResponse refused = GetUrl(server_.Url(fifty_one));
  EXPECT_EQ(refused.error_code, CURLE_TOO_MANY_REDIRECTS);
  EXPECT_FALSE(refused.error_message.empty());
  EXPECT_EQ(refused.status_code, 302);
  EXPECT_EQ(server_.RequestCount() - before, 51u);  // the final target is never asked
  EXPECT_EQ(server_.Requests().back().path, "/fifty-one/1");
}

TEST_F(HttpSessionTest, PostStaysAPostWithItsBodyAfter301_302And303) {
  server_.Route("/target",
                [](const RecordedRequest& request) { return Respond(200, request.method + " " + request.body); });
  for (int status : {301, 302, 303}) {
    SCOPED_TRACE(status);
    const std::string path = "/post-" + std::to_string(status);
    server_.Route(path, Redirect(status, "/target"));
    HttpSession session;
    session.SetUrl(server_.Url(path));
    session.SetBody("code=abc&grant_type=authorization_code");
    const HttpResponse response = session.Post();
    EXPECT_EQ(response.error_code, CURLE_OK) << response.error_message;
    EXPECT_EQ(response.body, "POST code=abc&grant_type=authorization_code");
    const RecordedRequest arrived = server_.Requests().back();
    EXPECT_EQ(arrived.path, "/target");
    EXPECT_EQ(arrived.method, "POST");
    EXPECT_EQ(arrived.body, "code=abc&grant_type=authorization_code");
  }
}

TEST_F(HttpSessionTest, PostWithoutABodySendsAnEmptyOne) {
  HttpSession session;
  session.SetUrl(server_.Url("/empty"));
  EXPECT_EQ(session.Post().status_code, 404);
  const RecordedRequest request = server_.Requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.Header("Content-Length"), "0");
  EXPECT_EQ(request.body, "");
}

TEST_F(HttpSessionTest, LargePostBodyArrivesWhole) {
  std::string body = PatternText(0, 3 * 1024 * 1024);
  server_.Route("/upload",
                [](const RecordedRequest& request) { return Respond(200, std::to_string(request.body.size())); });
  HttpSession session;
  session.SetUrl(server_.Url("/upload"));
  session.SetBody(body);
  body.assign("changed after SetBody");  // the session keeps its own copy
  const HttpResponse response = session.Post();
  EXPECT_EQ(response.body, std::to_string(3 * 1024 * 1024));
  EXPECT_EQ(server_.Requests().at(0).body, PatternText(0, 3 * 1024 * 1024));
}

TEST_F(HttpSessionTest, CredentialsGoOnlyToTheSameHost) {
  server_.Route("/echo", [](const RecordedRequest& request) {
    return Respond(200, request.Header("Authorization").value_or("none"));
  });
  server_.Route("/same", Redirect(302, "/echo"));
  server_.Route("/other", Redirect(302, server_.Url("/echo", "localhost")));
  const std::string credentials = "http://user:secret@127.0.0.1:" + std::to_string(server_.port());

  const HttpResponse same = GetUrl(credentials + "/same");
  EXPECT_EQ(same.body, "Basic dXNlcjpzZWNyZXQ=");
  const HttpResponse other = GetUrl(credentials + "/other");
  EXPECT_EQ(other.error_code, CURLE_OK) << other.error_message;
  EXPECT_EQ(other.body, "none");
}

TEST_F(HttpSessionTest, CookiesLiveInMemoryForOneSession) {
  ResponsePlan set = Redirect(302, "/check");
  set.headers.emplace_back("Set-Cookie", "visit=42; Path=/");
  server_.Route("/set", set);
  server_.Route("/check", [](const RecordedRequest& request) {
    return Respond(200, request.Header("Cookie").value_or("no cookie"));
  });
  EXPECT_EQ(GetUrl(server_.Url("/set")).body, "visit=42");
  EXPECT_EQ(GetUrl(server_.Url("/check")).body, "no cookie");
}

TEST_F(HttpSessionTest, WriteCallbackReturningFalseEndsWithAWriteError) {
  ResponsePlan plan = Respond(200);
  plan.body = PatternBody(1024 * 1024);
  server_.Route("/big", plan);
  std::string delivered;
  HttpSession session;
  session.SetUrl(server_.Url("/big"));
  session.SetWriteCallback([&](std::string_view data) {
    delivered.append(data);
    return delivered.size() < 100000;
  });
  const HttpResponse response = session.Download();
  EXPECT_EQ(response.error_code, CURLE_WRITE_ERROR);
  EXPECT_FALSE(response.error_message.empty());
  EXPECT_EQ(response.status_code, 200);
  EXPECT_TRUE(response.body.empty());
  EXPECT_GE(delivered.size(), 100000u);
  EXPECT_LT(delivered.size(), 1024u * 1024u);
  EXPECT_EQ(delivered, PatternText(0, delivered.size()));
}

TEST_F(HttpSessionTest, DownloadStreamsTheBodyAndHeaderLines) {
  constexpr std::uint64_t kSize = 8 * 1024 * 1024 + 7;
  ResponsePlan plan = Respond(200);
  plan.body = PatternBody(kSize);
  plan.framing = Framing::kChunked;
  server_.Route("/file", plan);
  std::uint64_t received = 0;
  bool matches = true;
  std::vector<std::string> lines;
  HttpSession session;
  session.SetUrl(server_.Url("/file"));
  session.SetWriteCallback([&](std::string_view data) {
    matches = matches && data == PatternText(received, data.size());
    received += data.size();
    return true;
  });
  session.SetHeaderCallback([&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  const HttpResponse response = session.Download();
  EXPECT_EQ(response.error_code, CURLE_OK) << response.error_message;
  EXPECT_EQ(received, kSize);
  EXPECT_TRUE(matches);
  EXPECT_TRUE(response.body.empty());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "HTTP/1.1 200 OK\r\n");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Transfer-Encoding: chunked\r\n"), lines.end());
  EXPECT_EQ(lines.back(), "\r\n");
}

TEST_F(HttpSessionTest, HeaderCallbackReturningFalseAborts) {
  server_.Route("/file", Respond(200, "body"));
  bool body_seen = false;
  HttpSession session;
  session.SetUrl(server_.Url("/file"));
  session.SetHeaderCallback(
      [](std::string_view line) { return line.find("Content-Length") == std::string_view::npos; });
  session.SetWriteCallback([&](std::string_view) { return body_seen = true; });
  const HttpResponse response = session.Download();
  EXPECT_EQ(response.error_code, CURLE_WRITE_ERROR);
  EXPECT_FALSE(body_seen);
}

TEST_F(HttpSessionTest, BodyLongerThanTheMaximumFails) {
  for (Framing framing : {Framing::kContentLength, Framing::kChunked, Framing::kUntilClose}) {
    for (std::uint64_t size : {1000u, 1001u, 5000u}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(framing)) + " " + std::to_string(size));
      ResponsePlan plan = Respond(200);
      plan.body = PatternBody(size);
      plan.framing = framing;
      plan.chunk_size = 300;
      server_.Route("/sized", plan);
      HttpSession session;
      session.SetUrl(server_.Url("/sized"));
      session.SetMaxBodySize(1000);
      const HttpResponse response = session.Get();
      if (size <= 1000) {
        EXPECT_EQ(response.error_code, CURLE_OK) << response.error_message;
        EXPECT_EQ(response.body, PatternText(0, size));
      } else {
        EXPECT_EQ(response.error_code, CURLE_FILESIZE_EXCEEDED);
        EXPECT_NE(response.error_message.find("1000"), std::string::npos) << response.error_message;
        EXPECT_LE(response.body.size(), 1000u);
      }
    }
  }
}

TEST_F(HttpSessionTest, ConnectionCutMidBodyIsATransportError) {
  ResponsePlan plan = Respond(200);
  plan.body = PatternBody(20000);
  plan.close_after_body_bytes = 5000;
  server_.Route("/cut", plan);
  const HttpResponse response = GetUrl(server_.Url("/cut"));
  EXPECT_EQ(response.error_code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(response.status_code, 200);
  EXPECT_EQ(response.body, PatternText(0, 5000));
}

TEST_F(HttpSessionTest, NoServerGivesStatusZero) {
  std::uint16_t port;
  {
    HttpsServer gone(std::nullopt);
    port = gone.port();
  }
  const HttpResponse response = GetUrl("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(response.error_code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(response.status_code, 0);
  EXPECT_FALSE(response.error_message.empty());
}

TEST_F(HttpSessionTest, ConnectTimeoutEndsAConnectThatHangs) {
  // A listener whose accept queue is full drops further connection attempts.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof(address);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }
  HttpSession session;
  session.SetUrl("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
  session.SetConnectTimeout(std::chrono::milliseconds(300));
  session.SetLowSpeedLimit(1024, std::chrono::seconds(1));
  const HttpResponse response = session.Get();
  EXPECT_EQ(response.error_code, CURLE_OPERATION_TIMEDOUT) << response.error_message;
  EXPECT_EQ(response.status_code, 0);
  EXPECT_FALSE(response.stalled);  // it never got as far as the request
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST_F(HttpSessionTest, ALowSpeedLimitEndsAStalledTransfer) {
  ResponsePlan held = Respond(200, std::string(10000, 'x'));
  held.hold_after_body_bytes = 10;
  server_.Route("/held", held);
  server_.Route("/served", Respond(200, "whole"));
  struct Case {
    const char* name;
    const char* target;
    bool low_speed_limit;
    bool total_timeout;
    CURLcode error;
    bool stalled;
  };
  const Case cases[] = {
      {"held", "/held", true, false, CURLE_OPERATION_TIMEDOUT, true},
      {"held, with a total time-out instead", "/held", false, true, CURLE_OPERATION_TIMEDOUT, false},
      {"served", "/served", true, false, CURLE_OK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpSession session;
    session.SetUrl(server_.Url(c.target));
    if (c.low_speed_limit) session.SetLowSpeedLimit(1024, std::chrono::seconds(1));
    if (c.total_timeout) session.SetTimeout(std::chrono::seconds(1));
    const HttpResponse response = session.Get();
    EXPECT_EQ(response.error_code, c.error) << response.error_message;
    EXPECT_EQ(response.stalled, c.stalled);
  }
}

TEST_F(HttpSessionTest, TcpKeepAliveIsOn) {
  server_.Route("/", Respond(200, "ok"));
  HttpSession session;
  session.SetUrl(server_.Url("/"));
  ASSERT_EQ(session.Get().error_code, CURLE_OK);
  curl_socket_t socket = CURL_SOCKET_BAD;
  ASSERT_EQ(curl_easy_getinfo(session.GetCurlHandle(), CURLINFO_ACTIVESOCKET, &socket), CURLE_OK);
  ASSERT_NE(socket, CURL_SOCKET_BAD);
  int enabled = 0;
  socklen_t size = sizeof(enabled);
  ASSERT_EQ(::getsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &enabled, &size), 0);
  EXPECT_EQ(enabled, 1);
}

TEST_F(HttpSessionTest, SpeaksOnlyHttpAndHttps) {
  TempHome home;
  WriteFileText(home.tmp_dir() + "/local.txt", "local secret");
  const std::string file_url = "file://" + home.tmp_dir() + "/local.txt";
  server_.Route("/to-file", Redirect(302, file_url));

  const HttpResponse direct = GetUrl(file_url);
  EXPECT_EQ(direct.error_code, CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(direct.body, "");
  const HttpResponse redirected = GetUrl(server_.Url("/to-file"));
  EXPECT_NE(redirected.error_code, CURLE_OK);
  EXPECT_EQ(redirected.body.find("local secret"), std::string::npos);
}

TEST_F(HttpSessionTest, ARefusedOptionFailsTheRequestAndIsLogged) {
  TempHome home;
  auto logger = std::make_shared<Logger>(home.tmp_dir() + "/session");
  SetMainLogger(logger);
  HttpSession session;
  session.SetUrl("http://127.0.0.1/" + std::string(9 * 1024 * 1024, 'a'));  // above libcurl's input limit
  const HttpResponse response = session.Get();
  SetMainLogger(nullptr);
  logger->Flush();
  EXPECT_EQ(response.error_code, CURLE_BAD_FUNCTION_ARGUMENT);
  EXPECT_NE(response.error_message.find("URL"), std::string::npos) << response.error_message;
  const std::string log = ReadFileText(home.tmp_dir() + "/session.log");
  EXPECT_NE(log.find("curl_easy_setopt: failed [CURLOPT_URL] [43]"), std::string::npos) << log;
}

}  // namespace
}  // namespace parlevox::testing
