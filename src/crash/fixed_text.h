// Text built in fixed storage, for code that may not allocate (a signal
// handler). What does not fit is cut off, and the text remembers it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace parlevox {

template <std::size_t kCapacity>
class FixedText {
 public:
  void Append(std::string_view text) {
    for (char c : text) AppendChar(c);
  }
  // The decimal digits of the value, with leading zeros up to min_digits.
  void AppendDecimal(std::uint64_t value, int min_digits = 1) {
    char digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int i = count; i < min_digits; ++i) AppendChar('0');
    while (count > 0) AppendChar(digits[--count]);
  }
  void Clear() {
    size_ = 0;
    text_[0] = '\0';
    cut_ = false;
  }

  const char* c_str() const { return text_; }
  std::string_view view() const { return std::string_view(text_, size_); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool cut() const { return cut_; }

 private:
  void AppendChar(char c) {
    if (size_ == kCapacity) {
      cut_ = true;
      return;
    }
    text_[size_++] = c;
    text_[size_] = '\0';
  }

  char text_[kCapacity + 1] = {};
  std::size_t size_ = 0;
  bool cut_ = false;
};

}  // namespace parlevox
