// The whole silent installation against what a user would do by hand, in one
// run: `ParlevoxSetup -silent` installing a 512 MiB signed installer (a
// program that exits at once) from nginx over HTTPS on 127.0.0.1, against
// `curl -o FILE` alone and against curl followed by `openssl dgst -sha256
// FILE`, five rounds each, interleaved. Then the peak resident memory of the
// installation of 64 and of 512 MiB, and a run that does nothing
// (`-nosendtelemetry -startHarbor`) against /bin/true: CPU time and the time
// from its start to its first log line.
//
//   silent_install_compare [LABEL=PROGRAM]...
// also measures other builds of ParlevoxSetup (say, the one before a change)
// in the same interleaved rounds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare_timing.h"
#include "measured_run.h"
#include "nginx_server.h"
#include "support/process_runner.h"
#include "support/random_block_body.h"
#include "support/temp_home.h"
#include "support/test_signing.h"

namespace parlevox {
namespace {

using bench::MeasuredRun;
using bench::Median;
using bench::RunMeasured;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr int kRounds = 5;
constexpr int kShortRounds = 21;
constexpr char kInstallerPath[] = "dist/share/dist/ParlevoxSetup_x64.exe";

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// A signed installer of about size bytes whose program exits at once: /bin/true, padded.
void WriteInstaller(const std::string& scratch, const std::string& output, std::uint64_t size) {
  const std::string padding = scratch + "/padding";
  const std::string payload = scratch + "/payload";
  const std::string program = testing::ReadFileText("/bin/true");
  testing::WriteRandomBlockFile(padding, size - program.size());
  {
    std::ofstream out(payload, std::ios::binary);
    std::ifstream in(padding, std::ios::binary);
    out << program << in.rdbuf();
    Check(out.good(), "cannot write " + payload);
  }
  std::filesystem::create_directories(std::filesystem::path(output).parent_path());
  testing::SignWithTestPki(payload, output);
  std::filesystem::remove(padding);
  std::filesystem::remove(payload);
}

class Comparison {
 public:
  Comparison() : server_(home_.root() + "/nginx") {
    const std::string settings = home_.root() + "/settings.ini";
    testing::WriteFileText(settings, server_.SettingsText());
    environment_ = home_.environment();
    environment_["PARLEVOX_SETUP_SETTINGS"] = settings;
    environment_["XDG_SESSION_ID"] = "bench" + std::to_string(::getpid());
  }

  void Serve(std::uint64_t size) { WriteInstaller(home_.root(), server_.FilePath(kInstallerPath), size); }

  MeasuredRun Install(const std::string& program = testing::BuiltProgram("ParlevoxSetup")) {
    const MeasuredRun run = RunMeasured({program, "-silent"}, environment_);
    Check(run.exit_code == 0, "the silent installation failed; see " + home_.log_path());
    return run;
  }
  MeasuredRun Curl() {
    const MeasuredRun run = RunMeasured({"/usr/bin/curl", "-q", "-s", "-S", "-o", Download(), "--cacert",
                                         testing::GetTestPki().CertificatePath("root"), server_.Url(kInstallerPath)});
    Check(run.exit_code == 0, "curl failed");
    return run;
  }
  MeasuredRun Digest() {
    const MeasuredRun run = RunMeasured({"/usr/bin/openssl", "dgst", "-sha256", Download()});
    Check(run.exit_code == 0, "openssl dgst failed");
    std::filesystem::remove(Download());
    return run;
  }
  // The short run's measurement and the milliseconds from its start to its first log line.
  std::pair<MeasuredRun, double> ShortRun(const std::string& program = testing::BuiltProgram("ParlevoxSetup")) {
    std::filesystem::remove(home_.log_path());
    const double started = NowMilliseconds();
    const MeasuredRun run = RunMeasured({program, "-nosendtelemetry", "-startHarbor"}, environment_);
    Check(run.exit_code >= 0, "the short run did not end normally");
    return {run, FirstLogLineMilliseconds() - started};
  }

 private:
  std::string Download() const { return home_.root() + "/curl.download"; }

  static double NowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + now.tv_nsec / 1e6;
  }
  // The local time at the head of the log's first line, in milliseconds since the epoch.
  double FirstLogLineMilliseconds() const {
    std::tm local{};
    int milliseconds = 0;
    const std::string log = testing::ReadFileText(home_.log_path());
    Check(std::sscanf(log.c_str(), "%d-%d-%d %d:%d:%d.%d", &local.tm_year, &local.tm_mon, &local.tm_mday,
                      &local.tm_hour, &local.tm_min, &local.tm_sec, &milliseconds) == 7,
          "no log line");
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    return static_cast<double>(std::mktime(&local)) * 1000.0 + milliseconds;
  }

