// installer_download_probe BASE_URL PATH TARGET
// Downloads through the setup manager's download path (file writes, lock,
// progress events; no signature check) and prints "idle_kib peak_kib bytes":
// the resident size once ready to download and the peak during the download.
// The TLS keys come from the settings file of PARLEVOX_SETUP_SETTINGS.
#include <cstdio>
#include <fstream>
#include <string>

#include "installation/distribution_download.h"
#include "network/http_session.h"

namespace {

// A field of /proc/self/status in KiB.
long StatusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

class CountingEvents : public parlevox::SetupEvents {
 public:
  void OnStateChanged(parlevox::SetupState) override {}
  void OnProgress(std::int32_t progress) override { last_progress = progress; }
  void OnError(parlevox::SetupError) override {}
  void OnNotify() override {}
  void OnProxyCredentials(const std::string&, const std::string&, const std::string&, bool) override {}
  std::int32_t last_progress = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: installer_download_probe BASE_URL PATH TARGET\n", stderr);
    return 2;
  }
  { parlevox::HttpSession warm_up; }  // the libraries initialised: the program as it waits to download
  CountingEvents events;
  parlevox::SetupControl control;
  parlevox::DistributionDownload download(&events, control);
  const long idle = StatusKib("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
  const bool downloaded = download.DownloadFile(argv[1], argv[2], argv[3], {}, nullptr);
  const long peak = StatusKib("VmHWM");
  if (!downloaded || events.last_progress != 65535) return 1;
  std::printf("%ld %ld %u\n", idle, peak, download.received_bytes());
  return 0;
}
