// Files written from a signal handler: plain system calls, no buffering, no
// allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/scoped_resource.h"

namespace parlevox {

class CrashFile {
 public:
  CrashFile() = default;
  CrashFile(const CrashFile&) = delete;
  CrashFile& operator=(const CrashFile&) = delete;

  // Creates a new file, readable by the user only (a dump holds memory).
  // False when it cannot be created or already exists.
  bool Create(const char* path);
  // Appends the bytes; false on a failed or short write.
  bool Write(const void* data, std::size_t size);
  // Appends size bytes of this process's memory at address; pages that
  // cannot be read are written as zeros, so the file always grows by size.
  // False when the file cannot be written.
  bool WriteMemory(std::uint64_t address, std::size_t size);
  // Overwrites bytes already written.
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  std::uint64_t size() const { return size_; }
  void Close() { fd_.reset(); }

 private:
  ScopedFd fd_;
  std::uint64_t size_ = 0;
};

// Appends the text to the file in one write, so that it cannot interleave
// with another writer's line; creates the file (mode 0644) when missing.
// False on failure, and for a symbolic link or anything but a regular file
// at the path. Async-signal-safe.
bool AppendToFileAtOnce(const char* path, const char* text, std::size_t size);

}  // namespace parlevox
