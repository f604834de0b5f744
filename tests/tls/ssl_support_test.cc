// The verifier's rules, run by OpenSSL's own chain verification over the test
// PKI's certificates, without a network.
#include "tls/ssl_support.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <atomic>
#include <functional>
#include <thread>

#include "base/hex.h"
#include "support/test_pki.h"
#include "system/openssl_owners.h"
#include "system/settings.h"
#include "tls/certificate_name.h"

namespace parlevox::testing {
namespace {

// Returns an empty owner when the file cannot be opened or holds no readable PEM certificate.
// Otherwise the caller owns the certificate.
ScopedCertificate LoadCertificate(const std::string& name) {
  FILE* file = std::fopen(GetTestPki().CertificatePath(name).c_str(), "r");
  if (file == nullptr) return ScopedCertificate();
  ScopedCertificate certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  return certificate;
}

// Keeps each refusal text in the order it was reported, so tests can check both the wording and
// the number of reports.
class RecordingObserver : public CertificateRefusalObserver {
 public:
  void OnCertificateRefused(const std::string& description) override { heard.push_back(description); }
  std::vector<std::string> heard;
};

// One callback from OpenSSL: preverify is OpenSSL's own finding, accepted is the verifier's answer
// to it, and refused_key is set when the refusal names a key.
struct Call {
  int depth;
  int preverify;
  bool accepted;
  std::optional<KeyFingerprint> refused_key;
};

// Runs OpenSSL's verification of the leaf with the given untrusted
// intermediates and no trust anchors, as in a verified handshake, with every
// callback answered by the verifier.
class ChainRun {
 public:
  using Hook = std::function<void(X509_STORE_CTX*, SslSupport::Verdict*)>;

  // The whole verification runs in the constructor, so the fields hold the outcome as soon as the
  // object exists. The hook runs after the verifier and before the call is recorded, so it can
  // replace the verdict that OpenSSL gets.
  ChainRun(const SslSupport& verifier, const std::string& leaf, const std::vector<std::string>& chain,
           Hook hook = nullptr)
      : verifier_(verifier), hook_(std::move(hook)) {
    ScopedCertificate leaf_certificate = LoadCertificate(leaf);
    const ScopedCertificates untrusted(sk_X509_new_null());
    // release() gives up the single owner, which would otherwise free the certificate at the end
    // of the statement while the stack still points to it.
    for (const std::string& name : chain) sk_X509_push(untrusted.get(), LoadCertificate(name).release());
    // The store stays empty, so OpenSSL cannot find a trusted issuer by itself. A run succeeds
    // only because the callback accepts that error.
    ScopedCertificateStore store(X509_STORE_new());
    ScopedCertificateStoreContext context(X509_STORE_CTX_new());
    X509_STORE_CTX_init(context.get(), store.get(), leaf_certificate.get(), untrusted.get());
    // Applies OpenSSL's purpose and trust checks for a TLS server certificate.
    X509_STORE_CTX_set_default(context.get(), "ssl_server");
    // The callback is a plain function pointer without a user argument, so the object travels in
    // the context's extra data. This must be set before verification starts.
    X509_STORE_CTX_set_ex_data(context.get(), Index(), this);
    X509_STORE_CTX_set_verify_cb(context.get(), &Callback);
    result = X509_verify_cert(context.get());
    // Read here because the context is freed when the constructor ends.
    error = X509_STORE_CTX_get_error(context.get());
  }

  int result = 0;
  int error = 0;
  std::vector<Call> calls;

 private:
  static int Index() {
    // The slot is reserved once for the process. Initialization of a local static is thread-safe,
    // which matters because one test builds ChainRun objects on several threads.
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
  }
  static int Callback(int preverify, X509_STORE_CTX* context) {
    auto* self = static_cast<ChainRun*>(X509_STORE_CTX_get_ex_data(context, Index()));
    SslSupport::Verdict verdict = self->verifier_.Verify(preverify, context);
    if (self->hook_) self->hook_(context, &verdict);
    self->calls.push_back({X509_STORE_CTX_get_error_depth(context), preverify, verdict.first, verdict.second});
    // Returning 0 ends the verification as failed; returning 1 lets it go on, even past an error
    // OpenSSL reported.
    return verdict.first ? 1 : 0;
  }

