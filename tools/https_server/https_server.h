// An HTTPS (or plain HTTP) server on 127.0.0.1, running on threads of its own
// (one per connection, so that many connections are served at once): the
// tests' servers and those of zelvan-services. The owner says per request what
// to answer (routes by path, or one handler for everything) and may read back
// every request received.
//
//   HttpsServer server(GetTestPki().Identity("zelvan-llc"));
//   server.Route("/file", [](const RecordedRequest&) { return Respond(200, "hello"); });
//   ... session.SetUrl(server.Url("/file")) ...
//   EXPECT_EQ(server.Requests().at(0).method, "GET");
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "https_server/response_plan.h"

namespace parlevox {

// PEM files: the certificates the server sends (its own first) and its key.
struct TlsIdentity {
  std::string chain_file;
  std::string key_file;
};

class HttpsServer {
 public:
  static constexpr std::size_t kDefaultMaxRequestBody = 64u * 1024u * 1024u;

  // With an identity the server speaks TLS, without one plain HTTP. Port 0
  // takes an ephemeral port. Throws boost::system::system_error when it cannot listen or
  // load the identity.
  explicit HttpsServer(std::optional<TlsIdentity> identity, std::uint16_t port = 0);
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;
  // Cuts every open connection and waits for the server's threads.
  ~HttpsServer();

  std::uint16_t port() const { return port_; }
  bool tls() const { return tls_; }
  // "https://127.0.0.1:PORT" + target (http for a plain server); host may be "localhost".
  std::string Url(std::string_view target = "/", std::string_view host = "127.0.0.1") const;

  // Answers requests for exactly this path (query ignored). Handlers run on the
  // server's threads, possibly at once: they must be thread-safe.
  void Route(const std::string& path, RequestHandler handler);
  void Route(const std::string& path, const ResponsePlan& plan);
  // Answers every request without a route; the default is 404.
  void SetFallback(RequestHandler handler);
  // prefix/LENGTH redirects to prefix/LENGTH-1 ... and prefix/1 to final_target:
  // LENGTH redirects in all. Returns the first target (prefix/LENGTH).
  std::string AddRedirectChain(const std::string& prefix, int length, const std::string& final_target,
                               int status = 302);
  // Requests with a larger body are answered 413 and the connection closed.
  void SetMaxRequestBody(std::size_t bytes) { max_request_body_ = bytes; }

  // Whether Requests() keeps what arrives (the default); a long-running server
  // turns it off so that its memory does not grow with every request.
  void SetRecordRequests(bool record) { record_requests_ = record; }
  // Every complete request received so far, in order of arrival.
  std::vector<RecordedRequest> Requests() const;
  std::size_t RequestCount() const;
  // Connections accepted so far (TLS handshakes included, failed or not).
  std::uint64_t ConnectionCount() const { return connections_accepted_; }

  // Used by the connection threads.
  ResponsePlan Answer(RecordedRequest request);
  // Waits for the time or until the server stops; false when it stopped.
  bool Sleep(std::chrono::milliseconds duration);
  bool stopping() const { return stopping_; }
  std::size_t max_request_body() const { return max_request_body_; }

 private:
  struct Connection;
  void AcceptLoop();
  void ReapFinished();

  class Listener;
  std::unique_ptr<Listener> listener_;
  bool tls_ = false;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> max_request_body_{kDefaultMaxRequestBody};
  std::atomic<std::uint64_t> connections_accepted_{0};
  std::atomic<bool> record_requests_{true};

  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  std::map<std::string, RequestHandler> routes_;
  RequestHandler fallback_;
  std::vector<RecordedRequest> requests_;
  std::list<std::shared_ptr<Connection>> connections_;
  std::thread accept_thread_;
};

}  // namespace parlevox
