// One libcurl easy handle driven through a multi handle of its own, so that a
// request can stop as soon as the response headers are in and the body is
// then pulled by the reader, a bounded piece at a time. Connections stay open
// between requests of the same transfer object. Used by one thread.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/scoped_resource.h"
#include "network/http_response.h"
#include "network/transfer_sink.h"

namespace parlevox {

class UploadTransfer {
 public:
  struct Outcome {
    CURLcode code = CURLE_OK;       // the transfer's error when it ended before the headers were in
    bool request_sent = false;      // the request line, headers and whole body went out
    bool headers_received = false;  // the final (non-1xx) response's headers are in
  };

  // Both handles, or nullptr with *error set.
  static std::unique_ptr<UploadTransfer> Create(CURLcode* error);
  UploadTransfer(const UploadTransfer&) = delete;
  UploadTransfer& operator=(const UploadTransfer&) = delete;
  ~UploadTransfer();

  // Ends the previous request and clears every option (connections and caches
  // stay), then installs the transfer's own callbacks. The caller sets the
  // request's options on handle() afterwards.
  CURLcode Prepare();
  CURL* handle() const { return easy_.get(); }
  // Sends the header lines ("Name: value", already checked) with the request.
  CURLcode SetHeaders(const std::vector<std::string>& lines);

  // Sends the prepared request with the body (the read side of an upload; the
  // caller chose the method) and runs it until the final response's headers
  // are in or the transfer ended. body must stay valid until the next Prepare.
  Outcome Start(std::string_view body);

  // Fills buffer with up to size body bytes, fewer only at the end of the
  // body; *count 0 means the body is complete. False, with *error set, when the
  // transfer failed before anything more could be read.
  bool Read(char* buffer, std::size_t size, std::size_t* count, CURLcode* error);

  // A header of the final response; nullopt when absent.
  std::optional<std::string> Header(std::string_view name) const;

  // Ends the current request; a response not read to its end closes its connection.
  void Finish();

 private:
  UploadTransfer() = default;

  // One round of work: lets libcurl run, then waits up to a second for the sockets.
  void Drive();
  void CheckDone();

  static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* transfer);
  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* transfer);
  static int OnSeek(void* transfer, curl_off_t offset, int origin);

  ScopedPointer<CURLM, curl_multi_cleanup> multi_;
  ScopedPointer<CURL, curl_easy_cleanup> easy_;
  ScopedPointer<curl_slist, curl_slist_free_all> header_list_;
  TransferSink sink_;  // response headers
  HttpHeaders headers_;
  bool attached_ = false;
  bool done_ = false;
  bool headers_done_ = false;
  CURLcode result_ = CURLE_OK;

  std::string_view body_;
  std::size_t body_sent_ = 0;

  // The reader's buffer while Read runs; body bytes that arrive otherwise pause the transfer.
  char* read_buffer_ = nullptr;
  std::size_t read_size_ = 0;
  std::size_t read_filled_ = 0;
  bool paused_ = false;
  std::string spill_;  // accepted bytes that did not fit the reader's buffer
};

}  // namespace parlevox
