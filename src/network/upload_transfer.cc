/*
 * Runs one request in two phases on a multi handle. Start drives libcurl until the response
 * headers end, and Read then drives it again to pull the body into the caller's buffer. Between
 * those calls OnWrite pauses the transfer, so unread body does not pile up here. For each request
 * the order is Prepare, the caller's options on handle(), Start, then Read until it gives 0 bytes;
 * Finish detaches the easy handle and may be called repeatedly.
 */
#include "network/upload_transfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "network/curl_global.h"

namespace parlevox {
namespace {

constexpr int kPollMilliseconds = 1000;

bool IsBlankLine(std::string_view line) { return line == "\r\n" || line == "\n"; }

// "HTTP/1.1 100 Continue" and its kind precede the real response.
bool IsInterimStatusLine(std::string_view line) {
  // "HTTP/1.1 103 Early Hints" has "1" after its first blank and is interim; "HTTP/2 200" has "2"
  // and is not.
  const std::size_t blank = line.find(' ');
  return blank != std::string_view::npos && line.substr(blank + 1, 1) == "1";
}

}  // namespace

std::unique_ptr<UploadTransfer> UploadTransfer::Create(CURLcode* error) {
  if (!EnsureCurlGlobalInit()) {
    *error = CURLE_FAILED_INIT;
    return nullptr;
  }
  std::unique_ptr<UploadTransfer> transfer(new UploadTransfer());
  transfer->multi_.reset(curl_multi_init());
  transfer->easy_.reset(curl_easy_init());
  if (!transfer->multi_ || !transfer->easy_) {
    *error = CURLE_OUT_OF_MEMORY;
    return nullptr;
  }
  bool interim = false;
  // The lambda keeps interim between header lines, so the blank line after a 100 does not end the
  // headers, while the one after the 200 that follows does. raw stays valid because the sink
  // belongs to the same object.
  transfer->sink_.set_header_callback([raw = transfer.get(), interim](std::string_view line) mutable {
    if (line.starts_with("HTTP/")) interim = IsInterimStatusLine(line);
    if (IsBlankLine(line) && !interim) raw->headers_done_ = true;
    return true;
  });
  return transfer;
}

UploadTransfer::~UploadTransfer() { Finish(); }

CURLcode UploadTransfer::Prepare() {
  Finish();
  CURL* easy = easy_.get();
  curl_easy_reset(easy);
  header_list_.reset();
  CURLcode code = curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &UploadTransfer::OnWrite);
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(this));
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_READFUNCTION, &UploadTransfer::OnRead);
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_READDATA, static_cast<void*>(this));
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &UploadTransfer::OnSeek);
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_SEEKDATA, static_cast<void*>(this));
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TransferSink::OnHeader);
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void*>(&sink_));
  return code;
}

CURLcode UploadTransfer::SetHeaders(const std::vector<std::string>& lines) {
  ScopedPointer<curl_slist, curl_slist_free_all> list;
  for (const std::string& line : lines) {
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (extended == nullptr) return CURLE_OUT_OF_MEMORY;
    // Appending to a non-empty list returns the same head, so without this release the reset would
    // free the list just extended.
    static_cast<void>(list.release());
    list.reset(extended);
  }
  const CURLcode code = curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, list.get());
  // libcurl keeps only the pointer, so the list must live as long as the request.
  header_list_ = std::move(list);
  return code;
}

UploadTransfer::Outcome UploadTransfer::Start(std::string_view body) {
  Finish();
  sink_.Reset();
  headers_.clear();
  done_ = headers_done_ = paused_ = false;
  result_ = CURLE_OK;
  body_ = body;
  body_sent_ = 0;
  spill_.clear();
  Outcome outcome;
  const CURLMcode added = curl_multi_add_handle(multi_.get(), easy_.get());
  if (added != CURLM_OK) {
    outcome.code = added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    return outcome;
  }
  attached_ = true;
  while (!headers_done_ && !done_) Drive();
  headers_ = sink_.TakeHeaders();
  long request_size = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_REQUEST_SIZE, &request_size);
  // body_sent_ counts bytes handed to libcurl. A server that answers after 40 of 100 body bytes
  // leaves request_sent false and headers_received true.
  outcome.request_sent = request_size > 0 && body_sent_ == body_.size();
  outcome.headers_received = headers_done_;
  outcome.code = result_;
  return outcome;
}

