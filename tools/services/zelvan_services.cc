// zelvan-services --state DIR [options]: the maker's servers on 127.0.0.1 over
// HTTPS, for ./run and the end-to-end tests: distribution, click tracker, log
// server, accounts and OAuth, on one port. Prints the settings file's path,
// the port and the stamped program, then "ready", then one line per request;
// stops cleanly on SIGTERM or SIGINT. See services_options.h for the knobs.
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "https_server/https_server.h"
#include "services/account_service.h"
#include "services/companion_programs.h"
#include "services/distribution_service.h"
#include "services/log_service.h"
#include "services/service_output.h"
#include "services/services_options.h"
#include "services/state_folder.h"
#include "services/tracker_service.h"

namespace parlevox::services {
namespace {

constexpr char kTrackerBasePath[] = "/click/dtype=zharbor3";
constexpr std::size_t kMaxReportSize = 256u * 1024u * 1024u;

int Fail(const std::string& message) {
  std::fprintf(stderr, "zelvan-services: %s\n", message.c_str());
  return 1;
}

ResponsePlan WelcomePage() {
  ResponsePlan plan = Respond(200,
                              "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Zelvan Parlevox</title>"
                              "</head>\n<body style=\"font-family: sans-serif; margin: 3em\">\n<h1>Zelvan Parlevox is "
                              "installed</h1>\n<p>Welcome. This page comes from the maker's local services.</p>\n"
                              "</body></html>\n");
  plan.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  return plan;
}

// Blocks the stop signals in every thread, so that only WaitForStop takes them.
sigset_t BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a reader of our output that went away is no reason to die
  return signals;
}

int Serve(const ServicesOptions& options) {
  const sigset_t stop_signals = BlockStopSignals();
  std::string error;
  StateFolder state;
  if (!PrepareStateFolder(options.state_folder, &state, &error)) return Fail(error);

  std::unique_ptr<HttpsServer> server;
  try {
    server = std::make_unique<HttpsServer>(TlsIdentity{state.Pki("zelvan-llc.chain.pem"), state.Pki("zelvan-llc.key")},
                                           options.port);
  } catch (const std::exception& e) {
    return Fail(std::string("cannot listen: ") + e.what());
  }
  server->SetRecordRequests(false);
  server->SetMaxRequestBody(kMaxReportSize);
  const std::uint16_t port = server->port();

  AccountService accounts(state.client, options.auto_confirm, options.errors.token);
  const std::string code = accounts.NewCode();
  const std::string program = options.program.empty() ? CompanionPath("ParlevoxSetup") : options.program;
  const std::string product = options.product.empty() ? CompanionPath("demo/ZelvanParlevox") : options.product;
  if (code.empty()) return Fail("no random bytes for the one-time code");
  if (!WriteSettingsFile(state, port, &error) || !SignProduct(state, product, &error) ||
      !StampProgram(state, program, code, port, &error)) {
    return Fail(error);
  }

  DistributionService distribution(state.SignedInstaller(), options);
  distribution.AddRoutes(*server, "/dist/");
  LogService log_server(state.ReportsFolder(), "https://127.0.0.1:" + std::to_string(port) + "/reports/",
                        options.errors.log_server);
  log_server.AddRoutes(*server, "/logs/");
  accounts.AddRoutes(*server);
  server->Route("/welcome", [](const RecordedRequest& request) {
    PrintRequest("welcome", request.method, request.path, 200);
    return WelcomePage();
  });
  TrackerService tracker(kTrackerBasePath, state.TrackerFile(), options.errors.tracker);
  server->SetFallback([&tracker](const RecordedRequest& request) {
    if (tracker.Handles(request)) return tracker.Answer(request);
    PrintRequest("unknown", request.method, request.path, 404);
    return Respond(404, "not here\n");
  });

  PrintLine("settings " + state.SettingsFile());
  PrintLine("port " + std::to_string(port));
  PrintLine("program " + state.StampedProgram());
  PrintLine("tracker " + state.TrackerFile());
  PrintLine("reports " + state.ReportsFolder());
  PrintLine("ready on https://127.0.0.1:" + std::to_string(port) + "/");

  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  server.reset();  // cuts open connections and joins the server's threads
  PrintLine(std::string("stopped by ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
  return 0;
}

}  // namespace
}  // namespace parlevox::services

int main(int argc, char** argv) {
  parlevox::services::ServicesOptions options;
  std::string error;
  if (!parlevox::services::ParseServicesOptions({argv + 1, argv + argc}, &options, &error)) {
    std::fprintf(stderr, "zelvan-services: %s\n%s", error.c_str(), parlevox::services::kServicesUsage);
    return 2;
  }
  return parlevox::services::Serve(options);
}