  const SslSupport& verifier_;
  Hook hook_;
};

// OpenSSL works from the top of the chain down, so the last call is for the leaf at depth 0, where
// the organization is checked.
TEST(SslSupport, AcceptsTheMakersCertificateUnderAPinnedIntermediate) {
  const SslSupport verifier(PinnedIntermediate());
  for (const char* leaf : {"zelvan-llc", "zelvan-ru"}) {
    const ChainRun run(verifier, leaf, {"pinned-intermediate"});
    EXPECT_EQ(run.result, 1) << leaf;
    ASSERT_FALSE(run.calls.empty());
    EXPECT_EQ(run.calls.back().depth, 0);
    EXPECT_TRUE(run.calls.back().accepted);
  }
}

// issuer_keys is left empty here, so the chain can be accepted only through extra_issuer_keys.
TEST(SslSupport, TheSecondSetOfIssuerKeysCountsTheSame) {
  PinnedKeys keys;
  keys.extra_issuer_keys = {Key("pinned-intermediate")};
  const SslSupport verifier(keys);
  EXPECT_EQ(ChainRun(verifier, "zelvan-llc", {"pinned-intermediate"}).result, 1);
  EXPECT_TRUE(verifier.IsPinned(Key("pinned-intermediate")));
  EXPECT_FALSE(verifier.IsPinned(Key("unpinned-intermediate")));
}

// The issuer is pinned, so only the organization is at fault. The verdict therefore carries no
// key, unlike a refusal for an unpinned key.
TEST(SslSupport, RefusesOtherOrganisationsAtDepthZeroWithoutAKey) {
  const SslSupport verifier(PinnedIntermediate());
  for (const char* leaf : {"zelvancorp", "zelvan-dot-corp", "no-org"}) {
    const ChainRun run(verifier, leaf, {"pinned-intermediate"});
    EXPECT_EQ(run.result, 0) << leaf;
    EXPECT_EQ(run.error, X509_V_ERR_CERT_UNTRUSTED) << leaf;
    ASSERT_FALSE(run.calls.empty());
    EXPECT_EQ(run.calls.back().depth, 0);
    EXPECT_FALSE(run.calls.back().refused_key.has_value());
  }
}

// The verifier refuses at the first callback, for the intermediate at depth 1, and the leaf is
// never looked at. That is why the second leaf fails although it holds the pinned server key.
TEST(SslSupport, RefusesAnUnpinnedIntermediateAtDepthOneNamingItsKey) {
  PinnedKeys keys = PinnedIntermediate();
  keys.server_key = Key("pinned-server");
  SslSupport verifier(keys);
  auto observer = std::make_shared<RecordingObserver>();
  verifier.AddObserver(observer);
  for (const char* leaf : {"unpinned-issuer", "pinned-key-unpinned-issuer"}) {
    // One observer serves both runs, so the text from the first has to be cleared.
    observer->heard.clear();
    const ChainRun run(verifier, leaf, {"unpinned-intermediate"});
    EXPECT_EQ(run.result, 0) << leaf;
    EXPECT_EQ(run.error, X509_V_ERR_CERT_UNTRUSTED);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].depth, 1);
    EXPECT_EQ(run.calls[0].refused_key, Key("unpinned-intermediate"));
    EXPECT_EQ(observer->heard, std::vector<std::string>{"depth:1; subj:Parlevox Test Unpinned Intermediate"});
  }
}

