/*
 * Drives one libcurl easy handle through any number of requests. The setters write options
 * straight to the handle, and the first one that fails is remembered by Check; from then on
 * Perform returns that error without sending anything. Otherwise Perform picks the proxy for the
 * current URL, clears what the last request left in the sink and the error buffer, runs the
 * transfer and gathers the response. Options, headers and body stay on the handle from one request
 * to the next, so they must be set before the request they are meant for.
 */
#include "network/http_session.h"

#include <openssl/x509.h>

#include "base/logging.h"
#include "base/text.h"
#include "network/curl_checks.h"
#include "network/curl_global.h"
#include "network/proxy_options.h"
#include "network/request_headers.h"
#include "network/verified_tls.h"

namespace parlevox {
namespace {

// The library's own name and version, as the curl tool sends it.
std::string DefaultUserAgent() { return std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version; }

}  // namespace

// Each early return has recorded an error first, so a session without a handle fails in Perform
// before the handle is used. That is why the setters may simply do nothing when handle_ is empty.
HttpSession::HttpSession() {
  if (!EnsureCurlGlobalInit()) {
    Check(CURLE_FAILED_INIT, "curl_global_init");
    return;
  }
  handle_.reset(curl_easy_init());
  if (!handle_) {
    LogLine("HttpSession: curl_easy_init failed");
    Check(CURLE_FAILED_INIT, "curl_easy_init");
    return;
  }
  CURL* handle = handle_.get();
  // libcurl keeps this pointer, and the sink's address below, rather than a copy: both are members
  // so that they last as long as the handle.
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_ERRORBUFFER, error_buffer_), "error buffer");
  // Time-outs must not use signals: sessions run on several threads at once.
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_NOSIGNAL, 1L), "no signals");
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_NOPROGRESS, 1L), "no progress");
  // libcurl copies string options, so the temporary may go at the end of the statement.
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_USERAGENT, DefaultUserAgent().c_str()), "user agent");
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_COOKIEFILE, ""), "in-memory cookies");
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_TCP_KEEPALIVE, 1L), "TCP keep-alive");
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_PROTOCOLS_STR, "http,https"), "protocols");
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "redirect protocols");
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_WRITEFUNCTION, &TransferSink::OnBody), "write function");
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_WRITEDATA, static_cast<void*>(&sink_)), "write data");
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_HEADERFUNCTION, &TransferSink::OnHeader), "header function");
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_HEADERDATA, static_cast<void*>(&sink_)), "header data");
  SetRedirectPolicy(RedirectPolicy());
}

HttpSession::~HttpSession() {
  // The handle goes first: it still points at the header list.
  handle_.reset();
}

void HttpSession::SetUrl(const std::string& url) {
  // Kept beside libcurl's copy because ApplyProxy chooses the route from it.
  url_ = url;
  if (handle_) Check(PARLEVOX_CURL_SETOPT(handle_.get(), CURLOPT_URL, url.c_str()), "URL");
}

// Replaces the whole set of headers. One refused header spoils the session, not just that header:
// the error is recorded and the requests that follow fail with it.
void HttpSession::SetHeaders(const HttpHeaders& headers) {
  if (!handle_) return;
  ScopedPointer<curl_slist, curl_slist_free_all> list;
  for (const auto& [name, value] : headers) {
    const std::optional<std::string> line = RequestHeaderLine(name, value);
    if (!line) {
      LogLine("HttpSession::SetHeaders: header refused [%s]", LogSafe(name, 200).c_str());
      Check(CURLE_BAD_FUNCTION_ARGUMENT, "request header");
      return;
    }
    curl_slist* extended = curl_slist_append(list.get(), line->c_str());
    if (extended == nullptr) {
      Check(CURLE_OUT_OF_MEMORY, "request header");
      return;
    }
    // curl_slist_append returns the head of the same list once it has an entry. Without the
    // release, reset would free the very nodes that extended points to.
    static_cast<void>(list.release());
    list.reset(extended);
  }
  Check(PARLEVOX_CURL_SETOPT(handle_.get(), CURLOPT_HTTPHEADER, list.get()), "request headers");
  // The old list is freed only now, when the handle already points to the new one. libcurl does
  // not copy the list, so the member has to keep it alive.
  header_list_ = std::move(list);
}

