#include "installation/signed_file.h"

#include <cerrno>
#include <memory>

namespace parlevox {

int SignedFile::Open(const std::string& path) {
  file_.reset(std::fopen(path.c_str(), "rbe"));
  if (!file_) return error_ = errno;
  // Large reads go straight into the caller's buffer, without a second copy.
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  return 0;
}

bool SignedFile::ReadAt(std::uint64_t offset, char* out, std::size_t size) {
  if (::fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
    error_ = errno;
    return false;
  }
  if (std::fread(out, 1, size, file_.get()) != size) {
    error_ = std::ferror(file_.get()) ? errno : EIO;  // a file that shrank meanwhile
    return false;
  }
  return true;
}

SignedFile::Result SignedFile::ReadSignature() {
  if (::fseeko(file_.get(), 0, SEEK_END) != 0) {
    error_ = errno;
    return Result::kReadError;
  }
  const off_t size = ::ftello(file_.get());
  if (size < 0) {
    error_ = errno;
    return Result::kReadError;
  }
  const auto file_size = static_cast<std::uint64_t>(size);
  if (file_size < kSignatureTrailerSize) return Result::kNoSignature;
  std::string tail(kSignatureTrailerSize, '\0');
  if (!ReadAt(file_size - kSignatureTrailerSize, tail.data(), tail.size())) return Result::kReadError;
  const auto location = ParseSignatureTrailer(tail, file_size);
  if (!location) return Result::kNoSignature;
  location_ = *location;
  signature_.assign(location_.signature_size, '\0');
  return ReadAt(location_.payload_size, signature_.data(), signature_.size()) ? Result::kFound : Result::kReadError;
}

bool SignedFile::ReadPayload(const std::function<bool(const char* data, std::size_t size)>& consume) {
  const auto buffer = std::make_unique<char[]>(kPieceSize);
  if (::fseeko(file_.get(), 0, SEEK_SET) != 0) {
    error_ = errno;
    return false;
  }
  for (std::uint64_t left = location_.payload_size; left > 0;) {
    const std::size_t piece = left < kPieceSize ? static_cast<std::size_t>(left) : kPieceSize;
    if (std::fread(buffer.get(), 1, piece, file_.get()) != piece) {
      error_ = std::ferror(file_.get()) ? errno : EIO;
      return false;
    }
    if (!consume(buffer.get(), piece)) return false;
    left -= piece;
  }
  return true;
}

}  // namespace parlevox
