// zelvan-services as a real process beside the test: started on a state
// folder with the given knobs, ready when the constructor returns, stopped
// with SIGTERM when the object goes.
//
//   ServicesProcess services(home.root() + "/services", {"--auto-confirm", "0"});
//   RunProcess({services.program(), "-silent"}, services.RunOptions(home));
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/process_runner.h"

namespace parlevox::testing {

class TempHome;

class ServicesProcess {
 public:
  // Throws std::runtime_error when the services do not start or say why not.
  explicit ServicesProcess(const std::string& state_folder, const std::vector<std::string>& options = {});
  ServicesProcess(const ServicesProcess&) = delete;
  ServicesProcess& operator=(const ServicesProcess&) = delete;
  ~ServicesProcess();

  const std::string& settings_file() const { return settings_file_; }
  std::uint16_t port() const { return port_; }
  // The stamped copy of ParlevoxSetup.
  const std::string& program() const { return program_; }
  const std::string& tracker_file() const { return tracker_file_; }
  const std::string& reports_folder() const { return reports_folder_; }
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  // A file of the state folder, such as "pki/root.crt".
  std::string StatePath(const std::string& name) const { return state_folder_ + "/" + name; }

  // A run against these services in the temporary home: the home's
  // variables, the settings file, SSL_CERT_FILE with the local root for the
  // upload client, no proxy and no display.
  ProcessOptions RunOptions(const TempHome& home) const;

  // Reads the services' lines until one contains the text; returns it, or
  // throws std::runtime_error when the output ends first.
  std::string WaitForLine(const std::string& text);
  // SIGTERM; the exit code (0 when the services stopped cleanly).
  int Stop();

 private:
  std::string state_folder_;
  ChildProcess process_;
  std::string settings_file_, program_, tracker_file_, reports_folder_;
  std::uint16_t port_ = 0;
  bool stopped_ = false;
};

}  // namespace parlevox::testing