TEST(SslSupport, ThePinnedServerKeyNeedsNoPinnedIssuerOrOrganisation) {
  PinnedKeys keys;
  keys.server_key = Key("pinned-server");
  const SslSupport verifier(keys);
  EXPECT_EQ(ChainRun(verifier, "pinned-key-self-signed", {}).result, 1);
  // The same leaf is refused when its unpinned intermediate is sent along. With an empty chain
  // there is no depth 1, and the pinned key decides.
  EXPECT_EQ(ChainRun(verifier, "pinned-key-unpinned-issuer", {}).result, 1);

  const SslSupport without_server_key(PinnedIntermediate());
  const ChainRun refused(without_server_key, "pinned-key-self-signed", {});
  EXPECT_EQ(refused.result, 0);
  ASSERT_FALSE(refused.calls.empty());
  // With no server key pinned, the refusal names the leaf's key, which is the one that would have
  // to be pinned.
  EXPECT_EQ(refused.calls.back().refused_key, Key("pinned-server"));
}

// A pinned issuer does not outweigh an error OpenSSL itself finds in the leaf: preverify is 0 at
// depth 0 and the verdict stays a refusal.
TEST(SslSupport, RefusesAnExpiredServerCertificate) {
  const SslSupport verifier(PinnedIntermediate());
  const ChainRun run(verifier, "expired", {"pinned-intermediate"});
  EXPECT_EQ(run.result, 0);
  ASSERT_FALSE(run.calls.empty());
  EXPECT_EQ(run.calls.back().depth, 0);
  EXPECT_EQ(run.calls.back().preverify, 0);
  EXPECT_EQ(run.calls.back().refused_key, Key("expired"));
}

TEST(SslSupport, MakersCertificateFailedByOpenSslKeepsOpenSslsError) {
  // Answers the final depth-0 call (issuer known) as if OpenSSL had found a fault.
  const SslSupport verifier(PinnedIntermediate());
  auto observer = std::make_shared<RecordingObserver>();
  const_cast<SslSupport&>(verifier).AddObserver(observer);
  int error_before = -1, error_after = -1;
  const ChainRun run(
      verifier, "zelvan-llc", {"pinned-intermediate"}, [&](X509_STORE_CTX* context, SslSupport::Verdict* verdict) {
        // Depth 0 can be reported more than once, so the hook waits for the call in which the
        // issuer is known and leaves the others as they were answered.
        if (X509_STORE_CTX_get_error_depth(context) != 0 || X509_STORE_CTX_get0_current_issuer(context) == nullptr) {
          return;
        }
        // The error is set before Verify is called again with preverify 0, so the values read
        // before and after show whether the verifier overwrites it. For other refusals it sets
        // X509_V_ERR_CERT_UNTRUSTED.
        X509_STORE_CTX_set_error(context, X509_V_ERR_CERT_REJECTED);
        error_before = X509_STORE_CTX_get_error(context);
        *verdict = verifier.Verify(0, context);
        error_after = X509_STORE_CTX_get_error(context);
      });
  EXPECT_EQ(run.result, 0);
  EXPECT_FALSE(run.calls.back().accepted);
  EXPECT_FALSE(run.calls.back().refused_key.has_value());
  EXPECT_EQ(error_before, X509_V_ERR_CERT_REJECTED);
  EXPECT_EQ(error_after, X509_V_ERR_CERT_REJECTED);
  // There is one report, from the hook's own Verify call. The verifier's regular answers during
  // this run refused nothing.
  EXPECT_EQ(observer->heard, std::vector<std::string>{"depth:0; subj:127.0.0.1"});
}

TEST(SslSupport, NeverExaminesDepthTwoOrMore) {
  const SslSupport verifier(PinnedIntermediate());
  const ChainRun run(verifier, "zelvan-llc", {"pinned-intermediate", "root"});
  EXPECT_EQ(run.result, 1);
  bool saw_depth_two = false;
  // One accepted call at depth 2 is enough; sending the root along is what makes the chain that
  // long.
  for (const Call& call : run.calls) saw_depth_two |= call.depth == 2 && call.accepted;
  EXPECT_TRUE(saw_depth_two);

  // Whatever sits there: an unpinned certificate, or none at all.
  ScopedCertificateStoreContext context(X509_STORE_CTX_new());
  ScopedCertificate unpinned = LoadCertificate("unpinned-intermediate");
  // These calls bypass OpenSSL's chain walk and set only the depth and the certificate. Verify
  // accepts although preverify is 0, and at depth 9 there is not even a certificate.
  for (int depth : {2, 3, 9}) {
    X509_STORE_CTX_set_error_depth(context.get(), depth);
    X509_STORE_CTX_set_current_cert(context.get(), depth == 9 ? nullptr : unpinned.get());
    EXPECT_TRUE(verifier.Verify(0, context.get()).first) << depth;
  }
}

