// The program's exception base: a printf-formatted message of at most 4096
// characters (longer texts are cut) and the class's own name.
#pragma once

#include <cstdarg>
#include <exception>

namespace parlevox {

class BaseException : public std::exception {
 public:
  static constexpr int kMaxMessageLength = 4096;

  BaseException(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const char* what() const noexcept override { return message_; }
  virtual const char* ClassName() const noexcept { return "BaseException"; }

 protected:
  BaseException() noexcept { message_[0] = '\0'; }
  void Format(const char* format, va_list args) noexcept;

 private:
  char message_[kMaxMessageLength + 1];
};

// Declares a subclass that keeps the printf constructor and names itself.
#define PARLEVOX_DECLARE_EXCEPTION(Name)                                 \
  class Name : public ::parlevox::BaseException {                        \
   public:                                                               \
    Name(const char* format, ...) __attribute__((format(printf, 2, 3))); \
    const char* ClassName() const noexcept override { return #Name; }    \
  }

#define PARLEVOX_DEFINE_EXCEPTION(Name) \
  Name::Name(const char* format, ...) { \
    va_list args;                       \
    va_start(args, format);             \
    Format(format, args);               \
    va_end(args);                       \
  }

}  // namespace parlevox
