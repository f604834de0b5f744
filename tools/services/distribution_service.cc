/*
 * Serves one installer file under several download addresses and can misbehave on request: fail,
 * ignore ranges, send slowly or break off once. Answer only plans the response; the slice, the
 * pace and the cut are carried out later by the response writer.
 */
#include "services/distribution_service.h"

#include "https_server/response_head.h"
#include "services/service_output.h"

namespace parlevox::services {

DistributionService::DistributionService(std::string installer, const ServicesOptions& options)
    : installer_(std::move(installer)), options_(options), errors_(options.errors.distribution) {}

void DistributionService::AddRoutes(HttpsServer& server, const std::string& base_path) {
  for (const char* channel : {"share/dist/", "share/dist/test_update/"}) {
    for (const char* name : {"ParlevoxSetup_x64.exe", "ParlevoxSetup_x86.exe"}) {
      // Whichever channel or name is asked for, the same file is sent. The parts are joined
      // without a separator, so base_path has to bring its own closing slash.
      server.Route(base_path + channel + name, [this](const RecordedRequest& request) { return Answer(request); });
    }
  }
}

ResponsePlan DistributionService::Answer(const RecordedRequest& request) {
  const std::string range = request.Header("Range").value_or("");
  ResponsePlan plan;
  if (errors_.Take()) {
    plan = Respond(500, "the distribution server fails on purpose (--errors)\n");
  } else if (request.method != "GET" && request.method != "HEAD") {
    plan = Respond(405, "GET only\n");
  } else {
    plan.body = FileBody(installer_);
    plan.honour_range = !options_.ignore_range;
    plan.bytes_per_second = options_.bytes_per_second;
    // exchange lets exactly one request take the cut, even when several arrive together; later
    // ones, such as a resumed download, are not cut.
    if (options_.cut_after_bytes && !cut_done_.exchange(true)) plan.close_after_body_bytes = *options_.cut_after_bytes;
  }
  // The status the writer will send for this range.
  int status = plan.status;
  // Repeats the choice PrepareResponse makes later, for the printed line only, so the two must
  // stay in step.
  if (status == 200 && plan.honour_range && !range.empty()) {
    if (const auto part = ParseSingleRange(range, plan.body.size)) status = part->second > 0 ? 206 : 416;
  }
  PrintRequest("distribution", request.method, request.path + (range.empty() ? "" : " [" + range + "]"), status);
  return plan;
}

}  // namespace parlevox::services
