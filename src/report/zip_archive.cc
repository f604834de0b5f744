/*
 * Writes one zip file through a single minizip handle that the constructor opens and file_ owns.
 * Each AddFile call opens an entry and writes its bytes in one go. Close ends the archive, so it
 * comes last, after every AddFile. A failing step throws ZipArchiveException, and the destructor
 * then closes the handle without reporting errors.
 */
#include "report/zip_archive.h"

#include <limits>

namespace parlevox {
namespace {

// General purpose bit 11: the entry's name is UTF-8. minizip 1.1 never sets it itself.
constexpr uLong kUtf8NameFlag = 0x800;

// Months are zero-based in minizip, so month 7 is stored as 6, while year and day go in unchanged.
zip_fileinfo EntryInfo(const LocalTime& modified) {
  zip_fileinfo info{};
  // The zeroed fields leave month 0, which is January, and midnight.
  if (modified.year < 1980) {
    info.tmz_date.tm_year = 1980;
    info.tmz_date.tm_mday = 1;
    return info;
  }
  info.tmz_date.tm_year = static_cast<uInt>(modified.year);
  info.tmz_date.tm_mon = static_cast<uInt>(modified.month - 1);
  info.tmz_date.tm_mday = static_cast<uInt>(modified.day);
  info.tmz_date.tm_hour = static_cast<uInt>(modified.hour);
  info.tmz_date.tm_min = static_cast<uInt>(modified.minute);
  info.tmz_date.tm_sec = static_cast<uInt>(modified.second);
  return info;
}

}  // namespace

PARLEVOX_DEFINE_EXCEPTION(ZipArchiveException)

ZipArchive::ZipArchive(const std::string& path) : file_(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) {
  if (!file_) throw ZipArchiveException("zipOpen failed.");
}

void ZipArchive::AddFile(const std::string& entry_name, std::string_view data, const LocalTime& modified) {
  const zip_fileinfo info = EntryInfo(modified);
  // Negative window bits ask zlib for raw deflate data without its own header, the form zip
  // entries hold.
  if (zipOpenNewFileInZip4_64(file_.get(), entry_name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                              kUtf8NameFlag, 0) != ZIP_OK) {
    throw ZipArchiveException("zipOpenNewFileInZip failed.");
  }
  // The packed files are bounded far below 4 GiB, the most one write takes.
  if (data.size() > std::numeric_limits<unsigned>::max() ||
      zipWriteInFileInZip(file_.get(), data.data(), static_cast<unsigned>(data.size())) != ZIP_OK) {
    throw ZipArchiveException("zipWriteInFileInZip failed.");
  }
}

void ZipArchive::Close() {
  // The handle is released before the result is known, so the destructor cannot close it a second
  // time when zipClose fails.
  if (zipClose(file_.release(), nullptr) != ZIP_OK) throw ZipArchiveException("zipClose failed.");
}

}  // namespace parlevox
