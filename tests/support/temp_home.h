// A temporary HOME with its own XDG folders, registry store and temp folder,
// set in this process's environment for the life of the object, so that
// nothing a test does touches the real user's files. HTTP requests to
// anything but loopback go to kNoNetworkProxy, where nothing listens.
#pragma once

#include <map>
#include <string>

namespace parlevox::testing {

inline constexpr char kNoNetworkProxy[] = "http://127.0.0.1:9";

class TempHome {
 public:
  TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome();

  const std::string& root() const { return root_; }
  std::string home() const { return root_ + "/home"; }
  std::string data_home() const { return root_ + "/home/.local/share"; }
  std::string config_home() const { return root_ + "/home/.config"; }
  std::string cache_home() const { return root_ + "/home/.cache"; }
  std::string hklm_dir() const { return root_ + "/hklm"; }
  std::string tmp_dir() const { return root_ + "/tmp"; }
  std::string runtime_dir() const { return root_ + "/run"; }
  // The program's data directory: .../Zelvan/Zelvan.Parlevox/
  std::string data_directory() const { return data_home() + "/Zelvan/Zelvan.Parlevox/"; }
  std::string log_path() const { return data_directory() + "logs/ZelvanParlevoxSetup.log"; }
  // Where the program downloads the product installer: .../Zelvan/Zelvan.Parlevox/{...}/
  std::string download_folder() const {
    return cache_home() + "/Zelvan/Zelvan.Parlevox/{94FB9483-8C59-4F1B-81B0-CFF00949B7C8}/";
  }

  // The variables this object sets, for handing to a child process.
  const std::map<std::string, std::string>& environment() const { return environment_; }

 private:
  std::string root_;
  std::map<std::string, std::string> environment_;
  std::map<std::string, std::string> saved_;
};

}  // namespace parlevox::testing
