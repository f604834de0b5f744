/*
 * Turns the argument list into ServicesOptions in one pass from left to right. Each option name is
 * matched, its value is taken from the next argument, and number values go through ParseNumber,
 * which also serves ParseErrorKnob. The first bad argument ends the pass with a reason in *error,
 * and options set before it stay set.
 */
#include "services/services_options.h"

#include <charconv>
#include <limits>

namespace parlevox::services {
namespace {

bool ParseNumber(const std::string& text, std::uint64_t max, std::uint64_t* value) {
  std::uint64_t parsed = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The end check refuses trailing text such as "80x", and from_chars itself takes no blank or
  // sign here. *value is untouched on failure.
  if (text.empty() || failure != std::errc() || end != text.data() + text.size() || parsed > max) return false;
  *value = parsed;
  return true;
}

bool ParseErrorKnob(const std::string& text, ErrorKnob* knob) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  const std::string service = text.substr(0, equals);
  std::uint64_t* target = service == "distribution" ? &knob->distribution
                          : service == "tracker"    ? &knob->tracker
                          : service == "log"        ? &knob->log_server
                          : service == "token"      ? &knob->token
                                                    : nullptr;
  // For "log=3" this parses "3" into log_server; the other services' counts stay, which lets the
  // option be repeated.
  return target != nullptr && ParseNumber(text.substr(equals + 1), std::numeric_limits<std::uint64_t>::max(), target);
}

}  // namespace

bool ParseServicesOptions(const std::vector<std::string>& arguments, ServicesOptions* options, std::string* error) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    // Handled before the value check because this option takes no value and may stand last.
    if (name == "--ignore-range") {
      options->ignore_range = true;
      continue;
    }
    if (i + 1 >= arguments.size()) {
      *error = "unknown option or missing value: " + name;
      return false;
    }
    // Steps past the value, so the loop goes on with the next option name.
    const std::string& value = arguments[++i];
    std::uint64_t number = 0;
    bool valid = true;
    if (name == "--state") {
      options->state_folder = value;
    } else if (name == "--program") {
      options->program = value;
    } else if (name == "--product") {
      options->product = value;
    } else if (name == "--port") {
      valid = ParseNumber(value, 65535, &number);
      // The limit of 65535 makes the cast lossless; after a failed parse number is still 0 and the
      // check below returns false.
      options->port = static_cast<std::uint16_t>(number);
    } else if (name == "--auto-confirm") {
      valid = ParseNumber(value, 24 * 3600, &number);
      options->auto_confirm = static_cast<int>(number);
    } else if (name == "--cut-after") {
      valid = ParseNumber(value, std::numeric_limits<std::uint64_t>::max(), &number);
      // A given 0 still fills the optional, which differs from leaving the option out.
      options->cut_after_bytes = number;
    } else if (name == "--rate") {
      valid = ParseNumber(value, std::numeric_limits<std::uint64_t>::max(), &options->bytes_per_second);
    } else if (name == "--errors") {
      valid = ParseErrorKnob(value, &options->errors);
    } else {
      *error = "unknown option: " + name;
      return false;
    }
    if (!valid) {
      *error = "not a valid value for " + name + ": " + value;
      return false;
    }
  }
  if (options->state_folder.empty()) {
    *error = "--state DIR is required";
    return false;
  }
  return true;
}

}  // namespace parlevox::services
