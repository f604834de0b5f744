#include "support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace parlevox::testing {

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "parlevox-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  environment_ = {{"HOME", home()},
                  {"XDG_DATA_HOME", data_home()},
                  {"XDG_CONFIG_HOME", config_home()},
                  {"XDG_CACHE_HOME", cache_home()},
                  {"XDG_RUNTIME_DIR", runtime_dir()},
                  {"ZELVAN_HKLM_DIR", hklm_dir()},
                  {"TMPDIR", tmp_dir()},
                  // Requests beyond loopback (the tracker at the end of every
                  // run, say) go to a proxy that is not there, so that no test
                  // reaches the network even through a default address.
                  {"http_proxy", kNoNetworkProxy},
                  {"https_proxy", kNoNetworkProxy},
                  {"no_proxy", "127.0.0.0/8,localhost,::1"}};
  for (const std::string& folder : {home(), tmp_dir(), runtime_dir()}) {
    std::filesystem::create_directories(folder);
  }
  for (const auto& [name, value] : environment_) {
    const char* old = std::getenv(name.c_str());
    if (old != nullptr) saved_[name] = old;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

TempHome::~TempHome() {
  for (const auto& [name, value] : environment_) {
    const auto saved = saved_.find(name);
    if (saved == saved_.end()) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), saved->second.c_str(), 1);
    }
  }
  std::error_code error;
  std::filesystem::remove_all(root_, error);
}

}  // namespace parlevox::testing
