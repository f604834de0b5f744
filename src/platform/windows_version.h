// The source of answers for the Windows version rules. On Linux the platform
// answers "not Windows"; tests inject fakes to exercise the rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace parlevox {

struct WindowsVersion {
  int major = 0;
  int minor = 0;
  int service_pack_major = 0;
  int build = 0;
};

struct FileVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t build = 0;
  std::uint16_t revision = 0;
};

class WindowsVersionSource {
 public:
  virtual ~WindowsVersionSource() = default;
  // The running Windows version; nullopt when the system is not Windows.
  virtual std::optional<WindowsVersion> Version() const = 0;
  // The file version of a system library found by its bare name; nullopt when unreadable.
  virtual std::optional<FileVersion> SystemLibraryVersion(const std::string& name) const = 0;
};

// The platform's own source.
const WindowsVersionSource& SystemWindowsVersionSource();

}  // namespace parlevox
