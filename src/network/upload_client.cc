/*
 * Sends one HTTP request at a time and lets the caller read the answer afterwards. Request fixes
 * the deadline, SendRequest configures the transfer and runs it until the response headers are in,
 * and FollowRedirects repeats the request through a child client for each hop. ReadResponse then
 * takes the body from the newest client in that chain, so it must come before Close or the next
 * Request. Failures return false and add to one error text, newest first.
 */
#include "network/upload_client.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <vector>

#include "base/logging.h"
#include "base/text.h"
#include "network/proxy_options.h"
#include "network/request_headers.h"
#include "network/upload_server_check.h"
#include "network/upload_transfer.h"
#include "network/upload_url.h"
#include "platform/trust_store.h"
#include "system/settings.h"

namespace parlevox {
namespace {

// Other statuses, 308 among them, go back to the caller as the final answer.
bool IsFollowedRedirect(std::uint32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307;
}

// The caller's header lines, each checked so that no value can add a line of
// its own, and an empty "Expect" so that libcurl never waits for a
// "100 Continue" the server may not send. False for a malformed line.
bool HeaderLines(std::string_view headers, std::vector<std::string>* lines) {
  // "A: 1\r\nB:\r\n" gives "A: 1", "B;" and "Expect:". The last line may lack its line break, and
  // blank lines are skipped.
  while (!headers.empty()) {
    const std::size_t end = headers.find('\n');
    std::string_view line = headers.substr(0, end);
    headers.remove_prefix(end == std::string_view::npos ? headers.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::optional<std::string> checked =
        RequestHeaderLine(line.substr(0, colon), TrimWhitespace(line.substr(colon + 1)));
    if (!checked) return false;
    lines->push_back(std::move(*checked));
  }
  // Added directly, because RequestHeaderLine would turn the empty value into "Expect;", which
  // sends the header instead of removing it.
  lines->push_back("Expect:");
  return true;
}

// The system's bundle (set as the request's CA file) plus OpenSSL's default
// locations (which honour SSL_CERT_FILE and SSL_CERT_DIR): the system's trust
// store as every OpenSSL program sees it.
CURLcode AddDefaultTrust(CURL*, void* ssl_context, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_context));
  return CURLE_OK;
}

// The options of one request; the first failure's code.
CURLcode ConfigureRequest(CURL* handle, const std::string& url, std::string_view verb, bool has_body,
                          std::size_t body_length, const ProxyRoute& proxy, std::uint32_t timeout_ms) {
  const std::string method(verb);
  CURLcode code = curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_USERAGENT, UploadClient::kUserAgent);
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  if (code == CURLE_OK) code = LoggingApplyProxyRoute(handle, proxy);
  if (code == CURLE_OK && method == "HEAD") {
    // Tells libcurl not to wait for the body that a HEAD answer's Content-Length may announce.
    code = curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (code == CURLE_OK && method == "GET" && !has_body) {
    code = curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (code == CURLE_OK) {
    // Upload mode supplies the body through the read function, and the custom verb replaces the
    // PUT it implies. The size is set even when it is 0, so that libcurl knows the length
    // beforehand.
    code = curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    if (code == CURLE_OK)
      code = curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body_length));
    if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // Connecting, and every wait for the peer: no progress for the whole time ends the request.
  const long timeout = timeout_ms == 0 ? UploadClient::kDefaultTimeoutMs : timeout_ms;
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // The option takes whole seconds, so the time is rounded up: 1500 ms gives 2499 / 1000 = 2.
  // Rounding down would turn 500 ms into 0, which switches the check off.
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, (timeout + 999) / 1000);
  // Looked up once per process, at the first request; later requests reuse the result.
  static const std::optional<std::string> bundle = SystemTrustBundle();
  if (code == CURLE_OK && bundle) code = curl_easy_setopt(handle, CURLOPT_CAINFO, bundle->c_str());
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &AddDefaultTrust);
  // A resumed TLS session skips verification and leaves no verified chain to check.
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  return code;
}

// The proxy given to the client, else the one chosen for the address.
ProxyRoute RouteFor(const std::string& url, const std::string& given) {
  if (given.empty()) return ChooseProxy(url);
  ProxyRoute route;
  const std::optional<ProxyAddress> address = ParseProxyAddress(given);
  if (!address) return route;
  route.proxy = address->WithoutCredentials();
  route.source = "given";
  const Settings& settings = GetSettings();
  // The same order as in ChooseProxy: typed login, then the address's own, then the settings.
  route.login = RunProxyLogin(route.proxy)
                    .value_or(address->login.user.empty() ? ProxyLogin{settings.proxy_user, settings.proxy_password}
                                                          : address->login);
  return route;
}

}  // namespace