TEST(SslSupport, RefusalTextWithoutACurrentCertificate) {
  SslSupport verifier(PinnedIntermediate());
  auto observer = std::make_shared<RecordingObserver>();
  verifier.AddObserver(observer);
  // The context is never given a chain, so it has no current certificate. Verify must refuse even
  // with preverify 1, and a fixed marker takes the place of the subject in the text.
  ScopedCertificateStoreContext context(X509_STORE_CTX_new());
  for (int depth : {0, 1}) {
    X509_STORE_CTX_set_error_depth(context.get(), depth);
    const SslSupport::Verdict verdict = verifier.Verify(1, context.get());
    EXPECT_FALSE(verdict.first);
    EXPECT_EQ(X509_STORE_CTX_get_error(context.get()), X509_V_ERR_CERT_UNTRUSTED);
  }
  EXPECT_EQ(observer->heard, (std::vector<std::string>{"depth:0; subj:<X509_STORE_CTX_get_current_cert failed>",
                                                       "depth:1; subj:<X509_STORE_CTX_get_current_cert failed>"}));
}

TEST(SslSupport, ObserversCanBeRemovedEvenWhileBeingCalled) {
  SslSupport verifier(PinnedIntermediate());
  struct SelfRemoving : CertificateRefusalObserver {
    SslSupport* verifier = nullptr;
    int calls = 0;
    void OnCertificateRefused(const std::string&) override {
      ++calls;
      // The verifier must allow removal from inside its own notification, without deadlock and
      // without losing its place among the remaining observers.
      verifier->RemoveObserver(this);
    }
  };
  struct Throwing : CertificateRefusalObserver {
    void OnCertificateRefused(const std::string&) override { throw std::runtime_error("observer failed"); }
  };
  auto self_removing = std::make_shared<SelfRemoving>();
  self_removing->verifier = &verifier;
  auto removed = std::make_shared<RecordingObserver>();
  auto kept = std::make_shared<RecordingObserver>();
  verifier.AddObserver(self_removing);
  // Added ahead of the recording observer, so the exception has to be contained for that one to
  // hear anything.
  verifier.AddObserver(std::make_shared<Throwing>());
  verifier.AddObserver(removed);
  verifier.AddObserver(kept);
  verifier.RemoveObserver(removed.get());

  // Two refused runs: the self-removing observer hears the first only, while the one that stays
  // hears both.
  EXPECT_EQ(ChainRun(verifier, "zelvancorp", {"pinned-intermediate"}).result, 0);
  EXPECT_EQ(ChainRun(verifier, "no-org", {"pinned-intermediate"}).result, 0);
  EXPECT_EQ(self_removing->calls, 1);
  EXPECT_TRUE(removed->heard.empty());
  EXPECT_EQ(kept->heard.size(), 2u);
}

TEST(SslSupport, PinnedKeysCanBeReplacedWhileHandshakesRun) {
  SslSupport verifier(PinnedIntermediate());
  PinnedKeys wider = PinnedIntermediate();
  // Both key sets contain the pinned intermediate, so every run has to succeed whichever set it
  // meets. A failure would mean a reader saw a half-replaced set.
  wider.issuer_keys.push_back(Key("root"));
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        if (ChainRun(verifier, "zelvan-llc", {"pinned-intermediate"}).result != 1) ++failures;
      }
    });
  }
  std::thread writer([&] {
    // Alternates between the two sets for as long as the readers run.
    for (int i = 0; !done; ++i) verifier.SetPinnedKeys(i % 2 == 0 ? wider : PinnedIntermediate());
  });
  for (std::thread& thread : threads) thread.join();
  // Set after the readers are joined, so keys are being replaced throughout their work, and before
  // the writer is joined, because its loop ends only on this flag.
  done = true;
  writer.join();
  EXPECT_EQ(failures, 0);
}

