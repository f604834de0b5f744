/*
 * Supplies a version source that has no answer: both queries return nullopt, so callers can ask on
 * Linux without a special case.
 */
#include "platform/windows_version.h"

namespace parlevox {
namespace {

class NotWindows final : public WindowsVersionSource {
 public:
  std::optional<WindowsVersion> Version() const override { return std::nullopt; }
  std::optional<FileVersion> SystemLibraryVersion(const std::string&) const override { return std::nullopt; }
};

}  // namespace

const WindowsVersionSource& SystemWindowsVersionSource() {
  static const NotWindows source;
  return source;
}

}  // namespace parlevox
