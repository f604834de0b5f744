/*
 * Accepts connections on one thread and serves each on a thread of its own, which gets its
 * responses through Answer. Routes, recorded requests and the connection list share mutex_, while
 * each connection has a separate mutex for closing its socket. Shutdown raises stopping_, wakes
 * sleepers and the accept call, then cuts the open sockets and joins their threads.
 */
#include "https_server/https_server.h"

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/system_error.hpp>

#include "https_server/server_connection.h"

namespace parlevox {

namespace asio = boost::asio;

class HttpsServer::Listener {
 public:
  // Must stay declared before the acceptor, which is built on it and has to be destroyed first.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  std::optional<asio::ssl::context> tls;
};

struct HttpsServer::Connection {
  std::mutex mutex;  // guards the socket's closing against the server's cut
  int fd = -1;
  bool closed = false;
  std::atomic<bool> done{false};
  std::thread thread;
};

HttpsServer::HttpsServer(std::optional<TlsIdentity> identity, std::uint16_t port)
    : listener_(std::make_unique<Listener>()), tls_(identity.has_value()) {
  if (identity) {
    listener_->tls.emplace(asio::ssl::context::tls_server);
    boost::system::error_code error;
    listener_->tls->use_certificate_chain_file(identity->chain_file, error);
    if (!error) listener_->tls->use_private_key_file(identity->key_file, asio::ssl::context::pem, error);
    // Fails as the listener's own set-up below does.
    if (error) throw boost::system::system_error(error, "https server: cannot load " + identity->chain_file);
  }
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  listener_->acceptor.open(endpoint.protocol());
  listener_->acceptor.set_option(asio::socket_base::reuse_address(true));
  listener_->acceptor.bind(endpoint);
  listener_->acceptor.listen(asio::socket_base::max_listen_connections);
  // Asks the socket for its port, because a requested port 0 is replaced by the system's choice at
  // bind.
  port_ = listener_->acceptor.local_endpoint().port();
  // Started last: the thread uses the listener, and a throw from the steps above must not leave a
  // running thread behind.
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

HttpsServer::~HttpsServer() {
  {
    // Setting the flag under the mutex keeps a Sleep caller from testing it just before the change
    // and then missing the notification.
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  // Wakes the blocking accept.
  ::shutdown(listener_->acceptor.native_handle(), SHUT_RDWR);
  accept_thread_.join();
  // With the accept thread joined, nothing else changes the list, so mutex_ is not needed; holding
  // it while joining would block connection threads that still call Answer or Sleep.
  for (const auto& connection : connections_) {
    std::lock_guard guard(connection->mutex);
    // A closed descriptor's number may already belong to something else, hence the check under the
    // connection's mutex.
    if (!connection->closed) ::shutdown(connection->fd, SHUT_RDWR);
  }
  for (const auto& connection : connections_) connection->thread.join();
}

void HttpsServer::AcceptLoop() {
  while (!stopping_) {
    asio::ip::tcp::socket socket(listener_->io);
    boost::system::error_code error;
    listener_->acceptor.accept(socket, error);
    if (stopping_) return;
    if (error) {
      Sleep(std::chrono::milliseconds(10));  // e.g. out of descriptors: do not spin
      continue;
    }
    const std::uint64_t number = ++connections_accepted_;
    auto connection = std::make_shared<Connection>();
    // Read before the socket moves into the thread, as a moved-from socket no longer holds the
    // descriptor.
    connection->fd = socket.native_handle();
    ReapFinished();
    {
      std::lock_guard guard(mutex_);
      connections_.push_back(connection);
    }
    asio::ssl::context* tls = listener_->tls ? &*listener_->tls : nullptr;
    connection->thread = std::thread([this, connection, tls, number, socket = std::move(socket)]() mutable {
      ServeConnection(*this, socket, tls, number);
      {
        std::lock_guard guard(connection->mutex);
        boost::system::error_code ignored;
        socket.close(ignored);
        connection->closed = true;
      }
      // Set as the thread's last step, so ReapFinished, which joins while holding mutex_, waits
      // only for a thread that no longer needs that lock.
      connection->done = true;
    });
  }
}

void HttpsServer::ReapFinished() {
  std::lock_guard guard(mutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

std::string HttpsServer::Url(std::string_view target, std::string_view host) const {
  return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port_) +
         std::string(target);
}

void HttpsServer::Route(const std::string& path, RequestHandler handler) {
  std::lock_guard guard(mutex_);
  routes_[path] = std::move(handler);
}

void HttpsServer::Route(const std::string& path, const ResponsePlan& plan) {
  Route(path, [plan](const RecordedRequest&) { return plan; });
}

void HttpsServer::SetFallback(RequestHandler handler) {
  std::lock_guard guard(mutex_);
  fallback_ = std::move(handler);
}

std::string HttpsServer::AddRedirectChain(const std::string& prefix, int length, const std::string& final_target,
                                          int status) {
  // With prefix "/r", length 3 and target "/file", /r/1 leads to /file, /r/2 to /r/1 and /r/3 to
  // /r/2; "/r/3" is returned.
  for (int step = 1; step <= length; ++step) {
    Route(prefix + "/" + std::to_string(step),
          Redirect(status, step == 1 ? final_target : prefix + "/" + std::to_string(step - 1)));
  }
  return prefix + "/" + std::to_string(length);
}

std::vector<RecordedRequest> HttpsServer::Requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

std::size_t HttpsServer::RequestCount() const {
  std::lock_guard guard(mutex_);
  return requests_.size();
}

ResponsePlan HttpsServer::Answer(RecordedRequest request) {
  RequestHandler handler;
  {
    std::lock_guard guard(mutex_);
    if (record_requests_) requests_.push_back(request);
    const auto route = routes_.find(request.path);
    // Copies the handler so that it runs without the lock: it may then call Sleep or Requests
    // itself, and a slow one does not hold up other connections.
    handler = route != routes_.end() ? route->second : fallback_;
  }
  if (!handler) return Respond(404, "no route for " + request.path);
  try {
    return handler(request);
  } catch (const std::exception& e) {
    return Respond(500, std::string("handler failed: ") + e.what());
  }
}

bool HttpsServer::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate's value, so a stop gives false at once and a full wait gives
  // true.
  return !stop_signal_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

}  // namespace parlevox
