#include "base/base_exception.h"

#include <cstdarg>
#include <cstdio>

namespace parlevox {

BaseException::BaseException(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Format(format, args);
  va_end(args);
}

void BaseException::Format(const char* format, va_list args) noexcept {
  // vsnprintf cuts an over-long message and always terminates it.
  if (std::vsnprintf(message_, sizeof(message_), format, args) < 0) message_[0] = '\0';
}

}  // namespace parlevox
