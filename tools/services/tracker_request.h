// The click tracker's request path, decoded: the identity segments, the
// counted events and whether the checksum matches the path.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlevox::services {

struct TrackerRequest {
  std::string tid, t, ver, iid, iid2, iidzh2, cs;
  std::vector<std::pair<std::string, std::string>> parameters;  // in the path's order
  bool checksum_valid = false;                                  // cs is the MD5 hex of the path before "/cs="
  bool complete = false;                                        // the path ends with "/cs=<checksum>/*"
};

// path: what follows the tracker's base path, "/tid=.../cs=.../*". Names and
// values are percent-decoded.
TrackerRequest DecodeTrackerPath(std::string_view path);

// One JSON object on one line (without the line feed): the time received, the
// status answered and the decoded request.
std::string TrackerJsonLine(const TrackerRequest& request, int status);

}  // namespace parlevox::services
