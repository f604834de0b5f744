// Maker-side stamping of install information into a copy of a program file.
#pragma once

#include <string>
#include <string_view>

namespace parlevox {

// The block appended to a program: start marker, the JSON padded with zero
// bytes to kInstallInfoRegionSize, end marker. The JSON must fit the region.
std::string BuildInstallInfoBlock(std::string_view json);

// Why a JSON text cannot be stamped, or empty when it can: it must be one JSON
// object of at most kInstallInfoRegionSize bytes, with no zero byte and no
// marker text inside.
std::string CheckInstallInfoJson(std::string_view json);

// Copies program to output with the block appended, keeping the program's
// read, write and execute bits (not the set-id and sticky bits). The output appears whole or not at all. False with
// *error set to a one-line reason on failure.
bool StampInstallInfo(const std::string& program, const std::string& output, std::string_view json, std::string* error);

}  // namespace parlevox
