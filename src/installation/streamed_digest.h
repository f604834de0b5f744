// The SHA-256 of a file's bytes computed as they are written, so that the
// signature check need not read the file again. A copy of the state is kept
// at every kCheckpointInterval offset over the last stretch of the file,
// where an appended signature begins: the digest of the signed part is then
// finished over less than one interval of bytes.
//
//   StreamedDigest digest;
//   digest.Update(chunk);   // for every chunk, in file order
//   std::uint64_t from = 0;
//   ScopedDigestContext state = digest.StateBefore(payload_size, &from);
//   ... hash bytes [from, payload_size) into state ...
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <utility>

#include "installation/signature_trailer.h"
#include "system/openssl_owners.h"

namespace parlevox {

// A SHA-256 state over no bytes; empty when OpenSSL cannot make one.
ScopedDigestContext NewSha256();

class StreamedDigest {
 public:
  static constexpr std::uint64_t kCheckpointInterval = 1u << 20;
  // How far behind the end copies are kept: the largest signature block and one interval.
  static constexpr std::uint64_t kKeptStretch = kMaxSignatureSize + kSignatureTrailerSize + kCheckpointInterval;

  StreamedDigest() { Reset(); }
  StreamedDigest(const StreamedDigest&) = delete;
  StreamedDigest& operator=(const StreamedDigest&) = delete;

  // Back to no bytes.
  void Reset();
  // Adds the next bytes of the file.
  void Update(std::string_view data);

  // Whether the digest holds exactly the first size bytes given to it (no
  // OpenSSL failure on the way).
  bool Covers(std::uint64_t size) const { return !failed_ && length_ == size; }
  std::uint64_t length() const { return length_; }

  // A copy of the state after the latest kept offset at or before end, and
  // that offset in *offset: 0 and a fresh state when no copy fits. Empty
  // when OpenSSL fails.
  ScopedDigestContext StateBefore(std::uint64_t end, std::uint64_t* offset) const;

 private:
  ScopedDigestContext current_;
  std::deque<std::pair<std::uint64_t, ScopedDigestContext>> checkpoints_;  // oldest first
  std::uint64_t length_ = 0;
  bool failed_ = false;
};

}  // namespace parlevox
