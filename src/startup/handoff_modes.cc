#include "startup/handoff_modes.h"

#include "handoff/application_start.h"
#include "handoff/embedded_install_info.h"
#include "platform/url_opener.h"
#include "system/registry.h"
#include "telemetry/events.h"
#include "telemetry/telemetry_collector.h"

namespace parlevox {
namespace {

void CopyOrDelete(const char* name, const std::string& value) {
  if (value.empty()) {
    DeleteProductValue(name);
  } else {
    WriteProductString(name, value);
  }
}

// Signs the user in with the stamped one-time code.
void SignInWithStampedCode(const std::string& code, const RunServices& services) {
  CountEvent(events::kCodeExchangeStarted);
  std::uint32_t outcome = 0;
  const std::string token = services.exchange->ExchangeAuthorizationCode(code, &outcome);
  if (token.empty()) {
    WriteProductDword("ALState", outcome);
    CountEvent(events::kCodeExchangeGaveNoToken);
    return;
  }
  CountEvent(events::kCodeExchangeGaveToken);
  // Signed in only once the application has the token: a start that fails
  // (it throws) or cannot be made leaves the exchange unfinished.
  WriteProductDword("ALState", 0);
  if (StartInstalledApplication(*services.launcher, token, /*exit=*/true, /*authorize=*/false, /*wait=*/true,
                                /*after_setup=*/false)) {
    WriteProductDword("ALState", outcome);
  }
}

}  // namespace

std::uint32_t RunPostInstallMode(const RunOptions& options, const RunServices& services) {
  EmbeddedInstallInfo info;
  ReadEmbeddedInstallInfo(&info);

  if (options.token.empty() && !IsApplicationConfigured() && !info.key.empty()) {
    SignInWithStampedCode(info.key, services);
  }
  DeleteParentBrowserPath();
  CopyOrDelete("SetupID", info.yuid);
  CopyOrDelete("SetupDDate", info.date);
  CopyOrDelete("SetupSrc", info.src);

  const std::uint32_t result = StartApplication(*services.launcher, options.token, /*exit=*/false, options.authorize,
                                                /*wait=*/false, /*after_setup=*/true);
  // The stamped block lies outside the signature: only web addresses are opened.
  if (!info.open_url_after_install.empty()) OpenUrl(info.open_url_after_install);
  return result;
}

std::uint32_t RunTokenHandoverMode(const RunOptions& options, const RunServices& services) {
  return StartApplication(*services.launcher, options.token, /*exit=*/true, /*authorize=*/false, /*wait=*/false,
                          /*after_setup=*/false);
}

}  // namespace parlevox