void HttpSession::SetConnectTimeout(std::chrono::milliseconds timeout) {
  if (handle_) {
    Check(PARLEVOX_CURL_SETOPT(handle_.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count())),
          "connect timeout");
  }
}

void HttpSession::SetTimeout(std::chrono::milliseconds timeout) {
  if (handle_) {
    Check(PARLEVOX_CURL_SETOPT(handle_.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())), "timeout");
    // Perform reads this flag: with a limit on the whole transfer, a time-out no longer proves a
    // stall.
    timeout_set_ = true;
  }
}

void HttpSession::SetLowSpeedLimit(long bytes_per_second, std::chrono::seconds period) {
  if (!handle_) return;
  Check(PARLEVOX_CURL_SETOPT(handle_.get(), CURLOPT_LOW_SPEED_LIMIT, bytes_per_second), "low speed limit");
  Check(PARLEVOX_CURL_SETOPT(handle_.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(period.count())),
        "low speed time");
  low_speed_limit_set_ = true;
}

void HttpSession::SetRedirectPolicy(const RedirectPolicy& policy) {
  if (!handle_) return;
  CURL* handle = handle_.get();
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_FOLLOWLOCATION, policy.follow ? 1L : 0L), "redirects");
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_MAXREDIRS, policy.max_redirects), "redirect limit");
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_UNRESTRICTED_AUTH, policy.send_credentials_to_other_hosts ? 1L : 0L),
        "credentials on redirect");
  Check(PARLEVOX_CURL_SETOPT(handle, CURLOPT_POSTREDIR,
                             policy.keep_post_after_301_302_303 ? static_cast<long>(CURL_REDIR_POST_ALL) : 0L),
        "POST on redirect");
}

void HttpSession::SetBody(std::string_view body) {
  if (!handle_) return;
  // The size must come first: COPYPOSTFIELDS copies that many bytes at once, and without it would
  // look for a terminating NUL, which a string_view need not have.
  Check(PARLEVOX_CURL_SETOPT(handle_.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())),
        "body size");
  Check(PARLEVOX_CURL_SETOPT(handle_.get(), CURLOPT_COPYPOSTFIELDS, body.data()), "body");
  body_set_ = true;
}

void HttpSession::SetHeaderCallback(HeaderCallback callback) { sink_.set_header_callback(std::move(callback)); }
void HttpSession::SetWriteCallback(WriteCallback callback) { sink_.set_write_callback(std::move(callback)); }
void HttpSession::SetMaxBodySize(std::size_t bytes) { sink_.set_max_body_size(bytes); }

void HttpSession::SetVerifiedTls() {
  // A failure here becomes the set-up error, so no request goes out without the checks that were
  // asked for.
  if (handle_) Check(ApplyVerifiedTls(handle_.get()), "verified TLS");
}

HttpResponse HttpSession::Get() {
  // Puts the handle back to GET when an earlier request on it was a POST.
  if (handle_) Check(PARLEVOX_CURL_SETOPT(handle_.get(), CURLOPT_HTTPGET, 1L), "GET");
  return Perform();
}

HttpResponse HttpSession::Post() {
  if (handle_) {
    // Without a body libcurl would read one from standard input.
    if (!body_set_) SetBody("");
    Check(PARLEVOX_CURL_SETOPT(handle_.get(), CURLOPT_POST, 1L), "POST");
  }
  return Perform();
}

HttpResponse HttpSession::Download() { return Get(); }

