/*
 * Runs a tinyproxy child process on a loopback port and reports what it did by reading its log
 * file. The constructor writes the configuration, starts the program and returns only once the
 * port accepts connections, so a client can use Url at once. Tunnels and Log read the file anew on
 * each call, and the destructor ends the process with SIGTERM.
 */
#include "support/test_proxy.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/loopback_port.h"
#include "support/process_runner.h"
#include "support/text_search.h"

namespace parlevox::testing {
namespace {

// Probes by connecting and closing again without sending a request; a refused connection means
// that nothing listens yet.
bool Listening(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

TestProxy::TestProxy(const std::string& folder, const Options& options) : folder_(folder), port_(UnusedLoopbackPort()) {
  std::filesystem::create_directories(folder_);
  std::string configuration = "Port " + std::to_string(port_) +
                              "\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nLogLevel Info\nLogFile \"" + folder_ +
                              "/tinyproxy.log\"\n";
  // Without a user no BasicAuth line is written and the password is ignored.
  if (!options.user.empty()) configuration += "BasicAuth " + options.user + " " + options.password + "\n";
  if (options.tunnel_to_443_only) configuration += "ConnectPort 443\n";
  const std::string path = folder_ + "/tinyproxy.conf";
  WriteFileText(path, configuration);
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", path});
  if (!process_->started()) throw std::runtime_error("TestProxy: tinyproxy cannot be started");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A started process has not necessarily bound its port yet, so this asks every 20 ms and gives
  // up after 30 seconds.
  while (!Listening(port_)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("TestProxy: tinyproxy does not listen");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TestProxy::~TestProxy() { process_->Stop(SIGTERM); }

std::string TestProxy::Url() const { return "http://" + HostAndPort(); }

std::string TestProxy::HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

// Counts a phrase that tinyproxy logs at the Info level, which the configuration must therefore
// keep.
int TestProxy::Tunnels() const { return static_cast<int>(CountOf(Log(), "Established connection to host")); }

std::string TestProxy::Log() const { return ReadFileText(folder_ + "/tinyproxy.log"); }

}  // namespace parlevox::testing
