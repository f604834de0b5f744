// A finished file opened for reading only: what the signature check reads
// and, once accepted, what the installer start executes, so that the bytes
// checked are the bytes started and no path lookup comes between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/scoped_resource.h"

namespace parlevox {

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(ReadOnlyFile&&) = default;
  ReadOnlyFile& operator=(ReadOnlyFile&&) = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // False with *error set to the errno value when the file cannot be opened
  // or is not a regular file (EISDIR for a folder). Never blocks on a FIFO.
  bool Open(const std::string& path, int* error) { return Open(path, error, path); }
  // The same, showing shown_path as its path.
  bool Open(const std::string& path, int* error, const std::string& shown_path);
  void Close();
  bool IsOpen() const { return fd_.is_valid(); }

  // The path it was opened by: for log lines and the started program's argv[0].
  const std::string& path() const { return path_; }
  int descriptor() const { return fd_.get(); }

  // False with *error set when the size cannot be read.
  bool Size(std::uint64_t* size, int* error) const;
  // Reads exactly size bytes at offset; false with *error set (EIO when the
  // file ends first).
  bool ReadAt(std::uint64_t offset, char* out, std::size_t size, int* error) const;
  // Lets its owner, and only its owner, read, write and execute it; false
  // with *error set.
  bool MakeOwnerExecutable(int* error);

 private:
  ScopedFd fd_;
  std::string path_;
};

}  // namespace parlevox