HttpResponse HttpSession::Perform() {
  HttpResponse response;
  // This may itself record a set-up error, hence the second test right after it.
  if (setup_error_ == CURLE_OK) ApplyProxy(&response);
  if (setup_error_ != CURLE_OK) {
    response.error_code = setup_error_;
    response.error_message = setup_error_message_;
    return response;
  }
  CURL* handle = handle_.get();
  sink_.Reset();
  // libcurl may fail without writing a message, and the text of an earlier request would then be
  // reported.
  error_buffer_[0] = '\0';
  TakeThreadTlsRefusal();  // a refusal of an earlier request on this thread says nothing here
  response.error_code = curl_easy_perform(handle);
  PARLEVOX_CURL_GETINFO(handle, CURLINFO_RESPONSE_CODE, &response.status_code);
  PARLEVOX_CURL_GETINFO(handle, CURLINFO_REDIRECT_COUNT, &response.redirect_count);
  char* url = nullptr;
  if (PARLEVOX_CURL_GETINFO(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
    response.effective_url = url;
  }
  // Besides the low-speed limit only the time-outs of the connection and of
  // the whole transfer end a request so: one that was sent, without the
  // latter, has stalled.
  curl_off_t sent_at = 0;
  // A connection that times out leaves sent_at at 0 and is not a stall; a request ready to send
  // after 120 ms has 120000 (microseconds) and is. This is judged on libcurl's own code, before a
  // stop reason can replace it below.
  response.stalled = low_speed_limit_set_ && !timeout_set_ && response.error_code == CURLE_OPERATION_TIMEDOUT &&
                     PARLEVOX_CURL_GETINFO(handle, CURLINFO_PRETRANSFER_TIME_T, &sent_at) == CURLE_OK && sent_at > 0;
  if (response.error_code != CURLE_OK) {
    // When the sink ended the transfer, libcurl knows only that a callback failed; the sink's code
    // and message give the cause.
    if (const auto& stop = sink_.stop_reason()) {
      response.error_code = stop->code;
      response.error_message = stop->message;
    } else {
      response.error_message = error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(response.error_code);
    }
    ReadRefusals(&response);
  }
  // Taken after a failure too, so the caller sees whatever had arrived by then.
  response.body = sink_.TakeBody();
  response.headers = sink_.TakeHeaders();
  return response;
}

// Runs for each request, since the URL may have changed since the last one and the route depends
// on it.
void HttpSession::ApplyProxy(HttpResponse* response) {
  const ProxyRoute route = ChooseProxy(url_);
  LogProxyRoute("HttpSession", route, url_);
  Check(LoggingApplyProxyRoute(handle_.get(), route), "proxy");
  response->proxy = route.proxy;
  response->proxy_login_sent = !route.proxy.empty() && !route.login.user.empty();
}

// Must run on the thread that performed the request, because the refusal note is kept per thread.
void HttpSession::ReadRefusals(HttpResponse* response) {
  if (!response->proxy.empty()) {
    PARLEVOX_CURL_GETINFO(handle_.get(), CURLINFO_HTTP_CONNECTCODE, &response->proxy_status);
  }
  // Other errors are not about the server's certificate or handshake, so they leave tls_refusal
  // unset.
  if (response->error_code != CURLE_PEER_FAILED_VERIFICATION && response->error_code != CURLE_SSL_CONNECT_ERROR) {
    return;
  }
  if (const std::optional<TlsRefusalNote> note = TakeThreadTlsRefusal()) {
    response->tls_refusal = note->rule;
    // A note without an OpenSSL error leaves tls_detail empty; the rule alone then tells the
    // reason.
    if (note->openssl_error != 0) response->tls_detail = X509_verify_cert_error_string(note->openssl_error);
  } else if (response->error_code == CURLE_PEER_FAILED_VERIFICATION) {
    // The verifier accepted the chain; only libcurl's host-name check is left to refuse it.
    response->tls_refusal = TlsRefusal::kHostName;
  }
}

// The first failure wins, as later ones often follow from it. Nothing here clears it, so the
// session stays unusable; a bad URL option, for instance, reads "URL failed [...]" in each later
// response.
void HttpSession::Check(CURLcode code, const char* what) {
  if (code == CURLE_OK || setup_error_ != CURLE_OK) return;
  setup_error_ = code;
  setup_error_message_ = StringPrintf("%s failed [%s]", what, curl_easy_strerror(code));
}

}  // namespace parlevox
