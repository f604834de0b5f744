// Packing the data directory's diagnostic files into the report archive.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace parlevox {

// The largest file packed; a larger one is left out (and logged).
inline constexpr std::size_t kMaxPackedFileBytes = 64u * 1024u * 1024u;

struct CollectedFile {
  std::string path;
  std::string name;
  bool delete_after_packing = true;  // false for "ParlevoxInstaller.log" and "report.log"
};

// The regular files directly in the folder (path ending in "/") that a report
// carries: extension ".dmp", ".log" or ".gz", or the name "desc.txt", "~uid"
// or "~state2" (all case-sensitive), in name order. Symbolic links are not
// followed. None when the folder cannot be read.
std::vector<CollectedFile> CollectReportFiles(const std::string& folder);

// Packs the collected files of the data directory into the archive of that
// name there, entries named "<archive name>\<file name>"; unreadable, empty
// and too large files are left out. Deletes nothing: *delete_after_upload
// receives the files that go once the archive has reached the log server,
// every packed file but the two kept logs, and the empty ones. Returns the
// archive's path, or empty when there was nothing to pack, no data
// directory, or the name is not IsSafeArchiveName (logged in the report log).
// Throws ZipArchiveException when writing the archive fails.
std::string CreateArchive(const std::string& archive_name, std::vector<std::string>* delete_after_upload);

// Deletes the files; those already gone or not deletable are skipped.
void DeleteFiles(const std::vector<std::string>& paths);

}  // namespace parlevox
