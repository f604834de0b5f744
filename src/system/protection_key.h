// The user's data-protection key: 32 random bytes in a file only the user may
// read, made on first use. What it seals belongs to this user on this machine.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace parlevox {

class ProtectionKey {
 public:
  static constexpr std::size_t kSize = 32;

  ProtectionKey() = default;
  ProtectionKey(const ProtectionKey&) = delete;
  ProtectionKey& operator=(const ProtectionKey&) = delete;
  ~ProtectionKey();  // wipes the bytes

  const unsigned char* data() const { return bytes_.data(); }
  unsigned char* data() { return bytes_.data(); }

 private:
  std::array<unsigned char, kSize> bytes_{};
};

// "<local data>/zelvan-data-protection/key"; empty when the local data folder
// is unknown.
std::string ProtectionKeyPath();

// Reads the key file into *key. With create, a missing file (and its folder,
// mode 0700) is made first, mode 0600; of processes racing to make it, all end
// up with the one that won. A file that others may access, or that is not
// exactly kSize bytes, is refused. False with a one-line *error (naming the
// file, never a key byte) on failure.
bool LoadProtectionKey(bool create, ProtectionKey* key, std::string* error);

}  // namespace parlevox
