// The upload client: one HTTP(S) request at a time with a body from memory,
// on a libcurl handle of its own (apart from HttpSession). It follows
// redirects itself, keeps a chain of error texts (newest first), reads the
// response body in bounded pieces, and can refuse a server whose certificate
// was not issued by one of the maker's certification authorities. Used by one
// thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parlevox {

class UploadTransfer;

class UploadClient {
 public:
  static constexpr char kUserAgent[] = "zharbor";
  static constexpr std::uint32_t kDefaultTimeoutMs = 10000;
  static constexpr int kMaxRedirects = 5;
  static constexpr std::size_t kReadSize = 102400;
  static constexpr std::size_t kMaxResponseBytes = 4u * 1024u * 1024u;

  // base_url: prefix of relative request paths (empty: paths are absolute
  // URLs). proxy: "host:port" of a proxy; empty chooses the proxy for each
  // request's address as the desktop does (proxy_route.h). Either way the
  // proxy is logged. check_server_certificate: the maker's check on
  // https requests (redirect targets are always checked).
  UploadClient(std::string base_url, std::string proxy, bool check_server_certificate);
  UploadClient(const UploadClient&) = delete;
  UploadClient& operator=(const UploadClient&) = delete;
  ~UploadClient();

  // Sends one request and waits for the response's status. headers: header
  // lines separated by CR LF (may be empty). A body is sent with every verb
  // but a GET or HEAD without one. suffix is appended to the URL's path and
  // query. timeout_ms bounds connecting and each wait for data (0: 10000).
  // With follow_redirects, a 301, 302, 303 or 307 is followed up to 5 times
  // (303 as a GET without body); a redirect to anything but an https address
  // is refused. True when a status was received, whatever its value; false
  // with the reason added to GetLastErrorText(). Logs each redirect in the run
  // log.
  bool Request(std::string_view path, std::string_view verb, std::string_view headers, std::string_view body,
               std::string_view suffix, std::uint32_t timeout_ms, bool follow_redirects);

  // Bounds each Request, its redirects and the reading of its answer together
  // (unbounded unless set): a peer that trickles cannot hold the client longer.
  void SetTotalTimeout(std::chrono::milliseconds timeout) { total_timeout_ = timeout; }

  // The status of the last request that got one (of the redirect chain's last request).
  std::uint32_t GetStatusCode() const { return status_code_; }
  const std::string& GetLastErrorText() const { return last_error_text_; }

  // Reads the last response's body to its end into *body (appended; null
  // discards it), at most kReadSize bytes at a time. False, with the reason in
  // GetLastErrorText(), on a transfer error or a body over kMaxResponseBytes.
  bool ReadResponse(std::string* body);

  // Ends the redirect chain, the request and the connection.
  void Close();

 private:
  bool SendRequest(std::string_view path, std::string_view verb, std::string_view headers, std::string_view body,
                   std::string_view suffix, std::uint32_t timeout_ms);
  bool FollowRedirects(std::string_view verb, std::string_view headers, std::string_view body, std::string_view suffix,
                       std::uint32_t timeout_ms);
  // The newest request's client: the redirect child's, or this one.
  UploadClient& Newest();
  // The new text first, then " Previous error: " and the older ones.
  void AppendError(const std::string& text);
  // libcurl's hook after the connection is up and before the request goes out.
  static int OnConnected(void* client, char* remote_ip, char* local_ip, int remote_port, int local_port);

  const std::string base_url_;
  const std::string proxy_;
  const bool check_server_certificate_;
  std::optional<std::chrono::milliseconds> total_timeout_;
  // The end of the current request's time, shared by its redirects.
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::uint32_t status_code_ = 0;
  std::string last_error_text_;
  std::unique_ptr<UploadTransfer> transfer_;
  std::unique_ptr<UploadClient> redirect_child_;
};

}  // namespace parlevox
