/*
 * Runs child processes under a time limit, and holds the small file helpers the other test support
 * code shares. Every variant ends in the first RunProcess, which closes the child's input, waits
 * for its output to end and then for the child itself.
 */
#include "support/process_runner.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

namespace parlevox::testing {

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  // One deadline covers both waits: with a 30 second limit and output that ends after 12, about 18
  // seconds remain for the exit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  ChildProcess child(argv, options);
  child.CloseInput();
  child.WaitForOutputEnd(std::chrono::seconds(options.timeout_seconds));
  return child.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
  ProcessOptions options;
  options.environment = environment;
  return RunProcess(argv, options);
}

std::vector<ProcessResult> RunProcessesAtOnce(const std::vector<std::vector<std::string>>& commands,
                                              const ProcessOptions& options) {
  // Sized before any thread starts, so each thread writes its own element and no lock is needed.
  std::vector<ProcessResult> results(commands.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] { results[i] = RunProcess(commands[i], options); });
  }
  for (std::thread& thread : threads) thread.join();
  return results;
}

std::string BuiltProgram(const std::string& name) { return std::string(PARLEVOX_BINARY_DIR) + "/" + name; }

std::string ReadFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string content;
  if (!file) return content;
  // Sized once, so that a file of megabytes (an installer) is not copied at
  // each doubling of a stream's buffer; read to its end, which may have moved.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error) content.reserve(static_cast<std::size_t>(size));
  char buffer[64 * 1024];
  // The last, short read fails but still delivers bytes, hence the gcount test: 100,000 bytes
  // arrive as 65,536 and 34,464, and the next read yields 0 and ends the loop.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    content.append(buffer, static_cast<std::size_t>(file.gcount()));
  }
  return content;
}

void WriteFileText(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}

}  // namespace parlevox::testing
