// The distribution server: the signed product installer under its x64 and
// x86 names, in the release and the test channel, with "Range" support and
// the fault knobs of the command line.
#pragma once

#include <atomic>
#include <string>

#include "https_server/https_server.h"
#include "services/request_counter.h"
#include "services/services_options.h"

namespace parlevox::services {

class DistributionService {
 public:
  // installer: the signed file, read anew for every request.
  DistributionService(std::string installer, const ServicesOptions& options);
  DistributionService(const DistributionService&) = delete;
  DistributionService& operator=(const DistributionService&) = delete;

  // Routes base_path + "share/dist/[test_update/]ParlevoxSetup_x64|x86.exe".
  void AddRoutes(HttpsServer& server, const std::string& base_path);

 private:
  ResponsePlan Answer(const RecordedRequest& request);

  const std::string installer_;
  const ServicesOptions options_;
  FirstErrors errors_;
  std::atomic<bool> cut_done_{false};
};

}  // namespace parlevox::services
