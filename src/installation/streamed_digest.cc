/*
 * Keeps a running SHA-256 of a stream and copies of its state at regular lengths, so that the
 * digest of the stream's first part can be finished later without reading all of it again.
 */
#include "installation/streamed_digest.h"

namespace parlevox {
namespace {

ScopedDigestContext CopyOf(const EVP_MD_CTX* state) {
  ScopedDigestContext copy(EVP_MD_CTX_new());
  if (copy && EVP_MD_CTX_copy_ex(copy.get(), state) != 1) copy.reset();
  return copy;
}

}  // namespace

ScopedDigestContext NewSha256() {
  ScopedDigestContext state(EVP_MD_CTX_new());
  if (state && EVP_DigestInit_ex(state.get(), EVP_sha256(), nullptr) != 1) state.reset();
  return state;
}

void StreamedDigest::Reset() {
  current_ = NewSha256();
  checkpoints_.clear();
  length_ = 0;
  failed_ = !current_;
}

void StreamedDigest::Update(std::string_view data) {
  while (!data.empty() && !failed_) {
    // Pieces end exactly on a boundary, where the copy is taken: 10 bytes before one, 30 bytes of
    // data go in as 10 and then 20.
    const std::uint64_t to_boundary = kCheckpointInterval - length_ % kCheckpointInterval;
    const std::size_t piece = data.size() < to_boundary ? data.size() : static_cast<std::size_t>(to_boundary);
    if (EVP_DigestUpdate(current_.get(), data.data(), piece) != 1) {
      // Sticks until Reset; meanwhile StateBefore hands out a fresh state.
      failed_ = true;
      return;
    }
    length_ += piece;
    data.remove_prefix(piece);
    if (length_ % kCheckpointInterval != 0) continue;
    ScopedDigestContext copy = CopyOf(current_.get());
    if (!copy) {
      failed_ = true;
      return;
    }
    checkpoints_.emplace_back(length_, std::move(copy));
    while (checkpoints_.front().first + kKeptStretch < length_) checkpoints_.pop_front();
  }
}

ScopedDigestContext StreamedDigest::StateBefore(std::uint64_t end, std::uint64_t* offset) const {
  // Newest first, so the copy found leaves the fewest bytes to read.
  for (auto checkpoint = checkpoints_.rbegin(); !failed_ && checkpoint != checkpoints_.rend(); ++checkpoint) {
    if (checkpoint->first > end) continue;
    *offset = checkpoint->first;
    // The caller goes on with a copy, so the kept state stays usable.
    return CopyOf(checkpoint->second.get());
  }
  *offset = 0;
  return NewSha256();
}

}  // namespace parlevox
