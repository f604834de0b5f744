// Writing the report's zip archive with minizip: deflated entries whose names
// are flagged as UTF-8 and carry the packed file's own date.
#pragma once

#include <minizip/zip.h>

#include <string>
#include <string_view>

#include "base/base_exception.h"
#include "base/scoped_resource.h"
#include "platform/clock.h"

namespace parlevox {

// A step of writing the archive failed; the archive is unusable.
PARLEVOX_DECLARE_EXCEPTION(ZipArchiveException);

class ZipArchive {
 public:
  // Creates the file, or truncates an existing one. Throws
  // ZipArchiveException("zipOpen failed.").
  explicit ZipArchive(const std::string& path);
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  // Closes the archive when Close was not called (after a failure), ignoring errors.
  ~ZipArchive() = default;

  // Adds one entry of the bytes under the UTF-8 name, dated modified (local
  // time; dates before 1980 become 1980-01-01). Throws ZipArchiveException
  // with "zipOpenNewFileInZip failed." or "zipWriteInFileInZip failed.".
  void AddFile(const std::string& entry_name, std::string_view data, const LocalTime& modified);

  // Finishes the last entry and writes the central directory. Throws
  // ZipArchiveException("zipClose failed.").
  void Close();

 private:
  struct ZipFileTraits {
    static zipFile InvalidValue() noexcept { return nullptr; }
    static void Free(zipFile file) noexcept { zipClose(file, nullptr); }
  };
  ScopedResource<zipFile, ZipFileTraits> file_;
};

}  // namespace parlevox
