// The log server: takes the problem report's PUT to "store_log", keeps the
// archive under its "X-Filename" in a folder and answers with the report's
// address.
#pragma once

#include <string>

#include "https_server/https_server.h"
#include "services/request_counter.h"

namespace parlevox::services {

class LogService {
 public:
  // reports_folder must exist; public_base + name is the address answered.
  LogService(std::string reports_folder, std::string public_base, std::uint64_t errors);

  // Routes base_path + "store_log".
  void AddRoutes(HttpsServer& server, const std::string& base_path);

  // A file name the folder may hold: 1 to 200 of [A-Za-z0-9._{}-], not starting with '.'.
  static bool IsSafeFileName(const std::string& name);

 private:
  ResponsePlan Answer(const RecordedRequest& request);

  const std::string reports_folder_;
  const std::string public_base_;
  FirstErrors errors_;
};

}  // namespace parlevox::services
