/*
 * Builds the folder that the services and their companion programs work from. PrepareStateFolder
 * comes first: it sets the root path, makes the folders and then the PKI, the client secrets and
 * the trust bundle, keeping a finished PKI and existing secrets. The other three public functions
 * read the StateFolder it filled: WriteSettingsFile and StampProgram also need the port, and
 * SignProduct needs the signer's key from the PKI. Failures are returned as false with a reason in
 * *error.
 */
#include "services/state_folder.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/file_util.h"
#include "base/hex.h"
#include "base/scoped_resource.h"
#include "base/text.h"
#include "services/companion_programs.h"
#include "services/services_text.h"
#include "system/openssl_owners.h"
#include "tls/key_fingerprint.h"

namespace parlevox::services {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxSmallFile = 1024 * 1024;
constexpr char kSystemRoots[] = "/etc/ssl/certs/ca-certificates.crt";

// "name value" lines.
std::map<std::string, std::string> ReadPairs(const std::string& path) {
  std::map<std::string, std::string> pairs;
  std::string text;
  // An unreadable or oversized file gives an empty map, which the caller sees as missing values.
  if (ReadFileBounded(path, kMaxSmallFile, &text) != ReadFileResult::kOk) return pairs;
  std::istringstream lines(text);
  std::string name, value;
  while (lines >> name >> value) pairs[name] = value;
  return pairs;
}

// The PEM certificate of the file; null when it cannot be read.
ScopedCertificate ReadCertificate(const std::string& path) {
  ScopedBio file(BIO_new_file(path.c_str(), "r"));
  return ScopedCertificate(file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

bool MakePki(const StateFolder& state, std::string* error) {
  // The presence of this file marks a finished PKI; it is then kept, so certificates and keys stay
  // the same between starts.
  if (fs::exists(state.Pki("fingerprints.txt"))) return true;
  // Made aside and renamed, so that an interrupted first start leaves no half PKI.
  const std::string making = state.Path("pki.making");
  std::error_code ignored;
  // Clears what an interrupted attempt left, so that the script starts in an empty folder.
  fs::remove_all(making, ignored);
  if (!CreateDirectories(making, 0700) ||
      !RunCompanion({"/bin/bash", CompanionPath("make_local_pki.sh"), making}, error)) {
    // A reason given by RunCompanion is kept; this text fills in when there is none, as when the
    // folder could not be made.
    if (error->empty()) *error = "cannot create " + making;
    return false;
  }
  // A pki folder without fingerprints.txt may still be here, and a rename onto a folder that is
  // not empty fails.
  fs::remove_all(state.Path("pki"), ignored);
  std::error_code failure;
  fs::rename(making, state.Path("pki"), failure);
  if (failure) *error = "cannot rename " + making + ": " + failure.message();
  return !failure;
}

bool MakeDeploymentSecrets(StateFolder* state, std::string* error) {
  const std::string path = state->Path("deployment.txt");
  if (!fs::exists(path)) {
    // 16 random bytes give 32 hex digits for each value.
    const std::string id = RandomHex(16), secret = RandomHex(16), entropy = RandomHex(16);
    if (id.empty() || secret.empty() || entropy.empty() ||
        !CreateFileExclusively(path, "client_id " + id + "\nclient_secret " + secret + "\nentropy " + entropy + "\n")) {
      *error = "cannot create " + path;
      return false;
    }
  }
  // New and old files are read back the same way, so both pass the completeness check. The map is
  // not const because operator[] adds an empty string for a missing name.
  std::map<std::string, std::string> values = ReadPairs(path);
  state->client = {values["client_id"], values["client_secret"]};
  state->entropy = values["entropy"];
  if (state->client.id.empty() || state->client.secret.empty() || state->entropy.empty()) {
    *error = path + " is not complete; remove it to make new values";
    return false;
  }
  return true;
}

// The system's roots and the local root, for the upload client (SSL_CERT_FILE).
bool MakeTrustBundle(const StateFolder& state, std::string* error) {
  std::string system_roots, local_root;
  // The result is not checked: the system's roots are optional here, while the local root below is
  // required.
  ReadFileBounded(kSystemRoots, 16 * kMaxSmallFile, &system_roots);
  if (ReadFileBounded(state.Pki("root.crt"), kMaxSmallFile, &local_root) != ReadFileResult::kOk ||
      !WriteFileAtomically(state.TrustBundle(), system_roots + local_root, 0644)) {
    *error = "cannot write " + state.TrustBundle();
    return false;
  }
  return true;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::localtime_r(&now, &parts);
  // tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 0 prints as 01. The day is that of
  // the local time zone.
  return StringPrintf("%d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

}  // namespace

bool PrepareStateFolder(const std::string& root, StateFolder* state, std::string* error) {
  std::error_code failure;
  // Made absolute because the paths built from it go into the settings file and to other programs,
  // where a relative path would depend on the working directory.
  state->root = fs::absolute(root, failure).lexically_normal().string();
  // lexically_normal keeps a trailing slash; Path() adds its own, so "/x/state/" would otherwise
  // give "/x/state//dist".
  if (!state->root.empty() && state->root.back() == '/') state->root.pop_back();
  for (const std::string& folder : {state->root, state->Path("dist"), state->ReportsFolder()}) {
    if (!CreateDirectories(folder, 0700)) {
      *error = "cannot create the folder " + folder;
      return false;
    }
  }
  // The order matters: the trust bundle reads root.crt, which MakePki has to make first.
  return MakePki(*state, error) && MakeDeploymentSecrets(state, error) && MakeTrustBundle(*state, error);
}

bool WriteSettingsFile(const StateFolder& state, std::uint16_t port, std::string* error) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string base = "https://" + host;
  // Both the fingerprint and the public key in the settings come from this one certificate, so the
  // two pins name the same key.
  const ScopedCertificate issuer = ReadCertificate(state.Pki("pinned-intermediate.crt"));
  const std::optional<KeyFingerprint> pinned = ComputeKeyFingerprint(issuer.get());
  const std::string issuer_key = SubjectPublicKeyHex(issuer.get());
  if (!pinned || issuer_key.empty()) {
    *error = "the PKI in " + state.Pki("") + " is not complete; remove the folder to make a new one";
    return false;
  }
  // The paths here must agree with the routes the server sets up. The tracker's base has no final
  // slash because the tracker's own path starts with one.
  const std::string settings =
      "; Written by zelvan-services for its servers on " + base + "\n" + "[distribution]\nbase_url = " + base +
      "/dist/\n" + "[tracker]\nbase_url = " + base + "/click/dtype=zharbor3\n" + "[log_server]\nbase_url = " + base +
      "/logs/\n" + "[oauth]\nhost = " + host + "\nclient_id = " + state.client.id +
      "\nclient_secret = " + state.client.secret + "\n[accounts]\nhost_international = " + host +
      "\nhost_ru = " + host + "\nhost_tr = " + host + "\n[links]\nsupport_host = " + host +
      "\nredirect_host = " + host + "\n[tls]\npinned_issuer_keys = " + HexEncode(*pinned) +
      "\n[upload_tls]\nissuer_public_keys = " + issuer_key + "\n[signature]\ntrusted_roots = " + state.Pki("root.crt") +
      "\n[protection]\nentropy = " + state.entropy + "\n";
  // Readable by the owner alone, since the text holds the client secret and the entropy.
  if (!WriteFileAtomically(state.SettingsFile(), settings, 0600)) {
    *error = "cannot write " + state.SettingsFile();
    return false;
  }
  return true;
}

bool SignProduct(const StateFolder& state, const std::string& product, std::string* error) {
  // The key goes to the signing program as a path, not as contents. The last two arguments are the
  // input and the signed output.
  return RunCompanion(
      {CompanionPath("zelvan-sign"), "--cert", state.Pki("signer.crt"), "--key", state.Pki("signer.key"), "--chain",
       state.Pki("signing-intermediate.crt"), product, state.SignedInstaller()},
      error);
}

bool StampProgram(const StateFolder& state, const std::string& program, const std::string& code, std::uint16_t port,
                  std::string* error) {
  // The code and the date pass through JsonString, which adds the quotes, so none are written
  // around them here.
  const std::string json = "{\"key\":" + JsonString(code) + ",\"yuid\":\"4242000017\",\"date\":" + JsonString(Today()) +
                           ",\"src\":\"Zelvan.Services\",\"open_url_after_install\":" +
                           JsonString("https://127.0.0.1:" + std::to_string(port) + "/welcome") + "}";
  const std::string json_file = state.Path("stamp.json");
  if (!WriteFileAtomically(json_file, json, 0600)) {
    *error = "cannot write " + json_file;
    return false;
  }
  // The JSON is handed over by file name after "@", which keeps the one-time code out of the
  // process's argument list.
  return RunCompanion({CompanionPath("zelvan-stamp"), program, state.StampedProgram(), "@" + json_file}, error);
}

}  // namespace parlevox::services
