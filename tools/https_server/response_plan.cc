/*
 * Builds the plans and body sources that request handlers return. A body source pairs a size with
 * a function that fills any part from a given offset; these functions keep no read position, so
 * parts can be asked for in any order and from several threads. What a function needs, such as
 * text or an open file, is owned by the function itself through a shared pointer and lives as long
 * as its last copy.
 */
#include "https_server/response_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/text.h"

namespace parlevox {

BodySource TextBody(std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  return BodySource{shared->size(), [shared](std::uint64_t offset, char* out, std::size_t length) {
                      std::memcpy(out, shared->data() + offset, length);
                    }};
}

// Offset 0 gives 17 and offset 65536 gives 24: there the first product is a multiple of 256, and
// only the shifted term tells the two apart.
char PatternByte(std::uint64_t offset) {
  // Varies with the offset's higher bits too, so a shifted copy does not match.
  return static_cast<char>((offset * 131 + (offset >> 16) * 7 + 17) & 0xFF);
}

std::string PatternText(std::uint64_t offset, std::size_t length) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = PatternByte(offset + i);
  return text;
}

BodySource PatternBody(std::uint64_t size) {
  return BodySource{size, [](std::uint64_t offset, char* out, std::size_t length) {
                      for (std::size_t i = 0; i < length; ++i) out[i] = PatternByte(offset + i);
                    }};
}

BodySource FileBody(const std::string& path) {
  // One descriptor shared by every copy; pread keeps concurrent readers apart.
  struct OpenFile {
    int fd = -1;
    ~OpenFile() {
      if (fd >= 0) ::close(fd);
    }
  };
  auto file = std::make_shared<OpenFile>();
  file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  // If only fstat failed, leaving here destroys the OpenFile and so closes the descriptor.
  if (file->fd < 0 || ::fstat(file->fd, &status) != 0) return TextBody("");
  return BodySource{
      static_cast<std::uint64_t>(status.st_size), [file](std::uint64_t offset, char* out, std::size_t length) {
        std::size_t done = 0;
        while (done < length) {
          // pread may return fewer bytes than asked for, so the loop goes on from where it stopped
          // until the part is full, the file ends or a read fails.
          const ssize_t got = ::pread(file->fd, out + done, length - done, static_cast<off_t>(offset + done));
          if (got <= 0) break;
          done += static_cast<std::size_t>(got);
        }
        // The size was fixed when the file was opened and may already be announced in the headers,
        // so a file that shrank is padded with zeros to keep the byte count right.
        std::fill(out + done, out + length, '\0');
      }};
}

ResponsePlan Respond(int status, std::string body) {
  ResponsePlan plan;
  plan.status = status;
  plan.body = TextBody(std::move(body));
  return plan;
}

ResponsePlan Redirect(int status, std::string location) {
  ResponsePlan plan = Respond(status);
  plan.headers.emplace_back("Location", std::move(location));
  return plan;
}

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreAsciiCase(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace parlevox