  testing::TempHome home_;
  bench::NginxServer server_;
  std::map<std::string, std::string> environment_;
};

void PrintRow(const char* label, const std::vector<double>& wall, const std::vector<double>& cpu) {
  std::printf("%-34s", label);
  for (double seconds : wall) std::printf(" %7.3f s", seconds);
  std::printf("   median %7.3f s   CPU median %7.3f s\n", Median(wall), Median(cpu));
}

// The rows of one measured program.
struct Series {
  explicit Series(std::string label, std::string program = {}) : label(std::move(label)), program(std::move(program)) {}
  std::string label;
  std::string program;
  std::vector<double> wall, cpu, short_cpu, first_line;
};

int Run(const std::vector<std::string>& others) {
  std::vector<Series> builds = {Series("ParlevoxSetup -silent", testing::BuiltProgram("ParlevoxSetup"))};
  for (const std::string& other : others) {
    const std::size_t equals = other.find('=');
    Check(equals != std::string::npos, "expected LABEL=PROGRAM: " + other);
    builds.emplace_back(other.substr(0, equals), other.substr(equals + 1));
  }
  for (const Series& build : builds) {
    std::printf("%s: the file is %.2f MiB\n", build.label.c_str(),
                static_cast<double>(std::filesystem::file_size(build.program)) / kMiB);
  }
  Comparison comparison;
  comparison.Serve(512 * kMiB);
  Series curl("curl -o FILE"), pair("curl -o FILE; openssl dgst");
  for (int round = 0; round < kRounds; ++round) {
    for (Series& build : builds) {
      const MeasuredRun install = comparison.Install(build.program);
      build.wall.push_back(install.wall_seconds);
      build.cpu.push_back(install.cpu_seconds);
    }
    const MeasuredRun download = comparison.Curl();
    const MeasuredRun digest = comparison.Digest();
    curl.wall.push_back(download.wall_seconds);
    curl.cpu.push_back(download.cpu_seconds);
    pair.wall.push_back(download.wall_seconds + digest.wall_seconds);
    pair.cpu.push_back(download.cpu_seconds + digest.cpu_seconds);
  }
  std::printf("Silent installation of a 512 MiB signed installer from nginx over HTTPS on 127.0.0.1, %d rounds\n",
              kRounds);
  for (const Series* series : {&builds[0], &curl, &pair}) PrintRow(series->label.c_str(), series->wall, series->cpu);
  for (std::size_t i = 1; i < builds.size(); ++i) PrintRow(builds[i].label.c_str(), builds[i].wall, builds[i].cpu);
  for (const Series& build : builds) {
    const double versus_curl = Median(curl.wall) / Median(build.wall);
    std::printf("%s: speed ratio to curl -o %.3f (goal: at least 1) %s, to curl + openssl dgst %.3f\n",
                build.label.c_str(), versus_curl, versus_curl >= 1.0 ? "ok" : "MISSED",
                Median(pair.wall) / Median(build.wall));
  }

  for (const Series& build : builds) {
    std::vector<long> peaks;
    for (const std::uint64_t size : {64 * kMiB, 512 * kMiB}) {
      comparison.Serve(size);
      peaks.push_back(comparison.Install(build.program).peak_kib);
    }
    const double growth = (peaks[1] - peaks[0]) / 1024.0;
    const bool memory_ok = peaks[0] < 48 * 1024 && peaks[1] < 48 * 1024 && growth <= 1.0;
    std::printf("%s: peak resident memory %.1f MiB at 64 MiB, %.1f MiB at 512 MiB (goal: under 48, flat) %s\n",
                build.label.c_str(), peaks[0] / 1024.0, peaks[1] / 1024.0, memory_ok ? "ok" : "MISSED");
  }

  std::vector<double> true_cpu, true_wall;
  for (int round = 0; round < kShortRounds; ++round) {
    for (Series& build : builds) {
      const auto [run, first_line] = comparison.ShortRun(build.program);
      build.short_cpu.push_back(run.cpu_seconds);
      build.first_line.push_back(first_line);
    }
    const MeasuredRun nothing = RunMeasured({"/bin/true"});
    true_cpu.push_back(nothing.cpu_seconds);
    true_wall.push_back(nothing.wall_seconds);
  }
  // /bin/true's whole run, start to end, shows what the machine's load adds to the first log line's time.
  std::printf(
      "A run that does nothing (-nosendtelemetry -startHarbor), %d rounds; /bin/true: CPU median %.2f ms, "
      "start to end %.1f ms\n",
      kShortRounds, Median(true_cpu) * 1000, Median(true_wall) * 1000);
  for (const Series& build : builds) {
    const double ratio = Median(build.short_cpu) / std::max(Median(true_cpu), 1e-6);
    std::printf(
        "%s: CPU median %.1f ms, ratio to /bin/true %.1f (goal: at most 10) %s; first log line after %.0f ms "
        "(goal: at most 20) %s\n",
        build.label.c_str(), Median(build.short_cpu) * 1000, ratio, ratio <= 10 ? "ok" : "MISSED",
        Median(build.first_line), Median(build.first_line) <= 20 ? "ok" : "MISSED");
  }
  return 0;
}

}  // namespace
}  // namespace parlevox

int main(int argc, char** argv) {
  const std::vector<std::string> others(argv + 1, argv + argc);
  return parlevox::bench::RunComparison("silent_install_compare", [&others] { return parlevox::Run(others); });
}
