// The test server's own knobs, seen on the wire by a bare TCP client, and its
// TLS side seen by libcurl with ordinary certificate verification.
#include "https_server/https_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "network/http_session.h"
#include "support/process_runner.h"
#include "support/raw_http_client.h"
#include "support/temp_home.h"
#include "support/test_pki.h"

namespace parlevox::testing {
namespace {

std::string Get(const std::string& target, const std::string& extra_headers = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "Connection: close\r\n\r\n";
}

class TestServerTest : public ::testing::Test {
 protected:
  std::string Exchange(const std::string& request) { return RawExchange(server_.port(), request); }
  HttpsServer server_{std::nullopt};
};

TEST_F(TestServerTest, ServesStatusHeadersAndBodyWithContentLength) {
  ResponsePlan plan = Respond(201, "hello");
  plan.headers = {{"X-First", "1"}, {"X-Second", "two"}};
  server_.Route("/greeting", plan);
  EXPECT_EQ(Exchange(Get("/greeting")),
            "HTTP/1.1 201 Created\r\nX-First: 1\r\nX-Second: two\r\nContent-Length: 5\r\n"
            "Connection: close\r\n\r\nhello");
}

TEST_F(TestServerTest, ServesChunkedBodies) {
  ResponsePlan plan = Respond(200, "hello world");
  plan.framing = Framing::kChunked;
  plan.chunk_size = 4;
  server_.Route("/chunked", plan);
  EXPECT_EQ(Exchange(Get("/chunked")),
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            "4\r\nhell\r\n4\r\no wo\r\n3\r\nrld\r\n0\r\n\r\n");
}

TEST_F(TestServerTest, ServesABodyThatEndsWithTheConnection) {
  ResponsePlan plan = Respond(200, "until the end");
  plan.framing = Framing::kUntilClose;
  server_.Route("/until-close", plan);
  RawConnection connection(server_.port());
  connection.Send("GET /until-close HTTP/1.1\r\nHost: x\r\n\r\n");  // keep-alive asked for, close given
  EXPECT_EQ(connection.ReadAll(), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end");
  EXPECT_TRUE(connection.peer_closed());
}

TEST_F(TestServerTest, HonoursOrIgnoresRange) {
  ResponsePlan plan = Respond(200, "0123456789");
  plan.honour_range = true;
  server_.Route("/honoured", plan);
  plan.honour_range = false;
  server_.Route("/ignored", plan);
  const struct {
    const char* target;
    const char* range;
    const char* expected;
  } cases[] = {
      {"/honoured", "bytes=2-5", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 2-5/10\r\nContent-Length: 4"},
      {"/honoured", "bytes=7-", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 7-9/10\r\nContent-Length: 3"},
      {"/honoured", "bytes=-3", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 7-9/10\r\nContent-Length: 3"},
      {"/honoured", "bytes=8-100", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 8-9/10\r\nContent-Length: 2"},
      {"/honoured", "bytes=10-",
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\nContent-Length: 0"},
      {"/honoured", "bytes=0-1,4-5", "HTTP/1.1 200 OK\r\nContent-Length: 10"},
      {"/honoured", "pages=1-2", "HTTP/1.1 200 OK\r\nContent-Length: 10"},
      {"/ignored", "bytes=2-5", "HTTP/1.1 200 OK\r\nContent-Length: 10"},
  };
  const std::string bodies[] = {"2345", "789", "789", "89", "", "0123456789", "0123456789", "0123456789"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].target) + " " + cases[i].range);
    const std::string response = Exchange(Get(cases[i].target, std::string("Range: ") + cases[i].range + "\r\n"));
    EXPECT_EQ(response.substr(0, response.find("\r\nConnection")), cases[i].expected);
    EXPECT_EQ(response.substr(response.find("\r\n\r\n") + 4), bodies[i]);
  }
}

TEST_F(TestServerTest, CutsTheConnectionAfterSomeBodyBytes) {
  for (Framing framing : {Framing::kContentLength, Framing::kChunked}) {
    ResponsePlan plan = Respond(200);
    plan.body = PatternBody(100);
    plan.framing = framing;
    plan.close_after_body_bytes = 30;
    server_.Route("/cut", plan);
    RawConnection connection(server_.port());
    connection.Send("GET /cut HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string response = connection.ReadAll();
    EXPECT_TRUE(connection.peer_closed());
    const std::string body = response.substr(response.find("\r\n\r\n") + 4);
    if (framing == Framing::kContentLength) {
      EXPECT_NE(response.find("Content-Length: 100\r\n"), std::string::npos);
      EXPECT_EQ(body, PatternText(0, 30));
    } else {
      EXPECT_EQ(body, "64\r\n" + PatternText(0, 30));  // inside the first chunk of 0x64 bytes
    }
  }
}

TEST_F(TestServerTest, HoldsTheConnectionAfterSomeBodyBytes) {
  for (const std::uint64_t held_after : {0, 30}) {
    SCOPED_TRACE(held_after);
    ResponsePlan plan = Respond(200);
    plan.body = PatternBody(100);
    plan.hold_after_body_bytes = held_after;
    server_.Route("/held", plan);
    RawConnection connection(server_.port());
    connection.Send("GET /held HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    EXPECT_EQ(connection.ReadUntil(head + PatternText(0, held_after)), head + PatternText(0, held_after));
    // Nothing more comes, and the connection stays open.
    EXPECT_EQ(connection.ReadAll(std::chrono::milliseconds(300)), head + PatternText(0, held_after));
    EXPECT_FALSE(connection.peer_closed());
  }
}

TEST_F(TestServerTest, AnswersWithAnHttp10StatusLine) {
  ResponsePlan plan = Respond(200, "old");
  plan.framing = Framing::kUntilClose;
  plan.http_1_0 = true;
  server_.Route("/old", plan);
  EXPECT_EQ(Exchange(Get("/old")), "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\nold");
}

TEST_F(TestServerTest, DropsTheConnectionWithoutAnswering) {
  ResponsePlan plan = Respond(200, "never sent");
  plan.drop_connection = true;
  server_.Route("/drop", plan);
  EXPECT_EQ(Exchange(Get("/drop")), "");
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(TestServerTest, DelaysTheAnswer) {
  ResponsePlan plan = Respond(200, "late");
  plan.delay = std::chrono::milliseconds(500);
  server_.Route("/slow", plan);
  server_.Route("/fast", Respond(200, "early"));
  RawConnection slow(server_.port());
  slow.Send(Get("/slow"));
  // Nothing can arrive before the delay is over, however slow the machine is.
  EXPECT_EQ(slow.ReadUntil("HTTP/1.1", std::chrono::milliseconds(100)), "");
  // Meanwhile another connection is served at once.
  EXPECT_NE(Exchange(Get("/fast")).find("early"), std::string::npos);
  EXPECT_NE(slow.ReadAll().find("late"), std::string::npos);
}

TEST_F(TestServerTest, RecordsEveryRequest) {
  RawConnection connection(server_.port());
  connection.Send(
      "PUT /store_log?name=a.zip&x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Z: last\r\nX-A: first\r\n"
      "Content-Length: 7\r\n\r\npayload");
  connection.ReadUntil("no route");
  connection.Send("GET /second HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  connection.ReadAll();
  EXPECT_EQ(Exchange(Get("/third")).substr(0, 12), "HTTP/1.1 404");

  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/store_log?name=a.zip&x=1");
  EXPECT_EQ(requests[0].path, "/store_log");
  EXPECT_EQ(requests[0].body, "payload");
  EXPECT_EQ(requests[0].headers,
            (std::vector<std::pair<std::string, std::string>>{
                {"Host", "127.0.0.1"}, {"X-Z", "last"}, {"X-A", "first"}, {"Content-Length", "7"}}));
  EXPECT_EQ(requests[0].Header("x-a"), "first");
  EXPECT_FALSE(requests[0].Header("X-Missing").has_value());
  EXPECT_FALSE(requests[0].tls);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].connection, requests[0].connection);  // kept alive
  EXPECT_NE(requests[2].connection, requests[0].connection);
  EXPECT_EQ(server_.ConnectionCount(), 2u);
}

TEST_F(TestServerTest, AnswersExpectContinueBeforeTheBody) {
  server_.Route("/upload", [](const RecordedRequest& request) { return Respond(200, "got " + request.body); });
  RawConnection connection(server_.port());
  connection.Send("POST /upload HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(connection.ReadUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  connection.Send("12345");
  EXPECT_NE(connection.ReadUntil("got 12345").find("HTTP/1.1 200 OK"), std::string::npos);
}

TEST_F(TestServerTest, RefusesRequestBodiesAboveItsMaximum) {
  server_.SetMaxRequestBody(10);
  const std::string response = Exchange("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n01234567890");
  EXPECT_EQ(response.substr(0, 12), "HTTP/1.1 413");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(TestServerTest, RoutesFallsBackAndSurvivesAFailingHandler) {
  EXPECT_EQ(Exchange(Get("/nothing")).substr(0, 12), "HTTP/1.1 404");
  server_.SetFallback([](const RecordedRequest& request) { return Respond(200, "fallback for " + request.path); });
  server_.Route("/broken", [](const RecordedRequest&) -> ResponsePlan { throw std::runtime_error("boom"); });
  EXPECT_NE(Exchange(Get("/nothing?q=1")).find("fallback for /nothing"), std::string::npos);
  EXPECT_NE(Exchange(Get("/broken")).find("HTTP/1.1 500"), std::string::npos);
}

TEST_F(TestServerTest, BuildsRedirectChainsOfAnyLength) {
  EXPECT_EQ(server_.AddRedirectChain("/chain", 3, "/end", 301), "/chain/3");
  EXPECT_NE(Exchange(Get("/chain/3")).find("HTTP/1.1 301 Moved Permanently\r\nLocation: /chain/2\r\n"),
            std::string::npos);
  EXPECT_NE(Exchange(Get("/chain/1")).find("Location: /end\r\n"), std::string::npos);
  EXPECT_NE(Exchange(Get("/chain/4")).find("HTTP/1.1 404"), std::string::npos);
}

TEST_F(TestServerTest, ServesManyConnectionsAtOnce) {
  // Every handler waits until all requests are in: a server that answered one
  // connection after another would time out and answer 503.
  constexpr int kClients = 16;
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  server_.Route("/together", [&](const RecordedRequest&) {
    std::unique_lock lock(mutex);
    ++arrived;
    all_in.notify_all();
    const bool together = all_in.wait_for(lock, std::chrono::seconds(20), [&] { return arrived == kClients; });
    return Respond(together ? 200 : 503);
  });
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawConnection>(server_.port()));
    clients.back()->Send(Get("/together"));
  }
  for (auto& client : clients) EXPECT_EQ(client->ReadAll().substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(TestServerTest, StreamsLargeBodiesFromGeneratorsAndFiles) {
  TempHome home;
  const std::string file = home.tmp_dir() + "/installer.bin";
  WriteFileText(file, PatternText(12345, 3 * 1024 * 1024));
  struct Case {
    BodySource body;
    std::uint64_t offset;  // the Range start, and where the pattern starts
    std::uint64_t size;
    std::uint64_t pattern_start;
  };
  const Case cases[] = {
      {PatternBody(64ull * 1024 * 1024), 40'000'000, 64ull * 1024 * 1024 - 40'000'000, 40'000'000},
      {FileBody(file), 0, 3 * 1024 * 1024, 12345},
      {FileBody(file), 1'000'000, 3 * 1024 * 1024 - 1'000'000, 12345 + 1'000'000},
  };
  for (const Case& c : cases) {
    ResponsePlan plan = Respond(200);
    plan.body = c.body;
    plan.honour_range = true;
    server_.Route("/large", plan);
    HttpSession session;
    session.SetUrl(server_.Url("/large"));
    session.SetHeaders({{"Range", "bytes=" + std::to_string(c.offset) + "-"}});
    std::uint64_t received = 0;
    bool matches = true;
    session.SetWriteCallback([&](std::string_view data) {
      matches = matches && data == PatternText(c.pattern_start + received, data.size());
      received += data.size();
      return true;
    });
    const HttpResponse response = session.Download();
    EXPECT_EQ(response.error_code, CURLE_OK) << response.error_message;
    EXPECT_EQ(response.status_code, 206);
    EXPECT_EQ(received, c.size);
    EXPECT_TRUE(matches);
  }
}

TEST(HttpsServer, SendsItsChainOverTls) {
  for (bool with_issuer : {true, false}) {
    HttpsServer server(GetTestPki().Identity("zelvan-llc", with_issuer));
    server.Route("/", Respond(200, "secure"));
    HttpSession session;
    session.SetUrl(server.Url("/"));
    // Ordinary libcurl verification against the test root: it needs the intermediate.
    curl_easy_setopt(session.GetCurlHandle(), CURLOPT_CAINFO, GetTestPki().CertificatePath("root").c_str());
    const HttpResponse response = session.Get();
    if (with_issuer) {
      EXPECT_EQ(response.error_code, CURLE_OK) << response.error_message;
      EXPECT_EQ(response.body, "secure");
      ASSERT_EQ(server.RequestCount(), 1u);
      EXPECT_TRUE(server.Requests()[0].tls);
    } else {
      EXPECT_EQ(response.error_code, CURLE_PEER_FAILED_VERIFICATION);
      EXPECT_EQ(server.RequestCount(), 0u);
    }
    EXPECT_EQ(server.Url("/x", "localhost"), "https://localhost:" + std::to_string(server.port()) + "/x");
  }
}

TEST(HttpsServer, StoppingCutsConnectionsThatAreStillWaiting) {
  auto server = std::make_unique<HttpsServer>(GetTestPki().Identity("zelvan-llc"));
  ResponsePlan plan = Respond(200, "too late");
  plan.delay = std::chrono::minutes(10);
  server->Route("/hang", plan);
  HttpResponse response;
  std::thread client([&, url = server->Url("/hang")] {
    HttpSession session;
    session.SetUrl(url);
    curl_easy_setopt(session.GetCurlHandle(), CURLOPT_SSL_VERIFYPEER, 0L);
    response = session.Get();
  });
  while (server->RequestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server.reset();
  client.join();
  EXPECT_NE(response.error_code, CURLE_OK);
  EXPECT_EQ(response.status_code, 0);
}

}  // namespace
}  // namespace parlevox::testing
