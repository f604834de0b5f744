/*
 * Reads the signature at the end of an open file and then the payload before it, in that order:
 * ReadSignature sets the location ReadPayload goes by, and until then the payload counts as empty.
 */
#include "installation/signed_file.h"

#include <memory>

namespace parlevox {

SignedFile::Result SignedFile::ReadSignature(int* error) {
  std::uint64_t file_size = 0;
  if (!file_.Size(&file_size, error)) return Result::kReadError;
  // Also keeps the subtraction below from wrapping round.
  if (file_size < kSignatureTrailerSize) return Result::kNoSignature;
  std::string tail(kSignatureTrailerSize, '\0');
  if (!file_.ReadAt(file_size - kSignatureTrailerSize, tail.data(), tail.size(), error)) return Result::kReadError;
  const auto location = ParseSignatureTrailer(tail, file_size);
  if (!location) return Result::kNoSignature;
  location_ = *location;
  // The parser has capped this size at kMaxSignatureSize.
  signature_.assign(location_.signature_size, '\0');
  return file_.ReadAt(location_.payload_size, signature_.data(), signature_.size(), error) ? Result::kFound
                                                                                           : Result::kReadError;
}

bool SignedFile::ReadPayload(std::uint64_t from, const std::function<bool(const char* data, std::size_t size)>& consume,
                             int* error) {
  *error = 0;
  // Nothing is left when from is the payload's end; beyond it the subtraction would wrap.
  if (from >= location_.payload_size) return true;
  std::uint64_t left = location_.payload_size - from;
  // A rest of 2.5 MiB is handed over as 1, 1 and 0.5 MiB.
  const auto buffer = std::make_unique<char[]>(left < kPieceSize ? static_cast<std::size_t>(left) : kPieceSize);
  for (std::uint64_t offset = from; left > 0;) {
    const std::size_t piece = left < kPieceSize ? static_cast<std::size_t>(left) : kPieceSize;
    if (!file_.ReadAt(offset, buffer.get(), piece, error)) return false;
    if (!consume(buffer.get(), piece)) return false;
    offset += piece;
    left -= piece;
  }
  return true;
}

}  // namespace parlevox
