/*
 * Recognises tracker requests by their target and records them in a file. Handles must have
 * returned true before Answer is called, since Answer cuts the base path off the target unchecked.
 */
#include "services/tracker_service.h"

#include <fstream>

#include "services/service_output.h"
#include "services/tracker_request.h"

namespace parlevox::services {

TrackerService::TrackerService(std::string base_path, std::string events_file, std::uint64_t errors)
    : base_path_(std::move(base_path)), events_file_(std::move(events_file)), errors_(errors) {}

bool TrackerService::Handles(const RecordedRequest& request) const {
  // The slash after the base path is required, so "/click" would not claim "/clicks". The size
  // test keeps that index in range.
  return request.target.size() > base_path_.size() && request.target.compare(0, base_path_.size(), base_path_) == 0 &&
         request.target[base_path_.size()] == '/';
}

ResponsePlan TrackerService::Answer(const RecordedRequest& request) {
  const int status = errors_.Take() ? 500 : 200;
  const TrackerRequest decoded = DecodeTrackerPath(std::string_view(request.target).substr(base_path_.size()));
  {
    // Held while the file is opened, written and closed; a failed append is printed but does not
    // change the answer.
    std::lock_guard guard(mutex_);
    std::ofstream file(events_file_, std::ios::app | std::ios::binary);
    file << TrackerJsonLine(decoded, status) << "\n";
    if (!file) PrintLine("tracker: cannot append to " + events_file_);
  }
  PrintRequest("tracker", request.method, base_path_ + "/tid=" + decoded.tid + "/...", status);
  return Respond(status, status == 200 ? "" : "the tracker fails on purpose (--errors)\n");
}

}  // namespace parlevox::services
