// One end-to-end case: a temporary home, zelvan-services started as a process
// on a state folder in it, and the stamped ParlevoxSetup run against them, as
// a user would.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/services_process.h"
#include "support/temp_home.h"

namespace parlevox::testing {

// One request the tracker received, as the services decoded it.
struct TrackerLine {
  int status = 0;
  bool checksum_valid = false;
  std::map<std::string, std::string> parameters;  // the events and named parameters
};

class EndToEndRun {
 public:
  // Starts the services with the knobs; Restart gives new ones on the same state.
  explicit EndToEndRun(const std::vector<std::string>& services_options = {});
  void Restart(const std::vector<std::string>& services_options);

  ServicesProcess& services() { return *services_; }
  TempHome& home() { return home_; }

  // The stamped program with the arguments; waits for it and every process it left running.
  ProcessResult Setup(const std::vector<std::string>& arguments);

  // Acts as the user's browser: the confirmation page of the stamped code and its Allow button.
  void ConfirmInBrowser();
  // The one-time code stamped at the services' start.
  std::string StampedCode() const;

  // What the demo product wrote: its log, one entry per line without the time.
  std::vector<std::string> DemoLog() const;
  std::string ApplicationPath() const { return home_.data_home() + "/Zelvan/Zelvan.Parlevox.App/ZelvanParlevox"; }
  std::string DownloadFolder() const;
  std::string RunLog() const { return ReadFileText(home_.log_path()); }
  std::string EventsFile() const { return home_.data_directory() + "events_setup.dat"; }
  // Every request the tracker received so far, oldest first.
  std::vector<TrackerLine> TrackerLines() const;
  // The sum of each event's counts over the requests the tracker accepted (200).
  std::map<std::string, long> AcceptedEvents() const;

 private:
  TempHome home_;
  const std::string state_ = home_.root() + "/services";
  std::unique_ptr<ServicesProcess> services_;
};

}  // namespace parlevox::testing
