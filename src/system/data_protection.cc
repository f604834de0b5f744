/*
 * Seals and opens small blobs with AES-256-GCM through OpenSSL. ProtectData and UnprotectData both
 * check sizes, load the user's key and let StartCipher prepare the context, so nonce length and
 * associated data are handled alike in both directions. The first failing step writes the error
 * text and ends the call with nullopt.
 */
#include "system/data_protection.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "system/openssl_owners.h"
#include "system/protection_key.h"

namespace parlevox {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 1 + 12 + 16 = 29 bytes around the ciphertext. Five bytes of data give a 34-byte blob: version at
// 0, nonce at 1 to 12, ciphertext at 13 to 17, tag at 18 to 33.
constexpr std::size_t kOverhead = 1 + kNonceSize + kTagSize;

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// Each OpenSSL step that can fail names itself in the error text.
bool Step(bool ok, const char* call, std::string* error) {
  if (!ok) *error = std::string("data protection: ") + call + " failed";
  return ok;
}

// A context for AES-256-GCM with the key and nonce set and the entropy fed
// as associated data; null with *error on failure.
ScopedCipherContext StartCipher(bool encrypt, const ProtectionKey& key, std::string_view nonce,
                                std::string_view entropy, std::string* error) {
  ScopedCipherContext context(EVP_CIPHER_CTX_new());
  if (!Step(context.is_valid(), "EVP_CIPHER_CTX_new", error)) return {};
  EVP_CIPHER_CTX* ctx = context.get();
  const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  int length = 0;
  // The order is fixed: the cipher is chosen first without a key, then the nonce length is set,
  // and only then are key and nonce passed. An update with a null output buffer feeds associated
  // data, which is authenticated but not stored in the blob.
  if (!Step(init(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1, "cipher init", error) ||
      !Step(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1, "nonce length", error) ||
      !Step(init(ctx, nullptr, nullptr, key.data(), Bytes(nonce)) == 1, "key and nonce", error) ||
      !Step(update(ctx, nullptr, &length, Bytes(entropy), static_cast<int>(entropy.size())) == 1, "associated data",
            error)) {
    return {};
  }
  return context;
}

}  // namespace

std::optional<std::string> ProtectData(std::string_view data, std::string_view entropy, std::string* error) {
  // The limit also keeps the later casts of both sizes to int in range.
  if (data.size() > kMaxProtectedDataSize || entropy.size() > kMaxProtectedDataSize) {
    *error = "data protection: the data is too large";
    return std::nullopt;
  }
  ProtectionKey key;
  if (!LoadProtectionKey(/*create=*/true, &key, error)) return std::nullopt;

  std::string blob(kOverhead + data.size(), '\0');
  blob[0] = static_cast<char>(kDataProtectionVersion);
  // Each blob needs a fresh nonce: repeating one under the same key breaks GCM's secrecy and its
  // tamper detection.
  if (!Step(RAND_bytes(Bytes(blob) + 1, kNonceSize) == 1, "RAND_bytes", error)) return std::nullopt;
  const ScopedCipherContext context =
      StartCipher(/*encrypt=*/true, key, std::string_view(blob).substr(1, kNonceSize), entropy, error);
  if (!context) return std::nullopt;
  unsigned char* ciphertext = Bytes(blob) + 1 + kNonceSize;
  int length = 0;
  int final_length = 0;
  // GCM output is as long as its input, so the ciphertext fits exactly and the tag goes right
  // behind it. The tag can be read only after the final call has completed it.
  if (!Step(EVP_EncryptUpdate(context.get(), ciphertext, &length, Bytes(data), static_cast<int>(data.size())) == 1,
            "EVP_EncryptUpdate", error) ||
      !Step(EVP_EncryptFinal_ex(context.get(), ciphertext + length, &final_length) == 1, "EVP_EncryptFinal_ex",
            error) ||
      !Step(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, ciphertext + data.size()) == 1,
            "reading the tag", error)) {
    return std::nullopt;
  }
  return blob;
}

std::optional<std::string> UnprotectData(std::string_view blob, std::string_view entropy, std::string* error) {
  // The minimum size is tested first; otherwise the subtraction would wrap around and blob[0]
  // could read an empty view. A blob of exactly 29 bytes passes and holds empty data.
  if (blob.size() < kOverhead || blob.size() - kOverhead > kMaxProtectedDataSize ||
      entropy.size() > kMaxProtectedDataSize || static_cast<unsigned char>(blob[0]) != kDataProtectionVersion) {
    *error = "data protection: not a protected blob of a known version";
    return std::nullopt;
  }
  ProtectionKey key;
  // No key is created here, because a new one could not open an existing blob.
  if (!LoadProtectionKey(/*create=*/false, &key, error)) return std::nullopt;

  const std::string_view nonce = blob.substr(1, kNonceSize);
  const std::string_view ciphertext = blob.substr(1 + kNonceSize, blob.size() - kOverhead);
  // A copy, since the control call takes a non-const pointer and the blob is read-only.
  std::string tag(blob.substr(blob.size() - kTagSize));
  const ScopedCipherContext context = StartCipher(/*encrypt=*/false, key, nonce, entropy, error);
  if (!context) return std::nullopt;
  std::string data(ciphertext.size(), '\0');
  int length = 0;
  int final_length = 0;
  // The update already writes plaintext, but it is unproven until the final call compares the tag,
  // which must therefore be set before that call.
  if (!Step(EVP_DecryptUpdate(context.get(), Bytes(data), &length, Bytes(ciphertext),
                              static_cast<int>(ciphertext.size())) == 1,
            "EVP_DecryptUpdate", error) ||
      !Step(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1, "setting the tag",
            error)) {
    return std::nullopt;
  }
  if (EVP_DecryptFinal_ex(context.get(), Bytes(data) + length, &final_length) != 1) {
    // Nothing of an unauthenticated plaintext leaves this function.
    OPENSSL_cleanse(data.data(), data.size());
    *error = "data protection: the blob does not open with this user's key and entropy, or it was changed";
    return std::nullopt;
  }
  return data;
}

}  // namespace parlevox
