// Options start with '-' or '/' (exactly one character is removed, the rest
// lower-cased); other arguments are values of the option before them.
// Switches are set by Parse; value options run their handlers in Dispatch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace parlevox {

class CommandLineParser {
 public:
  // Receives the option's values; may set *stop to end dispatch at once, and
  // clears or leaves *exit_after_dispatch, which Dispatch sets before each call.
  using Handler =
      std::function<std::uint32_t(const std::vector<std::string>& values, bool* stop, bool* exit_after_dispatch)>;
  using ErrorCallback = std::function<void(const std::string& message)>;

  void AddSwitch(std::string_view name, bool* target);  // sets *target to false
  void AddOption(std::string_view name, Handler handler);
  void SetErrorCallback(ErrorCallback callback) { error_callback_ = std::move(callback); }

  // arguments is the whole list, the program path first (never an option).
  void Parse(const std::vector<std::string>& arguments);
  // Runs the handlers in command-line order; the last handler's result, 0 when
  // none ran, 1 at an unknown option (the options after it never run).
  std::uint32_t Dispatch();

  bool exit_after_dispatch() const { return exit_after_dispatch_; }
  bool valid() const { return valid_; }

 private:
  struct Entry {
    std::string name;
    std::vector<std::string> values;
  };
  void ReportError();

  std::map<std::string, bool*> switches_;
  std::map<std::string, Handler> options_;
  std::vector<Entry> entries_;
  ErrorCallback error_callback_;
  bool exit_after_dispatch_ = false;
  bool valid_ = false;
};

}  // namespace parlevox
