/*
 * Packs a report, sends it to the log server and removes the local files once the server has
 * accepted it. SendReportWithZipName runs the steps in order: CreateArchive writes the zip and
 * lists the deletable files, UploadLogs reads that zip back and sends it, and only then are the
 * zip and the listed files deleted. A step that fails is logged and ends the run with false,
 * leaving the files in place and *result_url unchanged. A ZipArchiveException from packing is not
 * caught here.
 */
#include "report/report_upload.h"

#include <cerrno>
#include <cstdarg>
#include <filesystem>

#include "base/file_util.h"
#include "base/logging.h"
#include "base/text.h"
#include "network/upload_client.h"
#include "report/report_archive.h"
#include "report/report_logger.h"
#include "system/settings.h"

namespace parlevox {
namespace {

// The attribute makes the compiler check the arguments against the format; it needs this separate
// declaration because GCC does not accept it in that place on a definition.
void ReportLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogToV(ReportLogger().get(), format, args);
  va_end(args);
}

// The whole file, each step's failure logged with its own line and errno value.
bool ReadArchive(const std::string& path, std::string* content) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::is_regular_file(status)) {
    // A folder or a FIFO is no error to status(), so EISDIR and EINVAL are chosen by hand; a
    // missing file is ENOENT whatever the error holds.
    const int code = status.type() == fs::file_type::not_found ? ENOENT
                     : error                                   ? error.value()
                     : fs::is_directory(status)                ? EISDIR
                                                               : EINVAL;
    ReportLog("CreateFile failed with error [%d].", code);
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) {
    ReportLog("ReadFile failed with error code [%d].", error.value());
    return false;
  }
  ReportLog("File size is [%ju].", size);
  // The limit is applied by this read, not by the size logged above, so a file that has grown in
  // between is still held to it.
  switch (ReadFileBounded(path, kMaxArchiveBytes, content)) {
    case ReadFileResult::kOk:
      return true;
    case ReadFileResult::kTooLarge:
      ReportLog("ReadFile failed with error code [%d].", EFBIG);
      return false;
    default:
      ReportLog("ReadFile failed with error code [%d].", EIO);
      return false;
  }
}

}  // namespace

bool UploadLogs(const std::string& proxy, const std::string& file_path, std::string* result_url,
                std::chrono::milliseconds base_time) {
  ReportLog("UploadLogs: filePath [%s], proxy [%s].", file_path.c_str(), proxy.c_str());
  std::string archive;
  if (!ReadArchive(file_path, &archive)) return false;

  UploadClient client(GetSettings().log_server_base_url, proxy, false);
  // The allowance grows with the archive: one of ten times kSlowestUploadRate bytes gets base_time
  // plus 10 seconds. The division drops a started second.
  client.SetTotalTimeout(base_time + std::chrono::seconds(archive.size() / kSlowestUploadRate));
  // "/data/a.zip" gives "a.zip"; without a "/", rfind's npos plus 1 wraps to 0 and the whole path
  // is taken.
  const std::string header = "X-Filename: " + file_path.substr(file_path.rfind('/') + 1);
  ReportLog("Header is [%s].", header.c_str());
  if (!client.Request("store_log", "PUT", header, archive, "", 0, true)) {
    ReportLog("SendRequest failed with error [%s].", client.GetLastErrorText().c_str());
    return false;
  }
  // A completed request can still carry a refusal. Only 200 counts as stored; even 201 or 204
  // returns false, and the caller then keeps its files.
  if (client.GetStatusCode() != 200) {
    ReportLog("StatusCode [%u] check failed with error [%s].", client.GetStatusCode(),
              client.GetLastErrorText().c_str());
    return false;
  }
  std::string body;
  if (!client.ReadResponse(&body)) {
    ReportLog("ReadResponce failed with error [%s].", client.GetLastErrorText().c_str());
    return false;
  }
  *result_url = SanitizeUtf8(body);
  ReportLog("ResultUrl is [%s].", result_url->c_str());
  return true;
}

bool SendReportWithZipName(const std::string& proxy, const std::string& archive_name, std::string* result_url) {
  ReportLog("SendReportWithZipName: zipName [%s], proxy [%s].", LogSafe(archive_name).c_str(), proxy.c_str());
  std::vector<std::string> packed_files;
  const std::string path = CreateArchive(archive_name, &packed_files);
  ReportLog("CreateArchive returned zipPath [%s].", path.c_str());
  if (path.empty()) return false;
  const bool uploaded = UploadLogs(proxy, path, result_url);
  ReportLog("UploadLogs returned [%s].", uploaded ? "TRUE" : "FALSE");
  if (uploaded) {
    std::error_code error;
    // remove() returns false without an error when the file was already gone, so both values are
    // logged. Neither changes the result, as the report has arrived by now.
    const bool deleted = std::filesystem::remove(path, error);
    ReportLog("DeleteFile returned [%d] (error [%d]).", deleted ? 1 : 0, error.value());
    // Only now: a report that did not arrive leaves the dumps for the next one.
    DeleteFiles(packed_files);
  }
  return uploaded;
}

}  // namespace parlevox
