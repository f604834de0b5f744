/*
 * Splits a command line into named entries with values and acts on them in two passes. Parse
 * builds entries_ and uses up the switches by setting their targets, so Dispatch finds only the
 * entries left over and runs their handlers. Switches and options therefore have to be registered
 * before Parse and Dispatch respectively.
 */
#include "startup/command_line_parser.h"

#include <algorithm>

#include "base/text.h"

namespace parlevox {
namespace {

bool StartsOption(const std::string& argument) { return argument[0] == '-' || argument[0] == '/'; }

}  // namespace

void CommandLineParser::AddSwitch(std::string_view name, bool* target) {
  *target = false;
  // Names are stored in lower case because Parse lower-cases what it looks up. Adding a name again
  // replaces its target.
  switches_[AsciiToLower(name)] = target;
}

void CommandLineParser::AddOption(std::string_view name, Handler handler) {
  options_[AsciiToLower(name)] = std::move(handler);
}

void CommandLineParser::ReportError() {
  if (error_callback_) error_callback_("invalid command line arguments");
  valid_ = false;
}

void CommandLineParser::Parse(const std::vector<std::string>& arguments) {
  valid_ = true;
  entries_.clear();
  if (arguments.empty()) {
    ReportError();
    return;
  }
  // The program path comes first; on this system it starts with '/' and would
  // read as an option, so it is skipped (it could only be a dropped value).
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty()) continue;
    if (StartsOption(argument)) {
      // Only one character goes, so "--Silent" gives the name "-silent", which differs from
      // "silent".
      entries_.push_back(Entry{AsciiToLower(std::string_view(argument).substr(1)), {}});
    } else if (!entries_.empty()) {
      entries_.back().values.push_back(argument);
    }
  }
  // Switches are removed only after all values are attached. With "-iid a -silent b", where silent
  // is a switch, b belongs to silent and vanishes with it instead of becoming a second value of
  // iid.
  std::erase_if(entries_, [this](const Entry& entry) {
    const auto found = switches_.find(entry.name);
    if (found == switches_.end()) return false;
    *found->second = true;
    return true;
  });
}

std::uint32_t CommandLineParser::Dispatch() {
  std::uint32_t result = 0;
  for (const Entry& entry : entries_) {
    const auto found = options_.find(entry.name);
    if (found == options_.end()) {
      ReportError();
      return 1;
    }
    // Set again for each handler, so the last handler that ran decides the final value.
    exit_after_dispatch_ = true;
    bool stop = false;
    result = found->second(entry.values, &stop, &exit_after_dispatch_);
    if (stop) return result;
  }
  return result;
}

}  // namespace parlevox
