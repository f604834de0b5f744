// Stand-in for the installed application: records its arguments and exits
// with the code its test chose.
//   STANDIN_APP_RECORD         file that receives the run record
//   STANDIN_APP_CREATE_CONFIG  "1": create config.xml in the application data folder
//   STANDIN_APP_WAIT_FOR_FILE  wait (at most a minute) until this file exists before exiting
//   STANDIN_APP_EXIT_CODE      exit code, default 0
//   STANDIN_APP_CLEAR_TOKEN    file that receives, for a run with -settoken, the
//                              token unprotected as the application does it:
//                              "token <clear token>" or "error <reason>", one line
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "handoff/token_protection.h"
#include "standin_record_writer.h"
#include "system/folders.h"

using parlevox::standins::EnvironmentText;

namespace {

// Appends what unprotecting the -settoken value gave; false when the file cannot be written.
bool RecordClearToken(int argc, char** argv) {
  const std::string path = EnvironmentText("STANDIN_APP_CLEAR_TOKEN");
  if (path.empty()) return true;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) != "-settoken") continue;
    std::string error;
    const std::optional<std::string> token = parlevox::UnprotectToken(argv[i + 1], &error);
    std::ofstream file(path, std::ios::binary | std::ios::app);
    file << (token ? "token " + parlevox::standins::EscapeRecordText(*token) : "error " + error) << "\n";
    return static_cast<bool>(file);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!parlevox::standins::AppendRunRecord("STANDIN_APP_RECORD", argc, argv)) {
    std::fprintf(stderr, "standin_app: cannot write the run record\n");
    return 1;
  }
  if (!RecordClearToken(argc, argv)) {
    std::fprintf(stderr, "standin_app: cannot write the clear token\n");
    return 1;
  }
  if (EnvironmentText("STANDIN_APP_CREATE_CONFIG") == "1") {
    std::ofstream config(parlevox::ApplicationDataDirectory() + "config.xml", std::ios::trunc);
    config << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config/>\n";
    if (!config) {
      std::fprintf(stderr, "standin_app: cannot create config.xml\n");
      return 1;
    }
  }
  const std::string wait_for = EnvironmentText("STANDIN_APP_WAIT_FOR_FILE");
  if (!wait_for.empty()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::error_code error;
    while (!std::filesystem::exists(wait_for, error) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return parlevox::standins::ExitCodeFromEnvironment("STANDIN_APP_EXIT_CODE", 0);
}
