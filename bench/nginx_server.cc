/*
 * Writes a complete nginx configuration into the given folder, starts nginx on it and holds the
 * constructor until the port accepts connections, so a constructed object can be used at once. The
 * port is chosen first, since the configuration, the readiness check and the URLs all depend on
 * it. Url and SettingsText then describe the running server to the program under measurement, and
 * the destructor stops the process.
 */
#include "nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/process_runner.h"
#include "support/test_pki.h"
#include "support/test_signing.h"

namespace parlevox::bench {
namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port nothing listens on now.
std::uint16_t FreePort() {
  // Binding to port 0 lets the kernel choose, and getsockname writes the choice back into address.
  // The socket is closed before returning because nginx has to bind the port itself.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof(address);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no free port");
  return ntohs(address.sin_port);
}

// Tests only that a TCP connection is accepted; no TLS handshake or request is made.
bool Answers(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

NginxServer::NginxServer(const std::string& folder) : folder_(folder), port_(FreePort()) {
  std::filesystem::create_directories(folder_ + "/www");
  std::filesystem::create_directories(folder_ + "/temp");
  const TlsIdentity identity = testing::GetTestPki().Identity("zelvan-llc");
  const std::string temp = folder_ + "/temp";
  const std::string config = folder_ + "/nginx.conf";
  // With "daemon off" nginx stays in the foreground, so the process started below is the master
  // that Stop signals. Started as root, nginx would otherwise run its workers under an
  // unprivileged user, which may not be able to read the folder. The temp paths keep its scratch
  // files inside the folder.
  testing::WriteFileText(
      config, std::string(::geteuid() == 0 ? "user root;\n" : "") + "worker_processes 1;\ndaemon off;\npid " + folder_ +
                  "/nginx.pid;\nerror_log " + folder_ +
                  "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
                  "  client_body_temp_path " +
                  temp + "; proxy_temp_path " + temp + "; fastcgi_temp_path " + temp + "; uwsgi_temp_path " + temp +
                  "; scgi_temp_path " + temp + ";\n  server {\n    listen 127.0.0.1:" + std::to_string(port_) +
                  " ssl;\n    ssl_certificate " + identity.chain_file + ";\n    ssl_certificate_key " +
                  identity.key_file + ";\n    root " + folder_ +
                  "/www;\n    location /click/ { return 200 \"\"; }\n  }\n}\n");
  process_ = std::make_unique<testing::ChildProcess>(
      std::vector<std::string>{"/usr/sbin/nginx", "-c", config, "-p", folder_ + "/", "-e", folder_ + "/error.log"});
  // Polls every 20 ms for up to 20 seconds, but gives up at once when the process did not start.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Answers(port_)) {
    if (!process_->started() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("nginx does not answer; see " + folder_ + "/error.log");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// SIGTERM is nginx's fast shutdown, which does not wait for open connections to finish.
NginxServer::~NginxServer() { process_->Stop(SIGTERM); }

std::string NginxServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

// The tracker's address falls under the configured /click/ location and needs no file, while
// distribution files must be placed under FilePath("dist/...").
std::string NginxServer::SettingsText() const {
  return "[distribution]\nbase_url = " + Url("dist/") + "\n[tracker]\nbase_url = " + Url("click/dtype=zharbor3") +
         "\n[tls]\npinned_issuer_keys = " + testing::GetTestPki().Fingerprint("pinned-intermediate") +
         "\n[signature]\ntrusted_roots = " + testing::TestSigningRoots() + "\n";
}

}  // namespace parlevox::bench