TEST(PinnedKeys, ComeFromTheSettingsSkippingMalformedEntries) {
  Settings settings;
  std::string upper = GetTestPki().Fingerprint("root");
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Two entries are valid, one of them in upper case. "not-hex" and the fingerprint cut by two
  // digits are dropped, and the order of the others is kept.
  settings.tls_pinned_issuer_keys = {GetTestPki().Fingerprint("pinned-intermediate"), "not-hex", upper,
                                     GetTestPki().Fingerprint("root").substr(2)};
  PinnedKeys keys = PinnedKeys::FromSettings(settings);
  EXPECT_EQ(keys.issuer_keys, (std::vector<KeyFingerprint>{Key("pinned-intermediate"), Key("root")}));
  EXPECT_TRUE(keys.extra_issuer_keys.empty());
  EXPECT_FALSE(keys.server_key.has_value());

  settings.tls_pinned_server_key = GetTestPki().Fingerprint("pinned-server");
  EXPECT_EQ(PinnedKeys::FromSettings(settings).server_key, Key("pinned-server"));
  // The replacement keeps the length right, so only the two characters that are not hex can cause
  // the refusal. A malformed server key leaves none set.
  settings.tls_pinned_server_key = "zz" + GetTestPki().Fingerprint("pinned-server").substr(2);
  EXPECT_FALSE(PinnedKeys::FromSettings(settings).server_key.has_value());
}

TEST(KeyFingerprint, IsTheDigestOfTheSubjectPublicKeyInfo) {
  // The script's values come from the openssl command: pkey -pubin -outform DER | dgst -sha256.
  for (const char* name : {"root", "pinned-intermediate", "unpinned-intermediate", "zelvan-llc", "expired"}) {
    ScopedCertificate certificate = LoadCertificate(name);
    const std::optional<KeyFingerprint> fingerprint = ComputeKeyFingerprint(certificate.get());
    ASSERT_TRUE(fingerprint.has_value()) << name;
    EXPECT_EQ(HexEncode(*fingerprint), GetTestPki().Fingerprint(name)) << name;
  }
  // A missing certificate gives no fingerprint rather than the digest of empty input.
  EXPECT_FALSE(ComputeKeyFingerprint(nullptr).has_value());
}

TEST(KeyFingerprint, HexFormRoundTripsAndRefusesAnythingElse) {
  const std::string hex = GetTestPki().Fingerprint("root");
  ASSERT_TRUE(ParseFingerprintHex(hex).has_value());
  EXPECT_EQ(HexEncode(*ParseFingerprintHex(hex)), hex);
  // Covers empty text, one digit too few, one too many, and two inputs of the right length whose
  // first character is not a hex digit.
  for (const std::string& bad : {std::string(), hex.substr(1), hex + "0", "g" + hex.substr(1), " " + hex.substr(1)}) {
    EXPECT_FALSE(ParseFingerprintHex(bad).has_value()) << bad;
  }
}

TEST(CertificateName, ReadsAttributesAsUtf8WithinTheLimit) {
  ScopedCertificate russian = LoadCertificate("zelvan-ru");
  // The name belongs to the certificate, so it must not be freed and is valid only while the
  // certificate is.
  const X509_NAME* subject = X509_get_subject_name(russian.get());
  EXPECT_EQ(NameAttributeText(subject, NID_organizationName), "ООО \"ZELVAN\"");
  EXPECT_EQ(NameAttributeText(subject, NID_commonName), "127.0.0.1");
  // The limit counts bytes: each Cyrillic letter takes two, so four bytes hold two letters.
  EXPECT_EQ(NameAttributeText(subject, NID_organizationName, 4), "ОО");
  ScopedCertificate no_org = LoadCertificate("no-org");
  // A name without the attribute gives empty text, while a null name gives no value at all.
  EXPECT_EQ(NameAttributeText(X509_get_subject_name(no_org.get()), NID_organizationName), "");
  EXPECT_FALSE(NameAttributeText(nullptr, NID_commonName).has_value());
}

}  // namespace
}  // namespace parlevox::testing
