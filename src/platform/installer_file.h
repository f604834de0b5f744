// The file a download writes into: opened without following a symbolic link,
// private to the user (0600), written at its end, and range-locked while the
// expected size is known. What it holds is read back through the same open
// file, never by its path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/scoped_resource.h"
#include "platform/read_only_file.h"

namespace parlevox {

class InstallerFile {
 public:
  InstallerFile() = default;
  InstallerFile(const InstallerFile&) = delete;
  InstallerFile& operator=(const InstallerFile&) = delete;

  // Opens the file for reading and writing, creating it (mode 0600) when missing; the
  // position is at its start. False with *error set to the errno value when
  // it cannot be opened, is a symbolic link or not a regular file.
  bool Open(const std::string& path, int* error);
  void Close();
  bool IsOpen() const { return fd_.is_valid(); }

  // The file's size; 0 when none is open or it cannot be read.
  std::uint64_t Size() const;
  // Moves the position to the end; false on failure.
  bool SeekToEnd();
  // Empties the file and moves the position to its start; false on failure.
  bool Truncate();
  // Writes all bytes at the position; false with *error set when the write failed or was short.
  bool Write(std::string_view data, int* error);
  // Reads exactly size bytes at offset, leaving the position; false with
  // *error set (EIO when the file ends first).
  bool ReadAt(std::uint64_t offset, char* out, std::size_t size, int* error) const;
  // Opens this very file again for reading only, without looking its path
  // up; *file shows shown_path as its path. False with *error set.
  bool ReopenForReading(const std::string& shown_path, ReadOnlyFile* file, int* error) const;

  // An exclusive lock on bytes [0, length) that belongs to this open file
  // (not to the process), waiting for none; false when it is not granted.
  bool LockRange(std::uint64_t length);
  void UnlockRange(std::uint64_t length);

 private:
  ScopedFd fd_;
};

}  // namespace parlevox
