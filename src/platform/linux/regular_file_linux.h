// Opening a regular file and reading it at an offset, shared by the
// installer's writer and its reader. Only platform/linux/ includes this file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/scoped_resource.h"

namespace parlevox {

// Opens path with flags (O_NONBLOCK among them, so that a FIFO cannot hold
// the open) and mode, and keeps it only when it is a regular file: an empty
// ScopedFd with *error set otherwise (EISDIR for a folder, EINVAL for
// anything else that is not a regular file).
ScopedFd OpenRegularFile(const std::string& path, int flags, mode_t mode, int* error);

// Reads exactly size bytes at offset; false with *error set (EIO when the
// file ends first, EBADF without a descriptor).
bool ReadExactlyAt(int fd, std::uint64_t offset, char* out, std::size_t size, int* error);

}  // namespace parlevox
