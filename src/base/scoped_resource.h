// One move-only owner for every C resource: a handle value plus a traits type
// that knows the invalid value and how to free it.
#pragma once

#include <utility>

namespace parlevox {

template <typename T, typename Traits>
class ScopedResource {
 public:
  ScopedResource() noexcept : value_(Traits::InvalidValue()) {}
  explicit ScopedResource(T value) noexcept : value_(value) {}
  ScopedResource(ScopedResource&& other) noexcept : value_(other.release()) {}
  ScopedResource& operator=(ScopedResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedResource(const ScopedResource&) = delete;
  ScopedResource& operator=(const ScopedResource&) = delete;
  ~ScopedResource() { reset(); }

  T get() const noexcept { return value_; }
  bool is_valid() const noexcept { return value_ != Traits::InvalidValue(); }
  explicit operator bool() const noexcept { return is_valid(); }

  void reset(T value = Traits::InvalidValue()) noexcept {
    if (value_ != Traits::InvalidValue() && value_ != value) Traits::Free(value_);
    value_ = value;
  }
  [[nodiscard]] T release() noexcept { return std::exchange(value_, Traits::InvalidValue()); }

 private:
  T value_;
};

// Traits for pointer resources freed by a plain function: ScopedPointer<BIO, BIO_free_all>.
template <typename T, auto FreeFunction>
struct PointerTraits {
  static T* InvalidValue() noexcept { return nullptr; }
  static void Free(T* value) noexcept { FreeFunction(value); }
};

template <typename T, auto FreeFunction>
using ScopedPointer = ScopedResource<T*, PointerTraits<T, FreeFunction>>;

// A file descriptor, closed when the owner goes.
struct FdTraits {
  static int InvalidValue() noexcept { return -1; }
  static void Free(int fd) noexcept;  // scoped_fd_posix.cc
};
using ScopedFd = ScopedResource<int, FdTraits>;

}  // namespace parlevox
