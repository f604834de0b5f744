/*
 * Answers the installer's download addresses over HTTPS with whatever the test plans, and 404 for
 * other paths. Serve installs one handler for both file names, and SettingsText gives the settings
 * that point a program at this server and its test keys.
 */
#include "support/distribution_test_server.h"

#include "support/test_pki.h"
#include "support/test_signing.h"

namespace parlevox::testing {

ResponsePlan FilePlan(const std::string& bytes) {
  ResponsePlan plan;
  plan.body = TextBody(bytes);
  plan.honour_range = true;
  return plan;
}

DistributionTestServer::DistributionTestServer()
    : pinned_keys_(PinnedIntermediate()), server_(GetTestPki().Identity("zelvan-llc")) {
  server_.SetFallback([](const RecordedRequest&) { return Respond(404, "not here"); });
}

void DistributionTestServer::Serve(Handler handler) {
  // Both routes share count_, and a later Serve continues the numbering.
  const auto answer = [this, handler](const RecordedRequest& request) { return handler(request, count_++); };
  for (const char* name : {"ParlevoxSetup_x64", "ParlevoxSetup_x86"}) server_.Route(RequestPath(name), answer);
}

void DistributionTestServer::ServeFile(const std::string& bytes) {
  const ResponsePlan plan = FilePlan(bytes);
  Serve([plan](const RecordedRequest&, std::size_t) { return plan; });
}

std::string DistributionTestServer::RequestPath(const std::string& file_name) {
  // "ParlevoxSetup_x64" gives "/dist/share/dist/ParlevoxSetup_x64.exe".
  return "/dist/share/dist/" + file_name + ".exe";
}

std::string DistributionTestServer::SettingsText(const std::string& more_distribution_lines) const {
  // The extra lines must end with a line feed, or "[tls]" would join the last one.
  return "[distribution]\nbase_url = " + BaseUrl() + "\n" + more_distribution_lines +
         "[tls]\npinned_issuer_keys = " + GetTestPki().Fingerprint("pinned-intermediate") +
         "\n[signature]\ntrusted_roots = " + TestSigningRoots() + "\n";
}

}  // namespace parlevox::testing
