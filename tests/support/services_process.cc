/*
 * Runs the services as a child and learns their port and paths from the lines they print at
 * startup. The constructor reads these lines in a fixed order and returns only after the ready
 * line; RunOptions and the accessors then use the stored values. WaitForLine continues on the same
 * stream where the constructor stopped.
 */
#include "support/services_process.h"

#include <signal.h>

#include <stdexcept>

#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

std::vector<std::string> Command(const std::string& state_folder, const std::vector<std::string>& options) {
  std::vector<std::string> command = {BuiltProgram("zelvan-services"), "--state", state_folder};
  command.insert(command.end(), options.begin(), options.end());
  return command;
}

// The value after "zelvan-services: NAME ".
std::string ValueOf(const std::string& line, const std::string& name) {
  const std::string prefix = "zelvan-services: " + name + " ";
  // The line "zelvan-services: port 8443" gives "8443" for the name "port". Any other line, an
  // empty one included, throws with the line quoted.
  if (line.rfind(prefix, 0) != 0) throw std::runtime_error("zelvan-services said [" + line + "], not " + name);
  return line.substr(prefix.size());
}

}  // namespace

ServicesProcess::ServicesProcess(const std::string& state_folder, const std::vector<std::string>& options)
    : state_folder_(state_folder), process_(Command(state_folder, options)) {
  if (!process_.started()) throw std::runtime_error("zelvan-services did not start");
  // Each ReadLine consumes a line, so these calls must keep the order in which the services print.
  try {
    settings_file_ = ValueOf(process_.ReadLine(), "settings");
    port_ = static_cast<std::uint16_t>(std::stoi(ValueOf(process_.ReadLine(), "port")));
    program_ = ValueOf(process_.ReadLine(), "program");
    tracker_file_ = ValueOf(process_.ReadLine(), "tracker");
    reports_folder_ = ValueOf(process_.ReadLine(), "reports");
    // Called only for its check; the value is dropped.
    ValueOf(process_.ReadLine(), "ready on");
  } catch (const std::runtime_error& error) {
    // Its standard error, which the child process collects, says why.
    throw std::runtime_error(std::string(error.what()) + "; stderr: " + process_.Output());
  }
}

ServicesProcess::~ServicesProcess() { Stop(); }

ProcessOptions ServicesProcess::RunOptions(const TempHome& home) const {
  ProcessOptions options;
  options.environment = home.environment();
  // Set after the home's variables are copied, so these two replace entries of the same name.
  options.environment["PARLEVOX_SETUP_SETTINGS"] = settings_file_;
  options.environment["SSL_CERT_FILE"] = StatePath("pki/root.crt");
  options.unset = {"DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"};
  return options;
}

std::string ServicesProcess::WaitForLine(const std::string& text) {
  for (;;) {
    const std::string line = process_.ReadLine();
    // An empty line is taken as the end of the output. Lines passed over are gone, so waits must
    // follow the order in which the texts are printed.
    if (line.empty()) throw std::runtime_error("zelvan-services ended its output before [" + text + "]");
    if (line.find(text) != std::string::npos) return line;
  }
}

int ServicesProcess::Stop() {
  // Makes the destructor harmless after an explicit Stop. A repeated call returns 0 whatever the
  // first one returned.
  if (stopped_) return 0;
  stopped_ = true;
  return process_.Stop(SIGTERM).exit_code;
}

}  // namespace parlevox::testing
