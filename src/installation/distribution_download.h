// Downloads the product installer into its file over verified HTTPS, with
// up to four attempts that resume from what the file already holds, a size
// check and the signature check. Runs on the setup manager's worker thread;
// the UI thread acts only through the SetupControl (stop, pause).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "installation/setup_control.h"
#include "installation/setup_types.h"
#include "network/http_response.h"
#include "platform/installer_file.h"

namespace parlevox {

// Accepts (true) or refuses a complete download.
using SignatureChecker = std::function<bool(const std::string& path)>;

class DistributionDownload {
 public:
  static constexpr int kAttempts = 4;
  static constexpr std::chrono::milliseconds kConnectTimeout{30000};

  // events may be null; both must outlive the download.
  DistributionDownload(SetupEvents* events, SetupControl& control) : events_(events), control_(control) {}
  DistributionDownload(const DistributionDownload&) = delete;
  DistributionDownload& operator=(const DistributionDownload&) = delete;

  // Logs "Downloading <base url><path>", then TryDownload.
  bool DownloadFile(const std::string& base_url, const std::string& path, const std::string& target,
                    const HttpHeaders& headers, const SignatureChecker& signature_checker);

  // Deletes the target, then makes up to kAttempts attempts. An attempt
  // succeeds when the bytes received equal the first size announced, the
  // status is 200 or 206 and the transfer had no error; a complete file
  // that the checker (when given) refuses is deleted and the next attempt
  // starts from nothing, any other failed attempt is resumed with "Range".
  // Only the body and length of a 200 or 206 answer count; a 200 or 416
  // answer to "Range" empties the file first.
  // False after the last attempt, at once when the file cannot be opened or
  // the target is empty, and when a stop was requested.
  bool TryDownload(const std::string& base_url, const std::string& path, const std::string& target, HttpHeaders headers,
                   const SignatureChecker& signature_checker);

  std::uint32_t received_bytes() const { return received_bytes_; }
  std::uint32_t content_length() const { return content_length_; }

 private:
  HttpResponse Perform(const std::string& url, const HttpHeaders& headers);
  // The header handler: the status, "Content-Length" and the lock. False aborts the transfer.
  bool OnHeaderLine(std::string_view line);
  void OnStatusLine(std::string_view line);
  // The write callback: one received chunk. False aborts the transfer.
  bool OnDataReceived(std::string_view data);
  std::int32_t Progress() const;

  SetupEvents* const events_;
  SetupControl& control_;
  InstallerFile installer_file_;
  std::uint32_t received_bytes_ = 0;
  std::uint32_t content_length_ = 0;
  // Of the current attempt.
  bool range_requested_ = false;
  bool body_accepted_ = false;  // the current answer is 200 or 206: its body belongs in the file
};

}  // namespace parlevox
