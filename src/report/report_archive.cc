/*
 * Gathers the diagnostic files of the data directory, packs them into one zip in that same
 * directory, and deletes files only on a separate later call. CreateArchive takes its candidates
 * from CollectReportFiles, reads each whole into memory and hands back the list of paths that may
 * go, which its caller gives to DeleteFiles after a successful upload. Since ".zip" is not a
 * collected extension, neither the new archive nor one left from an earlier failed upload is
 * packed into the next.
 */
#include "report/report_archive.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "base/file_util.h"
#include "base/logging.h"
#include "base/text.h"
#include "report/archive_name.h"
#include "report/report_logger.h"
#include "report/zip_archive.h"
#include "system/folders.h"

namespace parlevox {
namespace {

namespace fs = std::filesystem;

bool IsReportFileName(const std::string& name) {
  if (name == "desc.txt" || name == "~uid" || name == "~state2") return true;
  // Only the last extension counts: "run.log.gz" is taken as ".gz", while "run.log.1" is not
  // taken.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view extension = std::string_view(name).substr(dot);
  return extension == ".dmp" || extension == ".log" || extension == ".gz";
}

LocalTime ModificationTime(const std::string& path) {
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(path, error);
  // An unreadable time must not keep the file out of the report, so the current time stands in.
  if (error) return CurrentLocalTime();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::to_sys(written).time_since_epoch());
  return LocalTimeOf(seconds.count());
}

}  // namespace

std::vector<CollectedFile> CollectReportFiles(const std::string& folder) {
  std::vector<CollectedFile> files;
  std::error_code error;
  // The error_code forms do not throw on a folder error; one in mid-listing ends the loop and
  // keeps the files found so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code unreadable;
    // The link test is needed because is_regular_file follows links and would accept a link to a
    // regular file.
    if (!IsReportFileName(name) || it->is_symlink(unreadable) || !it->is_regular_file(unreadable)) continue;
    files.push_back({folder + name, name, name != "ParlevoxInstaller.log" && name != "report.log"});
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return files;
}

std::string CreateArchive(const std::string& archive_name, std::vector<std::string>* delete_after_upload) {
  delete_after_upload->clear();
  const std::string directory = DataDirectory();
  if (directory.empty()) return {};
  const std::vector<CollectedFile> files = CollectReportFiles(directory);
  if (files.empty() || archive_name.empty()) return {};
  if (!IsSafeArchiveName(archive_name)) {
    LogTo(ReportLogger().get(), "CreateArchive: archive name refused [%s].", LogSafe(archive_name).c_str());
    return {};
  }
  const std::string path = directory + archive_name;
  ZipArchive archive(path);
  int added = 0;
  // Handed over only at the end, so an exception while packing, or a run that packs nothing,
  // leaves the caller an empty list and no file is deleted.
  std::vector<std::string> deletable;
  for (const CollectedFile& file : files) {
    std::string content;
    const ReadFileResult read = ReadFileBounded(file.path, kMaxPackedFileBytes, &content);
    if (read == ReadFileResult::kTooLarge) {
      LogTo(ReportLogger().get(), "CreateArchive: file left out, larger than [%zu] bytes [%s].", kMaxPackedFileBytes,
            file.name.c_str());
    }
    // What was not packed stays, unless there was nothing in it to lose.
    if (read != ReadFileResult::kOk) continue;
    // Stands before the test for empty content so that empty files, which are not packed, are
    // listed for deletion too.
    if (file.delete_after_packing) deletable.push_back(file.path);
    if (content.empty()) continue;
    archive.AddFile(archive_name + "\\" + file.name, content, ModificationTime(file.path));
    ++added;
  }
  archive.Close();
  if (added == 0) return {};
  *delete_after_upload = std::move(deletable);
  return path;
}

void DeleteFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // A failure is dropped so that one undeletable file does not stop the rest.
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

}  // namespace parlevox
