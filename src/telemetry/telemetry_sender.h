// The click request that hands the run's events to the tracker, and the
// end-of-run send around it.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "telemetry/activity_item.h"

namespace parlevox {

// Orders UTF-8 names as their UTF-16 code units compare.
struct Utf16CodeUnitLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class TelemetrySender {
 public:
  using Parameters = std::map<std::string, std::string, Utf16CodeUnitLess>;

  // The request parameters from the items: a text item gives its text, a flag
  // "1", a counter its count in decimal; other kinds are skipped. A name or
  // text that is not UTF-8 discards every parameter.
  void SetActivity(const TelemetryChunk& items);
  const Parameters& parameters() const { return parameters_; }

  // GET of the tracker base URL (setting tracker_base_url) followed by the
  // request path, on a verified session. True only for status 200. Logs the
  // status, or that there was nothing to send (then no request is made).
  bool Send();

  // The whole request's limit, 60 s unless a test shortens it.
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

 private:
  // "/tid=.../t=.../ver=..." up to "/cs=<checksum>/*".
  std::string BuildPath() const;

  Parameters parameters_;
  std::chrono::milliseconds timeout_{60000};
};

// The end-of-run send: adds the events kept by earlier runs to the
// collector's (unless another run is sending them: the lock
// "events_setup.dat.send.lock"), sends them and empties the collector on
// success, then, in one step under the file's lock, takes what it loaded out
// of the events file and stores whatever is left for a later run. A run that
// ends before that leaves the stored events in place. Never throws.
void SendTelemetry();

}  // namespace parlevox
