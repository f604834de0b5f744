// The click tracker: answers every request under its base path with 200 (or
// an error, by the --errors knob) and appends each one, decoded, as a JSON
// line to a file.
#pragma once

#include <mutex>
#include <string>

#include "https_server/https_server.h"
#include "services/request_counter.h"

namespace parlevox::services {

class TrackerService {
 public:
  TrackerService(std::string base_path, std::string events_file, std::uint64_t errors);

  // Whether the request is the tracker's: its path starts with base path + "/".
  bool Handles(const RecordedRequest& request) const;
  ResponsePlan Answer(const RecordedRequest& request);

 private:
  const std::string base_path_;
  const std::string events_file_;
  FirstErrors errors_;
  std::mutex mutex_;  // one line at a time
};

}  // namespace parlevox::services
