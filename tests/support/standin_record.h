// Reads what the stand-in programs recorded: one argument vector per run,
// argv[0] first.
#pragma once

#include <string>
#include <vector>

namespace parlevox::testing {

// All runs in the record file; none when the file does not exist. Throws
// std::runtime_error on a malformed or unfinished record.
std::vector<std::vector<std::string>> ReadStandinRecord(const std::string& path);

// Polls until the file holds at least `runs` finished runs or a minute has passed.
std::vector<std::vector<std::string>> WaitForStandinRuns(const std::string& path, std::size_t runs);

}  // namespace parlevox::testing
