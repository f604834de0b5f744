#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_util.h"
#include "base/scoped_resource.h"

namespace parlevox {
namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// A complete temporary file beside path, synced unless told not to; its name,
// or empty on failure (nothing left behind).
std::string WriteTemporaryBeside(const std::string& path, const std::string& content, unsigned mode, FileSync sync) {
  std::string temporary = path + ".tmpXXXXXX";
  ScopedFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return {};
  bool ok = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0;
  ok = ok && WriteAll(fd.get(), content.data(), content.size());
  ok = ok && (sync == FileSync::kUnsynced || ::fsync(fd.get()) == 0);
  ok = (::close(fd.release()) == 0) && ok;
  if (ok) return temporary;
  ::unlink(temporary.c_str());
  return {};
}

// Opens a regular file of at most max_size bytes for reading (a FIFO cannot
// hold the open); kOk with *fd and *info set.
ReadFileResult OpenBoundedRegularFile(const std::string& path, std::size_t max_size, ScopedFd* fd, struct stat* info) {
  if (path.empty()) return ReadFileResult::kNotFound;
  fd->reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!*fd) return errno == ENOENT || errno == ENOTDIR ? ReadFileResult::kNotFound : ReadFileResult::kFailed;
  if (::fstat(fd->get(), info) != 0) return ReadFileResult::kFailed;
  if (!S_ISREG(info->st_mode)) return ReadFileResult::kNotRegularFile;
  if (info->st_size < 0 || static_cast<std::uintmax_t>(info->st_size) > max_size) return ReadFileResult::kTooLarge;
  return ReadFileResult::kOk;
}

}  // namespace

ReadFileResult ReadFileBounded(const std::string& path, std::size_t max_size, std::string* content) {
  ScopedFd fd;
  struct stat info {};
  if (const ReadFileResult opened = OpenBoundedRegularFile(path, max_size, &fd, &info); opened != ReadFileResult::kOk) {
    return opened;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadFileResult::kFailed;
    if (got == 0) break;  // shrank meanwhile
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  // A file that grew meanwhile is read up to its size at open; one byte more
  // past the maximum would make it too large.
  if (filled == bytes.size() && bytes.size() == max_size) {
    char extra;
    if (::read(fd.get(), &extra, 1) == 1) return ReadFileResult::kTooLarge;
  }
  *content = std::move(bytes);
  return ReadFileResult::kOk;
}

bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode, FileSync sync) {
  const std::string temporary = WriteTemporaryBeside(path, content, mode, sync);
  if (temporary.empty()) return false;
  if (::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

bool CreateFileExclusively(const std::string& path, const std::string& content, unsigned mode) {
  const std::string temporary = WriteTemporaryBeside(path, content, mode, FileSync::kSynced);
  if (temporary.empty()) return false;
  // link() fails when the target exists, so the file appears complete or not at all.
  const bool created = ::link(temporary.c_str(), path.c_str()) == 0;
  ::unlink(temporary.c_str());
  return created;
}

bool CreateDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty()) {
      if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) == 0) {
        ::chmod(prefix.c_str(), static_cast<mode_t>(mode));  // exactly the mode, whatever the umask
      } else if (errno != EEXIST) {
        return false;
      }
    }
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace parlevox
