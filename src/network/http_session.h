// One HTTP request over a libcurl easy handle: created for one request,
// configured, performed once and discarded. Used by one thread; callbacks run
// on that thread inside the perform call. Nothing here throws on a network
// failure: the response carries the transport error.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/scoped_resource.h"
#include "network/http_response.h"
#include "network/transfer_sink.h"

namespace parlevox {

struct RedirectPolicy {
  bool follow = true;
  long max_redirects = 50;
  bool send_credentials_to_other_hosts = false;
  bool keep_post_after_301_302_303 = true;
};

class HttpSession {
 public:
  // Sets the defaults callers rely on: "curl/<version>" as User-Agent unless a
  // header replaces it, no content encoding, cookies in memory for this session,
  // TCP keep-alive, no progress output, http and https only, and the default
  // RedirectPolicy. The proxy is chosen for the URL when the request is
  // performed (proxy_route.h) and logged.
  HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;
  ~HttpSession();

  // Each setter applies at once; a failure is logged and reported by the perform call.
  void SetUrl(const std::string& url);
  // Replaces the request headers. A name that is not an HTTP token, or a value
  // with CR, LF or NUL, fails the request instead of reaching the wire.
  void SetHeaders(const HttpHeaders& headers);
  void SetConnectTimeout(std::chrono::milliseconds timeout);
  // The whole transfer's limit; a request that takes longer fails with CURLE_OPERATION_TIMEDOUT.
  void SetTimeout(std::chrono::milliseconds timeout);
  // A transfer that receives less than bytes_per_second on average for the
  // period (the wait for the answer included) fails with
  // CURLE_OPERATION_TIMEDOUT, and the response says it stalled.
  void SetLowSpeedLimit(long bytes_per_second, std::chrono::seconds period);
  void SetRedirectPolicy(const RedirectPolicy& policy);
  // The bytes are copied into the request.
  void SetBody(std::string_view body);
  void SetHeaderCallback(HeaderCallback callback);
  void SetWriteCallback(WriteCallback callback);
  // The largest body kept in the response when no write callback is set;
  // a longer one ends the transfer with CURLE_FILESIZE_EXCEEDED.
  void SetMaxBodySize(std::size_t bytes);
  // libcurl's peer check off, the program's verifier on (see verified_tls.h).
  void SetVerifiedTls();

  // The easy handle, for options this class does not offer; owned by the session.
  CURL* GetCurlHandle() const { return handle_.get(); }

  // GET with the body returned as text.
  HttpResponse Get();
  // POST with the body set by SetBody (empty when none).
  HttpResponse Post();
  // GET whose body goes to the write callback (to the response when none is set).
  HttpResponse Download();

 private:
  HttpResponse Perform();
  // Keeps the first configuration failure for the perform call.
  void Check(CURLcode code, const char* what);

  // Chooses, applies and logs the proxy for the URL.
  void ApplyProxy(HttpResponse* response);
  // What the proxy and the TLS verifier said about a failed request.
  void ReadRefusals(HttpResponse* response);

  ScopedPointer<CURL, curl_easy_cleanup> handle_;
  std::string url_;
  ScopedPointer<curl_slist, curl_slist_free_all> header_list_;
  TransferSink sink_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  bool body_set_ = false;
  bool low_speed_limit_set_ = false;
  bool timeout_set_ = false;
  CURLcode setup_error_ = CURLE_OK;
  std::string setup_error_message_;
};

}  // namespace parlevox
