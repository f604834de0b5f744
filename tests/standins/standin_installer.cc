// Stand-in for the product installer: records its arguments, "installs" the
// stand-in application by copying it, writes "TargetPath" and exits with the
// code its test chose (STANDIN_INSTALLER_EXIT_CODE; non-zero skips the install).
//   STANDIN_INSTALLER_RECORD  file that receives the run record
//   STANDIN_APP_SOURCE        the application to install (default: standin_app beside this program)
//   STANDIN_INSTALL_DIR       where to install (default: <local data>/Zelvan.Parlevox.App)
//   STANDIN_INSTALLER_HOLD_FILE  after recording the run, wait (at most two minutes) until this file exists
//   STANDIN_INSTALLER_SIGNAL  after recording the run, end by this signal (as a crash would)
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/system_folders.h"
#include "standin_record_writer.h"
#include "system/folders.h"
#include "system/registry.h"

namespace fs = std::filesystem;
using parlevox::standins::EnvironmentText;

namespace {

bool Install(std::string* error) {
  std::string source = EnvironmentText("STANDIN_APP_SOURCE");
  if (source.empty()) source = (fs::path(parlevox::GetModulePath()).parent_path() / "standin_app").string();
  std::string folder = EnvironmentText("STANDIN_INSTALL_DIR");
  if (folder.empty()) {
    const std::string local = parlevox::GetFolderPath(parlevox::SystemFolder::kLocalAppData);
    if (local.empty()) {
      *error = "the local data folder is unknown";
      return false;
    }
    folder = local + "/Zelvan.Parlevox.App";
  }
  std::error_code failure;
  fs::create_directories(folder, failure);
  const fs::path target = fs::absolute(fs::path(folder) / fs::path(source).filename(), failure);
  if (!failure) fs::copy_file(source, target, fs::copy_options::overwrite_existing, failure);
  if (failure) {
    *error = "cannot install " + source + " into " + folder + ": " + failure.message();
    return false;
  }
  parlevox::RegistryWriteString(parlevox::RegistryRoot::kCurrentUser, parlevox::ProductKeyPath(), "TargetPath",
                                target.string());
  return true;
}

// A test holds the installer running while it looks at the program that waits for it.
void WaitForHoldFile() {
  const std::string hold = EnvironmentText("STANDIN_INSTALLER_HOLD_FILE");
  if (hold.empty()) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(hold) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!parlevox::standins::AppendRunRecord("STANDIN_INSTALLER_RECORD", argc, argv)) {
    std::fprintf(stderr, "standin_installer: cannot write the run record\n");
    return 1;
  }
  WaitForHoldFile();
  if (const int signal_number = parlevox::standins::ExitCodeFromEnvironment("STANDIN_INSTALLER_SIGNAL", 0)) {
    std::raise(signal_number);
  }
  const int exit_code = parlevox::standins::ExitCodeFromEnvironment("STANDIN_INSTALLER_EXIT_CODE", 0);
  if (exit_code != 0) return exit_code;
  std::string error;
  if (!Install(&error)) {
    std::fprintf(stderr, "standin_installer: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
