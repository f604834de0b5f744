/*
 * Tests the search for the system's file of trusted certificates against made-up root folders.
 * Each case lays out the files of one kind of system below a fresh temporary home, passes that
 * folder as the root and expects either a path inside it or no result. The machine's own
 * certificate files thus play no part in the expected answers.
 */
#include "platform/trust_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// A root file system of one family: each named file exists (a directory where
// the name ends in '/', an empty file where it ends in '!').
void Lay(const std::string& root, const std::vector<std::string>& entries) {
  // Each entry is copied because its marker is cut off before use: "/etc/ssl/cert.pem!" becomes an
  // empty /etc/ssl/cert.pem, and a trailing '/' makes a folder of that name.
  for (std::string entry : entries) {
    const bool directory = entry.ends_with('/');
    const bool empty = entry.ends_with('!');
    if (directory || empty) entry.pop_back();
    const fs::path path = root + entry;
    fs::create_directories(directory ? path : path.parent_path());
    if (!directory) std::ofstream(path) << (empty ? "" : "-----BEGIN CERTIFICATE-----\n");
  }
}

TEST(SystemTrustBundleTest, FindsTheBundleWhereEachFamilyKeepsIt) {
  struct Case {
    const char* family;
    std::vector<std::string> entries;
    const char* expected;  // "" for none
  };
  const Case cases[] = {
      {"Debian and Ubuntu", {"/etc/ssl/certs/ca-certificates.crt"}, "/etc/ssl/certs/ca-certificates.crt"},
      {"Fedora and RHEL",
       {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/pki/tls/certs/ca-bundle.crt"},
       "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
      {"an older RHEL", {"/etc/pki/tls/certs/ca-bundle.crt"}, "/etc/pki/tls/certs/ca-bundle.crt"},
      {"openSUSE", {"/etc/ssl/ca-bundle.pem", "/etc/ssl/certs/"}, "/etc/ssl/ca-bundle.pem"},
      {"Arch",
       {"/etc/ca-certificates/extracted/tls-ca-bundle.pem", "/etc/ssl/cert.pem"},
       "/etc/ca-certificates/extracted/tls-ca-bundle.pem"},
      {"only OpenSSL's own file", {"/etc/ssl/cert.pem"}, "/etc/ssl/cert.pem"},
      {"an empty bundle is passed over",
       {"/etc/ssl/certs/ca-certificates.crt!", "/etc/ssl/cert.pem"},
       "/etc/ssl/cert.pem"},
      {"a folder of that name is passed over", {"/etc/ssl/ca-bundle.pem/"}, ""},
      {"no store at all", {"/etc/ssl/certs/"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    // A new home for each case keeps one family's files from being found in the next.
    TempHome home;
    const std::string root = home.root() + "/system";
    Lay(root, c.entries);
    const std::optional<std::string> bundle = SystemTrustBundle(root);
    if (c.expected[0] == '\0') {
      EXPECT_EQ(bundle, std::nullopt);
    } else {
      // The result carries the root in front, not the bare system path.
      EXPECT_EQ(bundle, root + c.expected);
    }
  }
}

}  // namespace
}  // namespace parlevox::testing
