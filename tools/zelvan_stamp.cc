// zelvan-stamp PROGRAM OUTPUT JSON|@FILE
// Writes a copy of PROGRAM to OUTPUT with the install information block
// appended. Exit 0 on success, 1 with a one-line error otherwise.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/file_util.h"
#include "handoff/install_info_stamp.h"

namespace {

constexpr char kUsage[] = "usage: zelvan-stamp PROGRAM OUTPUT JSON|@FILE\n";
// Enough to tell an over-long JSON file from one that fits.
constexpr std::size_t kMaxJsonFileSize = 1024 * 1024;

int Fail(const std::string& message) {
  std::fprintf(stderr, "zelvan-stamp: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const std::string program = argv[1];
  const std::string output = argv[2];
  std::string json = argv[3];
  if (!json.empty() && json.front() == '@') {
    const std::string path = json.substr(1);
    if (parlevox::ReadFileBounded(path, kMaxJsonFileSize, &json) != parlevox::ReadFileResult::kOk) {
      return Fail("cannot read the JSON file " + path + " (missing, not a file or larger than 1 MiB)");
    }
  }
  std::string error;
  if (!parlevox::StampInstallInfo(program, output, json, &error)) return Fail(error);
  return 0;
}
