/*
 * Stores an uploaded report in a folder and answers with the address where it can be fetched.
 * Answer tests its conditions in order and the first that applies decides the status; every
 * outcome is then printed and returned at the end.
 */
#include "services/log_service.h"

#include <algorithm>

#include "base/file_util.h"
#include "services/service_output.h"

namespace parlevox::services {

LogService::LogService(std::string reports_folder, std::string public_base, std::uint64_t errors)
    : reports_folder_(std::move(reports_folder)), public_base_(std::move(public_base)), errors_(errors) {}

void LogService::AddRoutes(HttpsServer& server, const std::string& base_path) {
  server.Route(base_path + "store_log", [this](const RecordedRequest& request) { return Answer(request); });
}

bool LogService::IsSafeFileName(const std::string& name) {
  const auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '{' || c == '}';
  };
  // A slash is not in the allowed set and a leading dot is refused, so neither "a/b" nor ".." can
  // lead out of the reports folder.
  return !name.empty() && name.size() <= 200 && name.front() != '.' && std::all_of(name.begin(), name.end(), allowed);
}

ResponsePlan LogService::Answer(const RecordedRequest& request) {
  const std::string name = request.Header("X-Filename").value_or("");
  ResponsePlan plan;
  // Taken before the method check, so with a count of 2 even two GET requests use up the planned
  // failures.
  if (errors_.Take()) {
    plan = Respond(500, "the log server fails on purpose (--errors)\n");
  } else if (request.method != "PUT") {
    plan = Respond(405, "PUT only\n");
  } else if (!IsSafeFileName(name)) {
    plan = Respond(400, "X-Filename missing or not a plain file name\n");
  } else if (!WriteFileAtomically(reports_folder_ + "/" + name, request.body, 0600)) {
    plan = Respond(500, "cannot store the report\n");
  } else {
    plan = Respond(200, public_base_ + name);
  }
  PrintRequest("log-server", request.method,
               request.path + " [" + name + ", " + std::to_string(request.body.size()) + " bytes]", plan.status);
  return plan;
}

}  // namespace parlevox::services
