// Reads a signed installer in the two parts its check needs: the signature
// at its end (bounded), then its payload in large pieces, never the whole
// file at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "base/scoped_resource.h"
#include "installation/signature_trailer.h"

namespace parlevox {

class SignedFile {
 public:
  enum class Result { kFound, kNoSignature, kReadError };
  // Bytes handed to the payload callback at once.
  static constexpr std::size_t kPieceSize = 1u << 20;

  SignedFile() = default;
  SignedFile(const SignedFile&) = delete;
  SignedFile& operator=(const SignedFile&) = delete;

  // 0, or the errno value when the file cannot be opened.
  int Open(const std::string& path);
  // Finds the trailer and reads the signature; kReadError with error() set.
  Result ReadSignature();
  // Hands the payload to consume in order; false when reading failed
  // (error() set) or consume returned false.
  bool ReadPayload(const std::function<bool(const char* data, std::size_t size)>& consume);

  const std::string& signature() const { return signature_; }
  const SignatureLocation& location() const { return location_; }
  int error() const { return error_; }

 private:
  bool ReadAt(std::uint64_t offset, char* out, std::size_t size);

  ScopedPointer<std::FILE, std::fclose> file_;
  SignatureLocation location_;
  std::string signature_;
  int error_ = 0;
};

}  // namespace parlevox
