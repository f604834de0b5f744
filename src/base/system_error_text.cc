#include "base/system_error_text.h"

#include <cstring>

#include "base/text.h"

namespace parlevox {

std::string SystemErrorText(int code) {
  char buffer[256];
  // The GNU strerror_r: the message may or may not be put into the buffer.
  const char* message = ::strerror_r(code, buffer, sizeof(buffer));
  const unsigned hex = static_cast<unsigned>(code);
  if (message == nullptr || message[0] == '\0' || std::strncmp(message, "Unknown error", 13) == 0) {
    return StringPrintf("Error # %d (0x%08x)", code, hex);
  }
  return StringPrintf("%s (Error # %d = 0x%08x)", message, code, hex);
}

}  // namespace parlevox
