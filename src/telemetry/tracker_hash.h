// The digests of the tracker request: MD5 (its lower-case hex form is the
// checksum) and the 26-character short hash (the transaction and installation
// hashes).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace parlevox {

using Md5Digest = std::array<unsigned char, 16>;

// The MD5 digest of the bytes; all zeros in the unlikely case that OpenSSL
// cannot compute it.
Md5Digest ComputeMd5(std::string_view bytes);

// The digest read as one 128-bit little-endian number, written as 26 digits
// of "0123456789abcdefghijklmnopqrstuv", the lowest five bits first.
std::string ShortHash(const Md5Digest& digest);

}  // namespace parlevox
