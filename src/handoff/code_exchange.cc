/*
 * Trades a one-time code for an access token while the user confirms the code in a browser.
 * ExchangeAuthorizationCode checks the code and the host setting, opens the confirmation page,
 * builds one request body and hands it to Poll, which repeats the request until an answer settles
 * the matter or the attempts run out. The caller gets the result in two parts, the protected token
 * and *outcome; the token is non-empty only together with kExchangeSignedIn.
 */
#include "handoff/code_exchange.h"

#include <exception>

#include "base/logging.h"
#include "base/text.h"
#include "handoff/application_start.h"
#include "handoff/token_protection.h"
#include "handoff/token_request.h"
#include "platform/url_opener.h"
#include "system/registry.h"
#include "system/settings.h"
#include "telemetry/installation_id.h"

namespace parlevox {
namespace {

// The confirmation page's address for the code.
std::string ConfirmationPageAddress(const std::string& page, const std::string& code) {
  // The code is joined in without escaping, so IsSendableCode has to accept it first.
  return page + "?code=" + code + "&from=win_parlevox_autologin";
}

// Visible ASCII only, and no '&' or '#', which would add or cut fields.
bool IsSendableCode(const std::string& code) {
  if (code.empty()) return false;
  for (const char c : code) {
    // A byte above 0x7F is negative where char is signed and greater than '~' where it is not, so
    // one of the two comparisons catches it either way.
    if (c <= ' ' || c > '~' || c == '&' || c == '#') return false;
  }
  return true;
}

// The installation identity, else a new GUID's 32 digits; empty when neither is available.
std::string ExchangeDeviceId() {
  const std::string id = GetInstallationId();
  return id.empty() ? NormalizeGuid(NewGuidText()) : id;
}

void OpenConfirmationPage(const std::string& address) {
  std::string browser;
  // A stored browser path has to pass the same check as the application's path; a missing or unfit
  // one falls through to the desktop's opener.
  if (ReadProductString("ParentBrowserPath", &browser) && IsExecutableFilePath(browser)) {
    LogLine("ExchangeAuthorizationCode: opening the confirmation page in [%s]", LogSafe(browser).c_str());
    OpenUrlWithBrowser(browser, address);
    return;
  }
  LogLine("ExchangeAuthorizationCode: opening the confirmation page with the desktop's opener");
  OpenUrl(address);
}

// The polling itself.
std::string Poll(const std::string& body, const CodeExchangeContext& context, std::uint32_t* outcome) {
  const std::string& host = GetSettings().oauth_host;
  bool server_waits = false;  // the server said "Code not activated" at least once
  for (int attempt = 1; attempt <= kExchangeAttempts; ++attempt) {
    // The first request waits too, which gives the user a moment to confirm. Fifteen attempts at
    // 1000 ms ask for 15 seconds of pauses in all, on top of the time the requests take.
    context.sleep(kExchangePause);
    const HttpResponse response = LoggingPostTokenRequest(host, body);
    LogLine("ExchangeAuthorizationCode: attempt [%d] status [%ld]", attempt, response.status_code);
    std::string access_token;
    switch (LoggingReadTokenAnswer(response, &access_token)) {
      case TokenAnswer::kNotActivated:
        server_waits = true;
        // This continues the for loop, not the switch, so the next attempt follows.
        continue;
      case TokenAnswer::kNoAnswer:
        // One lost connection or busy server does not cost the user the sign-in.
        continue;
      case TokenAnswer::kRefused:
        *outcome = kExchangeRefused;
        return {};
      case TokenAnswer::kUnreadable:
        // An answer that is no answer at all leaves the outcome as it was.
        return {};
      case TokenAnswer::kToken: {
        std::string error;
        std::string protected_token = ProtectToken(access_token, &error);
        if (protected_token.empty()) {
          // Only the failure is logged, not its reason.
          LogLine("ExchangeAuthorizationCode: the token could not be protected");
          *outcome = kExchangeNotProtected;
          return {};
        }
        // The protected form is measured, since that is what gets handed over: 65536 bytes still
        // pass, 65537 are refused.
        if (protected_token.size() > kMaxHandedOverTokenSize) {
          LogLine("ExchangeAuthorizationCode: refused: the protected token is too long to hand over [%zu bytes]",
                  protected_token.size());
          *outcome = kExchangeRefused;
          return {};
        }
        *outcome = kExchangeSignedIn;
        return protected_token;
      }
    }
  }
  *outcome = server_waits ? kExchangeNotConfirmed : kExchangeRefused;
  return {};
}

}  // namespace

std::string ExchangeAuthorizationCode(const std::string& code, std::uint32_t* outcome,
                                      const CodeExchangeContext& context) {
  try {
    if (!IsSendableCode(code)) {
      LogLine("ExchangeAuthorizationCode: the stamped code cannot be sent as it is; not exchanged");
      *outcome = kExchangeRefused;
      return {};
    }
    const Settings& settings = GetSettings();
    if (!IsOAuthHost(settings.oauth_host)) {
      LogLine("ExchangeAuthorizationCode: the OAuth host setting is not a host name [%s]",
              LogSafe(settings.oauth_host).c_str());
      *outcome = kExchangeRefused;
      return {};
    }
    // The page opens before the first request, so that the user can confirm while Poll is waiting.
    OpenConfirmationPage(ConfirmationPageAddress(context.confirmation_page, code));
    TokenRequestFields fields;
    fields.code = code;
    fields.client_id = settings.oauth_client_id;
    fields.client_secret = settings.oauth_client_secret;
    // Fetched once, before polling, so each attempt sends the same id even when it comes from a
    // newly made GUID.
    fields.device_id = ExchangeDeviceId();
    fields.device_name = context.device_name;
    const std::string token = Poll(TokenRequestBody(fields), context, outcome);
    LogLine("ExchangeAuthorizationCode: outcome [%u]", *outcome);
    return token;
  } catch (const std::exception& e) {
    LogLine("ExchangeAuthorizationCode: exception [%s]", LogSafe(e.what(), 200).c_str());
    return {};
  }
}

}  // namespace parlevox
