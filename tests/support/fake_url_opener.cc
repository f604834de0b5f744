/*
 * Stands in for the desktop's opener with shell scripts that talk to the test through files in one
 * folder. Each script writes a record into calls, waits if a hold file exists, then leaves a
 * finished file named after its process id. The test side polls for those records and creates the
 * hold and release files. PATH is changed for the lifetime of the object, so programs started
 * meanwhile find the fake first.
 */
#include "support/fake_url_opener.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/process_runner.h"

namespace parlevox::testing {

namespace fs = std::filesystem;

FakeUrlOpener::FakeUrlOpener(const std::string& folder) : folder_(folder) {
  fs::create_directories(folder_ + "/bin");
  fs::create_directories(folder_ + "/calls");
  WriteScript(folder_ + "/bin/xdg-open", "xdg-open");
  const char* old_path = std::getenv("PATH");
  path_.emplace("PATH", folder_ + "/bin:" + (old_path ? old_path : "/usr/bin:/bin"));
}

void FakeUrlOpener::WriteScript(const std::string& path, const std::string& name) const {
  std::ostringstream script;
  script << "#!/bin/sh\n"
         << "dir='" << folder_ << "'\n"
         << "call=\"$dir/calls/$(date +%s%N)-$$\"\n"
         << "{ echo \"$$\"; echo '" << name << "'; for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done; }"
         << " > \"$call.tmp\" && mv \"$call.tmp\" \"$call.call\"\n"
         << "if [ -e \"$dir/hold\" ]; then\n"
         << "  i=0; while [ ! -e \"$dir/release\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
         << "fi\n"
         << "touch \"$dir/finished-$$\"\n";
  WriteFileText(path, script.str());
  ::chmod(path.c_str(), 0755);
}

std::string FakeUrlOpener::MakeBrowser(const std::string& name) const {
  const std::string path = folder_ + "/" + name;
  WriteScript(path, name);
  return path;
}

std::vector<OpenerCall> FakeUrlOpener::Calls() const {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder_ + "/calls")) {
    if (entry.path().extension() == ".call") files.push_back(entry.path().string());
  }
  // Names start with the call time, so sorting them as text puts the oldest first.
  std::sort(files.begin(), files.end());
  std::vector<OpenerCall> calls;
  for (const std::string& file : files) {
    std::istringstream lines(ReadFileText(file));
    OpenerCall call;
    std::string line;
    std::getline(lines, line);
    call.pid = std::atoi(line.c_str());
    std::getline(lines, call.program);
    while (std::getline(lines, line)) {
      if (line.starts_with("arg:")) call.arguments.push_back(line.substr(4));
    }
    calls.push_back(call);
  }
  return calls;
}

// Running out of time is not an error: the result may then hold fewer than count calls, so callers
// must check its size.
std::vector<OpenerCall> FakeUrlOpener::WaitForCalls(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<OpenerCall> calls = Calls();
  while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    calls = Calls();
  }
  return calls;
}

void FakeUrlOpener::Hold() const { WriteFileText(folder_ + "/hold", ""); }

void FakeUrlOpener::Release() const { WriteFileText(folder_ + "/release", ""); }

bool FakeUrlOpener::Finished(int pid) const { return fs::exists(folder_ + "/finished-" + std::to_string(pid)); }

}  // namespace parlevox::testing