UploadClient::UploadClient(std::string base_url, std::string proxy, bool check_server_certificate)
    : base_url_(std::move(base_url)), proxy_(std::move(proxy)), check_server_certificate_(check_server_certificate) {}

UploadClient::~UploadClient() { Close(); }

bool UploadClient::Request(std::string_view path, std::string_view verb, std::string_view headers,
                           std::string_view body, std::string_view suffix, std::uint32_t timeout_ms,
                           bool follow_redirects) {
  // Set once per call and handed on to the redirect children, so all hops together share one
  // limit.
  if (total_timeout_) deadline_ = std::chrono::steady_clock::now() + *total_timeout_;
  if (!SendRequest(path, verb, headers, body, suffix, timeout_ms)) return false;
  return !follow_redirects || FollowRedirects(verb, headers, body, suffix, timeout_ms);
}

bool UploadClient::SendRequest(std::string_view path, std::string_view verb, std::string_view headers,
                               std::string_view body, std::string_view suffix, std::uint32_t timeout_ms) {
  // Dropped first, so that Newest means this client again and no answer of an earlier redirect can
  // be read as this one's.
  redirect_child_.reset();
  if (transfer_) transfer_->Finish();
  const std::string url = JoinRequestUrl(base_url_, path);
  const std::optional<CrackedUrl> cracked = CrackUrl(url);
  if (!cracked) {
    AppendError("CrackUrl remotePath [" + LogSafe(path) + "] failed.");
    return false;
  }
  if (!transfer_) {
    CURLcode error = CURLE_OK;
    transfer_ = UploadTransfer::Create(&error);
    if (!transfer_) {
      AppendError(StringPrintf("WinHttpOpen userAgent [%s] failed with error [%d].", kUserAgent, error));
      return false;
    }
  }
  CURL* handle = transfer_->handle();
  CURLcode code = transfer_->Prepare();
  // The verb is written into the request line as it stands, so a space or line break in it would
  // alter that line.
  if (code == CURLE_OK && !IsHeaderName(verb)) code = CURLE_BAD_FUNCTION_ARGUMENT;
  const ProxyRoute route = RouteFor(url, proxy_);
  LogProxyRoute("UploadClient", route, url);
  if (code == CURLE_OK) {
    code = ConfigureRequest(handle, url + std::string(suffix), verb, !body.empty(), body.size(), route, timeout_ms);
  }
  if (code == CURLE_OK && deadline_) {
    // libcurl counts the whole transfer, the reading of the answer included.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    // libcurl reads 0 as "no limit", so a deadline that has already passed becomes 1 ms and the
    // request fails quickly.
    code = curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(left.count(), 1)));
  }
  if (code != CURLE_OK) {
    Close();
    AppendError(StringPrintf("WinHttpOpenRequest method [%s] resourcePath [%s] failed with error [%d].",
                             LogSafe(verb).c_str(), LogSafe(cracked->object_path + std::string(suffix)).c_str(), code));
    return false;
  }
  if (cracked->secure) {
    // TLS 1.2 is the oldest version still safe to speak.
    code = curl_easy_setopt(handle, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    if (code != CURLE_OK) AppendError(StringPrintf("WinHttpSetOption failed with error [%d].", code));
    if (check_server_certificate_) {
      // libcurl calls this once the connection and its TLS handshake are done but before the
      // request is sent, so a refused server gets neither headers nor body.
      code = curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &UploadClient::OnConnected);
      if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_PREREQDATA, static_cast<void*>(this));
      if (code != CURLE_OK) {
        AppendError(StringPrintf("WinHttpSetStatusCallback failed with error [%d].", code));
        Close();
        return false;
      }
    }
  }
  std::vector<std::string> lines;
  // A malformed header line takes the same failure path as a failed send: nothing starts, and the
  // outcome says that neither request nor headers went through.
  code = HeaderLines(headers, &lines) ? transfer_->SetHeaders(lines) : CURLE_BAD_FUNCTION_ARGUMENT;
  const UploadTransfer::Outcome outcome =
      code == CURLE_OK ? transfer_->Start(body) : UploadTransfer::Outcome{code, false, false};
  // Arrived headers decide success here; an error in the body shows up later, in ReadResponse.
  if (!outcome.headers_received) {
    long proxy_status = 0;
    // The code is nonzero only if a proxy answered a CONNECT, so a 407 can be told from a server's
    // failure. It has to be read before Close releases the handle.
    if (!route.proxy.empty() && curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &proxy_status) == CURLE_OK &&
        proxy_status != 0) {
      AppendError(StringPrintf("Proxy [%s] answered [%ld].", LogSafe(route.proxy, 200).c_str(), proxy_status));
    }
    if (outcome.request_sent) {
      AppendError(StringPrintf("WinHttpReceiveResponse failed with error [%d].", outcome.code));
    } else {
      AppendError(StringPrintf("WinHttpSendRequest requestHeaders [%s] requestBodyLength [%zu] failed with error [%d].",
                               LogSafe(headers).c_str(), body.size(), outcome.code));
    }
    Close();
    return false;
  }
  long status = 0;
  code = curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status <= 0) {
    AppendError(StringPrintf("WinHttpQueryHeaders failed with error [%d].", code));
    Close();
    return false;
  }
  status_code_ = static_cast<std::uint32_t>(status);
  return true;
}

