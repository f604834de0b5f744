// The record the stand-in programs append for each run: "run", one
// "arg <text>" line per argument (argv[0] first; backslash, line feed and
// carriage return escaped as \\, \n and \r), then "end".
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace parlevox::standins {

inline std::string EscapeRecordText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Appends the run to the file the variable names; nothing when it is unset.
// False when the file cannot be written.
inline bool AppendRunRecord(const char* variable, int argc, char** argv) {
  const char* path = std::getenv(variable);
  if (path == nullptr || path[0] == '\0') return true;
  std::string record = "run\n";
  for (int i = 0; i < argc; ++i) record += "arg " + EscapeRecordText(argv[i]) + "\n";
  record += "end\n";
  std::ofstream file(path, std::ios::binary | std::ios::app);
  file << record;
  file.close();
  return static_cast<bool>(file);
}

// The variable as an exit code 0..255; fallback when unset or not a number in range.
inline int ExitCodeFromEnvironment(const char* variable, int fallback) {
  const char* text = std::getenv(variable);
  if (text == nullptr || text[0] == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > 255) return fallback;
  return static_cast<int>(value);
}

inline std::string EnvironmentText(const char* variable) {
  const char* text = std::getenv(variable);
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace parlevox::standins
