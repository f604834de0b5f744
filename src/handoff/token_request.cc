/*
 * Carries out one exchange of an authorization code for an access token, in three steps that share
 * no state. TokenRequestBody makes the form text, LoggingPostTokenRequest sends it, and
 * LoggingReadTokenAnswer sorts the response into a TokenAnswer. The sorting separates what another
 * poll may change (kNotActivated, kNoAnswer) from what ends the exchange.
 */
#include "handoff/token_request.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <optional>
#include <sstream>

#include "base/logging.h"
#include "base/percent_encode.h"
#include "base/text.h"
#include "handoff/embedded_install_info.h"
#include "network/curl_checks.h"
#include "network/http_session.h"

namespace parlevox {
namespace {

// Compared exactly with the server's "error_description"; with any other wording a code still
// waiting for activation would count as refused.
constexpr char kNotActivated[] = "Code not activated";
// Token answers are flat; the JSON reader recurses once per level.
constexpr std::size_t kMaxJsonNesting = 32;

// The body as a JSON tree; nullopt, logged, when it is none.
std::optional<boost::property_tree::ptree> LoggingParseJson(const std::string& body) {
  if (JsonNestingDepth(body) > kMaxJsonNesting) {
    LogLine("ReadTokenAnswer: unreadable answer [JSON nested too deeply]");
    return std::nullopt;
  }
  std::istringstream stream(body);
  boost::property_tree::ptree tree;
  try {
    boost::property_tree::read_json(stream, tree);
  } catch (const boost::property_tree::json_parser_error& failure) {
    // Logs the parser's message and not the body, which may hold a token.
    LogLine("ReadTokenAnswer: unreadable answer [%s]", LogSafe(failure.what(), 200).c_str());
    return std::nullopt;
  }
  return tree;
}

// Failures of the way to the server, which the next poll may not meet;
// a refused certificate, a body too large or a redirect refused are not.
bool IsPassingFailure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_HTTP2:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    // This is a handshake that broke. A certificate that fails verification has a libcurl code of
    // its own and falls to the default.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Only device_id is encoded here; the other values go in as they are and must already suit a form
// body. Encoding device_name again would turn "%20" into "%2520".
std::string TokenRequestBody(const TokenRequestFields& fields) {
  std::string body = "grant_type=authorization_code";
  body += "&code=" + fields.code;
  body += "&client_id=" + fields.client_id;
  body += "&client_secret=" + fields.client_secret;
  // Without an id the name is left out too, even when it is set.
  if (!fields.device_id.empty()) {
    body += "&device_id=" + PercentEncode(fields.device_id);
    body += "&device_name=" + fields.device_name;
    body += "&on_limit=error";
  }
  return body;
}

bool IsOAuthHost(const std::string& host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-' || c == ':' || c == '[' || c == ']';
    if (!allowed) return false;
  }
  return true;
}

// Expects a host that IsOAuthHost accepts, since it goes unchecked into both the address and the
// "Host" header.
HttpResponse LoggingPostTokenRequest(const std::string& host, const std::string& body) {
  HttpSession session;
  session.SetUrl("https://" + host + "/token");
  session.SetHeaders({{"Host", host},
                      {"Content-type", "application/x-www-form-urlencoded"},
                      {"Content-Length", std::to_string(body.size())}});
  // The server's redirects are followed as every session follows them.
  session.SetRedirectPolicy(RedirectPolicy());
  session.SetConnectTimeout(std::chrono::seconds(30));
  // A server that never answers must not hold the hand-off for ever.
  session.SetTimeout(std::chrono::seconds(60));
  session.SetMaxBodySize(kMaxTokenResponseSize);
  session.SetBody(body);
  session.SetVerifiedTls();
  HttpResponse response = session.Post();
  if (response.error_code != CURLE_OK) {
    // The body stays out of the log line because it carries the code and the client secret.
    LogLine("PostTokenRequest: failed [%d] [%s]", static_cast<int>(response.error_code),
            LogSafe(response.error_message).c_str());
  }
  return response;
}

TokenAnswer LoggingReadTokenAnswer(const HttpResponse& response, std::string* access_token) {
  // A cut transfer is no answer, whatever status came first.
  if (response.error_code != CURLE_OK) {
    return IsPassingFailure(response.error_code) ? TokenAnswer::kNoAnswer : TokenAnswer::kRefused;
  }
  // Decided before the body is looked at, so a 503 with an HTML page is kNoAnswer and not
  // kUnreadable.
  if (response.status_code >= 500 && response.status_code <= 599) return TokenAnswer::kNoAnswer;
  if (response.status_code == 200) {
    const std::optional<boost::property_tree::ptree> tree = LoggingParseJson(response.body);
    if (!tree) return TokenAnswer::kUnreadable;
    *access_token = tree->get<std::string>("access_token", "");
    // A JSON answer without the member, or with an empty one, counts as a refusal; *access_token
    // is then empty.
    return access_token->empty() ? TokenAnswer::kRefused : TokenAnswer::kToken;
  }
  if (response.status_code == 400) {
    const std::optional<boost::property_tree::ptree> tree = LoggingParseJson(response.body);
    if (!tree) return TokenAnswer::kUnreadable;
    // Returns before the log line below, so polling for an activation does not log each round.
    if (tree->get<std::string>("error_description", "") == kNotActivated) return TokenAnswer::kNotActivated;
    LogLine("ReadTokenAnswer: refused [%s] [%s]", LogSafe(tree->get<std::string>("error", ""), 200).c_str(),
            LogSafe(tree->get<std::string>("error_description", ""), 200).c_str());
  }
  // Other statuses, such as 401 or 404, arrive here without a log line and without their body
  // being read.
  return TokenAnswer::kRefused;
}

}  // namespace parlevox
