// A file opened for appending: every Append is one write at the current end
// of the file, so lines of several processes never interleave.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/scoped_resource.h"

namespace parlevox {

class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Creates or opens the file; false when it cannot be opened, with the reason
  // in *why (nothing logged). Only a regular file is used: a symbolic link at
  // the name is not followed, and a FIFO or device is refused without blocking.
  bool Open(const std::string& path, std::string* why = nullptr);
  void Close();
  bool IsOpen() const { return fd_.is_valid(); }

  // Current size of the open file; 0 when none is open.
  std::uint64_t Size() const;
  // False when the write failed or was short.
  bool Append(std::string_view data);
  // Pushes the written data to the storage device.
  void Flush() const;
  // Whether the path still names the file that is open (it may have been
  // renamed away by another process).
  bool IsStillAt(const std::string& path) const;

 private:
  ScopedFd fd_;
};

}  // namespace parlevox
