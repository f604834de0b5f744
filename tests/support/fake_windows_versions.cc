/*
 * Answers version queries from public fields that a test can change between calls, and logs each
 * library name asked for, even when the answer is empty.
 */
#include "support/fake_windows_versions.h"

namespace parlevox::testing {

FakeWindowsVersions::FakeWindowsVersions(std::optional<WindowsVersion> version, std::optional<FileVersion> crypt32)
    : version(version), crypt32(crypt32) {}

std::optional<WindowsVersion> FakeWindowsVersions::Version() const { return version; }

std::optional<FileVersion> FakeWindowsVersions::SystemLibraryVersion(const std::string& name) const {
  reads.push_back(name);
  return crypt32;
}

}  // namespace parlevox::testing
