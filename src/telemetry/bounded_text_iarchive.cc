#include "telemetry/bounded_text_iarchive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>

namespace parlevox {
namespace {

[[noreturn]] void ThrowInputError() {
  throw boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error);
}

}  // namespace

BoundedTextIArchive::BoundedTextIArchive(std::istream& input, std::size_t input_size, std::size_t max_items)
    : text_iarchive_impl(input, boost::archive::no_header), input_size_(input_size), max_items_(max_items) {
  // Only now are the limits set, so the header is read here rather than by the base.
  init();
}

void BoundedTextIArchive::load(std::string& text) {
  std::size_t size = 0;
  *this >> size;
  if (size > input_size_) ThrowInputError();
  is.get();  // the blank between the length and the characters
  text.resize(size);
  if (size > 0) is.read(text.data(), static_cast<std::streamsize>(size));
  if (is.fail()) ThrowInputError();
}

void BoundedTextIArchive::load(boost::serialization::collection_size_type& count) {
  std::size_t value = 0;
  *this >> value;
  if (value > max_items_ || value > input_size_) ThrowInputError();
  count = boost::serialization::collection_size_type(value);
}

void BoundedTextIArchive::RefuseMinusSign() {
  is >> std::ws;
  if (is.peek() == '-') ThrowInputError();
}

}  // namespace parlevox

// The library holds these only for its own text_iarchive.
template class boost::archive::basic_text_iarchive<parlevox::BoundedTextIArchive>;
template class boost::archive::text_iarchive_impl<parlevox::BoundedTextIArchive>;
template class boost::archive::detail::archive_serializer_map<parlevox::BoundedTextIArchive>;
