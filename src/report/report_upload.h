// Sending a problem report: the archive of the data directory's diagnostic
// files, uploaded to the log server with one PUT. Everything is logged in the
// report log.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace parlevox {

// The largest archive uploaded.
inline constexpr std::size_t kMaxArchiveBytes = 256u * 1024u * 1024u;

// The upload and its answer together may take base_time, and one second more
// for every kSlowestUploadRate bytes of the archive: a log server that
// trickles cannot hold the report for long.
inline constexpr std::chrono::milliseconds kReportBaseTime{std::chrono::minutes(2)};
inline constexpr std::size_t kSlowestUploadRate = 32u * 1024u;

// Uploads the file to "store_log" under the log server's base URL (setting
// log_server_base_url) with the header "X-Filename: <file name>", through the
// proxy ("host:port"; empty: the proxy environment variables), within the time
// above. True when the server answered 200 and its body was read;
// *result_url is then that body (the stored report's address).
bool UploadLogs(const std::string& proxy, const std::string& file_path, std::string* result_url,
                std::chrono::milliseconds base_time = kReportBaseTime);

// CreateArchive, then UploadLogs. After a successful upload the archive and
// the packed files CreateArchive names are deleted; otherwise everything
// stays, so that the next report carries the same files. True when the upload
// succeeded. Throws ZipArchiveException when the archive cannot be written.
bool SendReportWithZipName(const std::string& proxy, const std::string& archive_name, std::string* result_url);

}  // namespace parlevox
