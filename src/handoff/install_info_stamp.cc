/*
 * Builds the marker-framed block that ParseEmbeddedInstallInfo looks for, and appends it to a copy
 * of a program file. StampInstallInfo runs the text through CheckInstallInfoJson before it touches
 * a file, because BuildInstallInfoBlock itself checks nothing. The checks mirror the reader's
 * rules, so a change to the limits or the framing must be made on both sides.
 */
#include "handoff/install_info_stamp.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <sstream>

#include "base/file_util.h"
#include "base/text.h"
#include "handoff/embedded_install_info.h"

namespace parlevox {

std::string BuildInstallInfoBlock(std::string_view json) {
  std::string block = InstallInfoStartMarker();
  block += json;
  // A text of 1000 bytes gets 24 zero bytes. The test keeps the unsigned subtraction from wrapping
  // for a longer text, which would go in uncut.
  if (json.size() < kInstallInfoRegionSize) block.append(kInstallInfoRegionSize - json.size(), '\0');
  block += InstallInfoEndMarker();
  return block;
}

std::string CheckInstallInfoJson(std::string_view json) {
  if (json.size() > kInstallInfoRegionSize) {
    return StringPrintf("the JSON text has %zu bytes; at most %zu fit the region", json.size(), kInstallInfoRegionSize);
  }
  // The reader cuts the payload at its first zero byte and would lose what follows.
  if (json.find('\0') != std::string_view::npos) return "the JSON text holds a zero byte";
  // The reader goes by the last start marker, so one inside the text would move the block.
  if (json.find(InstallInfoStartMarker()) != std::string_view::npos ||
      json.find(InstallInfoEndMarker()) != std::string_view::npos) {
    return "the JSON text holds a marker text";
  }
  // The reader takes whatever lies between the markers; only an object makes sense there.
  std::size_t first = 0;
  while (first < json.size() && std::string_view(" \t\r\n\v\f").find(json[first]) != std::string_view::npos) ++first;
  if (first == json.size() || json[first] != '{') return "the JSON text is not an object";
  if (JsonNestingDepth(json) > kMaxInstallInfoJsonDepth) {
    return StringPrintf("the JSON text nests deeper than %zu levels", kMaxInstallInfoJsonDepth);
  }
  try {
    std::istringstream stream{std::string(json)};
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(stream, tree);
  } catch (const boost::property_tree::json_parser_error& failure) {
    return StringPrintf("the JSON text is not valid: %s", failure.message().c_str());
  }
  return {};
}

bool StampInstallInfo(const std::string& program, const std::string& output, std::string_view json,
                      std::string* error) {
  *error = CheckInstallInfoJson(json);
  if (!error->empty()) return false;
  std::string content;
  // Leaves room for the region and two 32-character markers, so the stamped copy stays within the
  // size the reader searches.
  if (ReadFileBounded(program, kMaxProgramFileSize - kInstallInfoRegionSize - 64, &content) != ReadFileResult::kOk) {
    *error = "cannot read the program file " + program;
    return false;
  }
  std::error_code status_error;
  const auto permissions = std::filesystem::status(program, status_error).permissions();
  if (status_error) {
    *error = "cannot read the permissions of " + program;
    return false;
  }
  content += BuildInstallInfoBlock(json);
  // The copy keeps who may read and run it, never set-user-id, set-group-id or sticky.
  const unsigned mode = static_cast<unsigned>(permissions & std::filesystem::perms::all);
  if (!WriteFileAtomically(output, content, mode)) {
    *error = "cannot write " + output;
    return false;
  }
  return true;
}

}  // namespace parlevox
