// The end of a signed installer: the file's bytes, a DER PKCS#7 detached
// signature over them, then the 12-byte trailer of Linux module signatures
// (id type 2, big-endian signature length) and the 28 bytes
// "~Module signature appended~\n".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parlevox {

inline constexpr std::string_view kSignatureMagic = "~Module signature appended~\n";
inline constexpr std::size_t kSignatureTrailerSize = 12 + kSignatureMagic.size();
// A larger signature is not taken for one: no memory is spent on it.
inline constexpr std::uint32_t kMaxSignatureSize = 1u << 20;

// The trailer and magic that follow a signature of this many bytes.
std::string MakeSignatureTrailer(std::uint32_t signature_size);

struct SignatureLocation {
  std::uint64_t payload_size = 0;    // the signed bytes, from the start of the file
  std::uint32_t signature_size = 0;  // the DER signature right after them
};

// Where the signature of a file of file_size bytes lies, given its last
// kSignatureTrailerSize bytes; nullopt when they are no trailer of an
// appended PKCS#7 signature, or its length is 0, over kMaxSignatureSize or
// reaches outside the file.
std::optional<SignatureLocation> ParseSignatureTrailer(std::string_view tail, std::uint64_t file_size);

}  // namespace parlevox