bool UploadClient::FollowRedirects(std::string_view verb, std::string_view headers, std::string_view body,
                                   std::string_view suffix, std::uint32_t timeout_ms) {
  // When the hops run out, or a redirect has no Location, the result is still true and the caller
  // sees the redirect's status.
  for (int redirects = 0; redirects < kMaxRedirects && IsFollowedRedirect(status_code_); ++redirects) {
    const std::optional<std::string> location = Newest().transfer_->Header("Location");
    if (!location) return true;
    LogLine("Redirect %u to %s", status_code_, LogSafe(*location).c_str());
    // What goes out (a report's logs and dumps) never leaves TLS, and only a
    // TLS server can be checked.
    const std::optional<CrackedUrl> target = CrackUrl(*location);
    if (target && !target->secure) {
      AppendError("Redirect to [" + LogSafe(*location) + "] refused: not an https address.");
      return false;
    }
    // A 303 turns into a GET without a body; 301, 302 and 307 repeat the verb and body unchanged.
    const bool see_other = status_code_ == 303;
    // Every redirect target is checked, whatever this client was asked to do.
    redirect_child_ = std::make_unique<UploadClient>("", proxy_, true);
    redirect_child_->deadline_ = deadline_;
    // The child is told not to follow redirects itself, so this loop counts every hop and at most
    // one child exists at a time.
    if (!redirect_child_->Request(*location, see_other ? "GET" : verb, headers, see_other ? "" : body, suffix,
                                  timeout_ms, false)) {
      AppendError(redirect_child_->GetLastErrorText());
      return false;
    }
    // Copied up because both the loop condition and the caller look at this client's status.
    status_code_ = redirect_child_->status_code_;
  }
  return true;
}

// Appends to what the string already holds. Each round grows it by kReadSize, reads into the new
// tail and shrinks it to the bytes received; a successful read of 0 bytes is the end.
bool UploadClient::ReadResponse(std::string* body) {
  UploadTransfer* transfer = Newest().transfer_.get();
  std::string discarded;
  std::string* out = body != nullptr ? body : &discarded;
  const std::size_t start = out->size();
  for (;;) {
    const std::size_t filled = out->size();
    out->resize(filled + kReadSize);
    std::size_t count = 0;
    CURLcode error = CURLE_BAD_FUNCTION_ARGUMENT;  // no request to read from
    const bool read = transfer != nullptr && transfer->Read(out->data() + filled, kReadSize, &count, &error);
    out->resize(filled + count);
    if (!read) {
      AppendError(StringPrintf("WinHttpQueryDataAvailable failed with error [%d].", error));
      return false;
    }
    if (count == 0) return true;
    // Only bytes added by this call count. The check follows the append, so on failure the string
    // can hold up to one read more than the maximum.
    if (out->size() - start > kMaxResponseBytes) {
      AppendError(StringPrintf("ReadResponse: response body larger than the maximum [%zu bytes].", kMaxResponseBytes));
      return false;
    }
    // An unwanted body is still read to its end, but each piece is dropped, so memory stays at one
    // read.
    if (body == nullptr) out->clear();
  }
}

// The status and the error text survive, so both can still be asked for after a failure has closed
// the client.
void UploadClient::Close() {
  redirect_child_.reset();
  transfer_.reset();
}

UploadClient& UploadClient::Newest() { return redirect_child_ ? redirect_child_->Newest() : *this; }

void UploadClient::AppendError(const std::string& text) {
  // "A" followed by "B" reads "B Previous error: A".
  last_error_text_ = last_error_text_.empty() ? text : text + " Previous error: " + last_error_text_;
}

int UploadClient::OnConnected(void* client, char*, char*, int, int) {
  auto* self = static_cast<UploadClient*>(client);
  // Nothing may unwind through libcurl's C frames.
  try {
    const std::optional<std::string> refusal = CheckUploadServer(self->transfer_->handle());
    if (!refusal) return CURL_PREREQFUNC_OK;
    // Recorded before the abort, so SendRequest's own message is later put in front of it and the
    // refusal appears as the previous error.
    self->AppendError(*refusal);
  } catch (...) {
    self->AppendError("Certificate check failed.");
  }
  return CURL_PREREQFUNC_ABORT;
}

}  // namespace parlevox
