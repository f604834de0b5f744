// Reads a signed installer in the two parts its check needs: the signature
// at its end (bounded), then its payload in large pieces, never the whole
// file at once. Reads only through the open file it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "installation/signature_trailer.h"
#include "platform/read_only_file.h"

namespace parlevox {

class SignedFile {
 public:
  enum class Result { kFound, kNoSignature, kReadError };
  // Bytes handed to the payload callback at once.
  static constexpr std::size_t kPieceSize = 1u << 20;

  // file (open) must outlive this object.
  explicit SignedFile(const ReadOnlyFile& file) : file_(file) {}
  SignedFile(const SignedFile&) = delete;
  SignedFile& operator=(const SignedFile&) = delete;

  // Finds the trailer and reads the signature; kReadError with *error set to
  // the errno value.
  Result ReadSignature(int* error);
  // Hands the payload from offset from on to consume in order; false when
  // reading failed (*error set to the errno value) or consume returned false
  // (*error 0).
  bool ReadPayload(std::uint64_t from, const std::function<bool(const char* data, std::size_t size)>& consume,
                   int* error);

  const std::string& signature() const { return signature_; }
  const SignatureLocation& location() const { return location_; }

 private:
  const ReadOnlyFile& file_;
  SignatureLocation location_;
  std::string signature_;
};

}  // namespace parlevox
