// A Windows version source that answers what the test sets, so that the
// Windows version rules can be exercised on Linux.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/windows_version.h"

namespace parlevox::testing {

class FakeWindowsVersions final : public WindowsVersionSource {
 public:
  explicit FakeWindowsVersions(std::optional<WindowsVersion> version = std::nullopt,
                               std::optional<FileVersion> crypt32 = std::nullopt);

  std::optional<WindowsVersion> Version() const override;
  // crypt32 for every library; the names asked for are kept in reads.
  std::optional<FileVersion> SystemLibraryVersion(const std::string& name) const override;

  std::optional<WindowsVersion> version;
  std::optional<FileVersion> crypt32;
  mutable std::vector<std::string> reads;
};

}  // namespace parlevox::testing
