// zelvan-sign --cert C --key K [--chain I.pem] IN OUT
// Writes OUT: the bytes of IN, a DER PKCS#7 detached signature over them
// (SHA-256, made with the PEM certificate C and key K, carrying C and the
// certificates of I.pem), then the trailer of Linux module signatures.
// OUT keeps IN's permissions. Exit 0 on success, 1 with a one-line error otherwise.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "installation/signature_trailer.h"
#include "system/openssl_owners.h"

namespace {

namespace fs = std::filesystem;

// Parses the command line, signs the whole input in memory, then builds the output in a temporary
// file that replaces OUT by a rename. The input is read twice, once by Sign for the digest and
// once by WriteSigned for the copy, so it must not change in between. OpenSSL's error queue is
// shared by all steps: a step that fails leaves its reason there, and Fail prints it.
constexpr char kUsage[] = "usage: zelvan-sign --cert C --key K [--chain I.pem] IN OUT\n";

using parlevox::ScopedBio;
using parlevox::ScopedCertificate;
using parlevox::ScopedCertificates;
using parlevox::ScopedCms;
using parlevox::ScopedKey;

struct Options {
  std::string certificate, key, chain, input, output;
};

int Fail(const std::string& message) {
  std::string detail;
  // Takes the earliest queued error, the one nearest the cause. With an empty queue the message is
  // printed without a detail.
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof(reason));
    detail = std::string(" (") + reason + ")";
  }
  std::fprintf(stderr, "zelvan-sign: %s%s\n", message.c_str(), detail.c_str());
  return 1;
}

// Fail for the steps that answer true or false.
bool Refuse(const std::string& message) {
  Fail(message);
  return false;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    std::string* target = argument == "--cert"    ? &options->certificate
                          : argument == "--key"   ? &options->key
                          : argument == "--chain" ? &options->chain
                                                  : nullptr;
    if (target != nullptr) {
      // Refuses an option without a value and one whose target is already filled, so "--key a
      // --key b" fails.
      if (i + 1 >= argc || !target->empty()) return false;
      *target = argv[++i];
    } else if (argument.rfind("--", 0) == 0) {
      return false;
    } else {
      files.push_back(argument);
    }
  }
  if (files.size() != 2 || options->certificate.empty() || options->key.empty()) return false;
  options->input = files[0];
  options->output = files[1];
  return true;
}

// An empty path gives an empty stack, since the chain is optional; null means failure. A file
// without any certificate counts as a failure too.
ScopedCertificates ReadChain(const std::string& path) {
  ScopedCertificates chain(sk_X509_new_null());
  if (path.empty() || !chain) return chain;
  ScopedBio file(BIO_new_file(path.c_str(), "r"));
  if (!file) return ScopedCertificates();
  while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
    sk_X509_push(chain.get(), certificate);
  }
  // Left in the queue, this error would show up as the detail of a later, unrelated failure.
  ERR_clear_error();  // the end of the file
  if (sk_X509_num(chain.get()) == 0) return ScopedCertificates();
  return chain;
}

// The DER signature over the input file; false with a message on stderr.
bool Sign(const Options& options, std::string* signature) {
  ScopedBio certificate_file(BIO_new_file(options.certificate.c_str(), "r"));
  ScopedCertificate certificate(certificate_file ? PEM_read_bio_X509(certificate_file.get(), nullptr, nullptr, nullptr)
                                                 : nullptr);
  if (!certificate) return Refuse("cannot read the certificate " + options.certificate);
  ScopedBio key_file(BIO_new_file(options.key.c_str(), "r"));
  // Without a callback, OpenSSL asks for the passphrase on the terminal if the key is encrypted.
  ScopedKey key(key_file ? PEM_read_bio_PrivateKey(key_file.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) return Refuse("cannot read the key " + options.key);
  const ScopedCertificates chain = ReadChain(options.chain);
  if (!chain) return Refuse("cannot read the chain " + options.chain);
  // The signer's certificate goes in once, even when the chain file starts with it.
  for (int i = sk_X509_num(chain.get()) - 1; i >= 0; --i) {
    if (X509_cmp(sk_X509_value(chain.get(), i), certificate.get()) == 0) X509_free(sk_X509_delete(chain.get(), i));
  }
  ScopedBio input(BIO_new_file(options.input.c_str(), "rb"));
  if (!input) return Refuse("cannot read " + options.input);

  const unsigned flags = CMS_DETACHED | CMS_BINARY;
  // CMS_PARTIAL keeps the structure open, so that the signer can be added with SHA-256 before
  // CMS_final digests the input. CMS_BINARY prevents line ending conversion, which would make the
  // digest differ from the file's bytes.
  ScopedCms cms(CMS_sign(nullptr, nullptr, chain.get(), nullptr, flags | CMS_PARTIAL));
  if (!cms || CMS_add1_signer(cms.get(), certificate.get(), key.get(), EVP_sha256(), flags) == nullptr ||
      CMS_final(cms.get(), input.get(), nullptr, flags) != 1) {
    return Refuse("cannot sign " + options.input);
  }
  ScopedBio der(BIO_new(BIO_s_mem()));
  if (!der || i2d_CMS_bio(der.get(), cms.get()) != 1) return Refuse("cannot encode the signature");
  char* data = nullptr;
  const long size = BIO_get_mem_data(der.get(), &data);
  // The bytes belong to the memory BIO, so they are copied before it is released.
  signature->assign(data, static_cast<std::size_t>(size));
  return true;
}

bool WriteSigned(const Options& options, const std::string& signature) {
  const std::string temporary = options.output + ".zelvan-sign.tmp";
  std::ifstream input(options.input, std::ios::binary);
  std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
  std::vector<char> buffer(1u << 20);
  while (input && output) {
    input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets eof, yet its bytes still count: 2.5 MiB is
    // written as 1, 1 and 0.5 MiB.
    output.write(buffer.data(), input.gcount());
  }
  output << signature << parlevox::MakeSignatureTrailer(static_cast<std::uint32_t>(signature.size()));
  // Closing flushes the buffer, so a late write error shows in the stream state tested below.
  output.close();
  std::error_code ignored;
  std::error_code error;
  if (input.eof() && output) {
    // Set before the rename, so OUT appears under its name with its mode already applied; a
    // failure here is ignored.
    fs::permissions(temporary, fs::status(options.input, ignored).permissions(), ignored);
    fs::rename(temporary, options.output, error);
    if (!error) return true;
  }
  fs::remove(temporary, ignored);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  std::string signature;
  if (!Sign(options, &signature)) return 1;
  // Checked before WriteSigned, which narrows the size to 32 bits for the trailer.
  if (signature.size() > parlevox::kMaxSignatureSize) return Fail("the signature is larger than 1 MiB");
  if (!WriteSigned(options, signature)) return Fail("cannot write " + options.output);
  return 0;
}
