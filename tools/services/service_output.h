// What zelvan-services prints: one line per event on standard output, whole
// lines even when connections print at once.
#pragma once

#include <string>

namespace parlevox::services {

// Prints "zelvan-services: " + text and a line feed, and flushes.
void PrintLine(const std::string& text);

// "SERVICE METHOD PATH -> STATUS", the path cut to a readable length.
void PrintRequest(const char* service, const std::string& method, const std::string& path, int status);

}  // namespace parlevox::services
