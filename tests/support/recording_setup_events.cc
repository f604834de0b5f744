/*
 * Turns each event into a short text and appends it to a list under a mutex. The filtered views
 * work on a copy taken by events() and parse the texts back, so the wording in the On methods and
 * the prefixes tested below must change together.
 */
#include "support/recording_setup_events.h"

namespace parlevox::testing {

void RecordingSetupEvents::OnStateChanged(SetupState state) {
  Record("state " + std::to_string(static_cast<int>(state)));
}

void RecordingSetupEvents::OnProgress(std::int32_t progress) { Record("progress " + std::to_string(progress)); }

void RecordingSetupEvents::OnError(SetupError error) { Record("error " + std::to_string(static_cast<int>(error))); }

void RecordingSetupEvents::Record(std::string event) {
  {
    std::lock_guard guard(mutex_);
    events_.push_back(event);
  }
  // The hook runs after the lock is released, so it can call events() or Clear() without
  // deadlocking on the non-recursive mutex.
  if (on_event) on_event(event);
}

void RecordingSetupEvents::Clear() {
  std::lock_guard guard(mutex_);
  events_.clear();
}

std::vector<std::string> RecordingSetupEvents::events() const {
  std::lock_guard guard(mutex_);
  return events_;
}

std::vector<std::string> RecordingSetupEvents::stages() const {
  std::vector<std::string> stages;
  for (const std::string& event : events()) {
    // "progress 300" is dropped, while "progress -1" stays as a stage.
    if (event.rfind("progress ", 0) == 0 && event != "progress -1") continue;
    stages.push_back(event);
  }
  return stages;
}

std::vector<std::int32_t> RecordingSetupEvents::progress_values() const {
  std::vector<std::int32_t> values;
  for (const std::string& event : events()) {
    // The prefix has 9 characters, so "progress -1" yields -1, which is kept here too.
    if (event.rfind("progress ", 0) == 0) values.push_back(std::stoi(event.substr(9)));
  }
  return values;
}

}  // namespace parlevox::testing