bool UploadTransfer::Read(char* buffer, std::size_t size, std::size_t* count, CURLcode* error) {
  // Spilled bytes arrived before anything libcurl still holds, so they go out first to keep the
  // body in order.
  const std::size_t from_spill = std::min(size, spill_.size());
  std::memcpy(buffer, spill_.data(), from_spill);
  spill_.erase(0, from_spill);
  read_buffer_ = buffer;
  read_size_ = size;
  read_filled_ = from_spill;
  while (read_filled_ < size && attached_ && !done_) {
    if (paused_) {
      // Cleared before the call, because OnWrite may run inside it and pause again; clearing
      // afterwards would lose that and leave a later Read polling a paused transfer.
      paused_ = false;
      // May hand over the held-back bytes at once, into the reader's buffer.
      const CURLcode resumed = curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
      if (resumed != CURLE_OK) {
        done_ = true;
        result_ = resumed;
      }
      continue;
    }
    Drive();
  }
  *count = read_filled_;
  // From here OnWrite pauses again instead of writing into a buffer the caller may have freed.
  read_buffer_ = nullptr;
  read_size_ = read_filled_ = 0;
  // An error after some bytes were read is held back: this call returns true with them, and the
  // next one, finding 0, reports result_.
  if (*count == 0 && (!attached_ || result_ != CURLE_OK)) {
    *error = attached_ ? result_ : CURLE_BAD_FUNCTION_ARGUMENT;
    return false;
  }
  return true;
}

std::optional<std::string> UploadTransfer::Header(std::string_view name) const {
  const auto found = headers_.find(name);
  if (found == headers_.end()) return std::nullopt;
  return found->second;
}

void UploadTransfer::Finish() {
  if (!attached_) return;
  curl_multi_remove_handle(multi_.get(), easy_.get());
  attached_ = false;
}

void UploadTransfer::Drive() {
  int running = 0;
  const CURLMcode performed = curl_multi_perform(multi_.get(), &running);
  if (performed != CURLM_OK) {
    done_ = true;
    result_ = performed == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_RECV_ERROR;
    return;
  }
  CheckDone();
  // Start has what it needs, or on the next line the reader's buffer is full; polling now could
  // hold the caller for up to a second.
  if (done_ || (headers_done_ && read_buffer_ == nullptr)) return;
  if (read_buffer_ != nullptr && read_filled_ == read_size_) return;
  curl_multi_poll(multi_.get(), nullptr, 0, kPollMilliseconds, nullptr);
}

void UploadTransfer::CheckDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
      done_ = true;
      result_ = message->data.result;
    }
  }
}

std::size_t UploadTransfer::OnWrite(char* data, std::size_t size, std::size_t count, void* transfer) {
  auto* self = static_cast<UploadTransfer*>(transfer);
  const std::size_t length = size * count;
  // A pause accepts nothing: libcurl keeps these bytes and delivers them again after the resume.
  if (self->read_buffer_ == nullptr || self->read_filled_ == self->read_size_) {
    self->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // Returning less than length would make libcurl fail the transfer, so the whole delivery is
  // taken: with 1000 bytes free and 16384 delivered, 1000 go to the buffer and 15384 to spill_.
  const std::size_t fits = std::min(length, self->read_size_ - self->read_filled_);
  std::memcpy(self->read_buffer_ + self->read_filled_, data, fits);
  self->read_filled_ += fits;
  // The rest is at most one delivery of libcurl's; the next Read takes it first.
  self->spill_.append(data + fits, length - fits);
  return length;
}

std::size_t UploadTransfer::OnRead(char* buffer, std::size_t size, std::size_t count, void* transfer) {
  auto* self = static_cast<UploadTransfer*>(transfer);
  const std::size_t length = std::min(size * count, self->body_.size() - self->body_sent_);
  std::memcpy(buffer, self->body_.data() + self->body_sent_, length);
  self->body_sent_ += length;
  return length;
}

int UploadTransfer::OnSeek(void* transfer, curl_off_t offset, int origin) {
  auto* self = static_cast<UploadTransfer*>(transfer);
  // libcurl rewinds to resend the body on a connection that turned out dead.
  if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > self->body_.size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  self->body_sent_ = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

}  // namespace parlevox
