// A SetupEvents listener that records every event, safe to read from the test
// thread while the worker raises them, with an optional hook per event.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "installation/setup_types.h"

namespace parlevox::testing {

class RecordingSetupEvents : public SetupEvents {
 public:
  // Recorded as "state 1", "progress -1", "error 0", "notify", "proxy".
  void OnStateChanged(SetupState state) override;
  void OnProgress(std::int32_t progress) override;
  void OnError(SetupError error) override;
  void OnNotify() override { Record("notify"); }
  void OnProxyCredentials(const std::string&, const std::string&, const std::string&, bool) override {
    Record("proxy");
  }

  std::vector<std::string> events() const;
  // The events without the progress values between 0 and 65535.
  std::vector<std::string> stages() const;
  std::vector<std::int32_t> progress_values() const;
  void Clear();

  // Called on the worker thread after each event is recorded; set before the worker starts.
  std::function<void(const std::string& event)> on_event;

 private:
  void Record(std::string event);

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace parlevox::testing
