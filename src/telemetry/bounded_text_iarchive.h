// Boost's text input archive with limits on what the input may claim.
// Boost 1.74 trusts the sizes it reads: a short file that claims a huge string
// or item count makes it allocate that much before it notices the input is
// too short. This archive refuses a string longer than the whole input, a
// collection of more items than the given maximum, and a minus sign before an
// unsigned number, by throwing boost::archive::archive_exception.
#pragma once

#include <boost/archive/text_iarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>

#include <cstddef>
#include <istream>
#include <string>
#include <type_traits>

namespace parlevox {

class BoundedTextIArchive : public boost::archive::text_iarchive_impl<BoundedTextIArchive> {
 public:
  // Reads the archive header at once. input_size is the size of the whole input.
  BoundedTextIArchive(std::istream& input, std::size_t input_size, std::size_t max_items);

  // The primitive loads Boost calls on the most derived archive.
  using text_iarchive_impl::load;
  template <class T>
  void load(T& value) {
    if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>) RefuseMinusSign();
    text_iarchive_impl::load(value);
  }
  void load(std::string& text);
  void load(boost::serialization::collection_size_type& count);

 private:
  void RefuseMinusSign();

  std::size_t input_size_;
  std::size_t max_items_;
};

}  // namespace parlevox
